// The state every Unicode decoder keeps between bytes: 8 bytes that live in
// the connection's records (RuvBuf.decoderState), so a decoder itself holds
// nothing between calls and any split of a body into runs decodes alike.
//
// Each decoder is a struct of static members over this state:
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

#include <cstdint>

namespace unicodeconv {

struct DecoderBytes {
    std::uint8_t b[8];
};

// The state of a decoder that has seen nothing (all zero for every decoder).
inline constexpr DecoderBytes kDecoderStart{};

inline constexpr char32_t kReplacement = 0xFFFD;

}  // namespace unicodeconv
