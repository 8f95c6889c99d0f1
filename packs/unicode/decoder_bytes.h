// The state every Unicode decoder keeps between bytes: 8 bytes that live in
// the connection's records (RuvBuf.decoderState), so a decoder itself holds
// nothing between calls and any split of a body into runs decodes alike.
// Each decoder names what it keeps there in a struct of its own, State:
// trivially copyable, all zero when nothing is under way (the records start
// zeroed), and the whole 8 bytes, the ones it does not use named `unused`, so
// that it is loaded and stored as one word. LoadState and StoreState copy it
// in and out.
//
// Each decoder is a struct of static members over its State:
//
//   Feed(state, byte, emit)    one byte; emit(cp, bytes, length) runs for each
//                              character it completes, with the original bytes
//                              of that character (U+FFFD for an error, with the
//                              bytes the error covers). Bytes an error gives
//                              back are decoded again inside the same Feed, so
//                              emit can run more than once, and can be given an
//                              ASCII character (the byte that broke a character,
//                              or the digit of a broken four-byte gb18030 code):
//                              the caller treats it as that ASCII byte of the page.
//                              A code that stands for two code points (four Big5
//                              codes) emits the first with its bytes and the
//                              second with none (length 0).
//   Idle(state)                no character is under way: the next ASCII byte
//                              is that ASCII character.
//   Finish(state, emit)        the body ended: a character under way is U+FFFD.
//   DecodeRun(state, bytes, count, emit)
//                              the fast path, the same as Feed for each byte: it
//                              decodes until it meets an ASCII byte with the
//                              decoder idle (or the run ends) and returns how many
//                              bytes it took, so the caller's markup handling sees
//                              every ASCII byte between characters itself.
//
// The bytes passed to emit are valid during that call only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace unicodeconv {

inline constexpr std::size_t kDecoderStateBytes = 8;

template <class State>
concept DecoderState = std::is_trivially_copyable_v<State> && sizeof(State) == kDecoderStateBytes;

template <DecoderState State>
State LoadState(const std::uint8_t (&bytes)[kDecoderStateBytes]) {
    State state;
    std::memcpy(&state, bytes, sizeof state);
    return state;
}

template <DecoderState State>
void StoreState(const State& state, std::uint8_t (&bytes)[kDecoderStateBytes]) {
    std::memcpy(bytes, &state, sizeof state);
}

inline constexpr char32_t kReplacement = 0xFFFD;

}  // namespace unicodeconv
