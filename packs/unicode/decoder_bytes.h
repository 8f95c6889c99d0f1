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
//
// Further down, what several decoders share: DecodeWholeRun, the fast path
// of those whose Whole reads every character it can, and LeadByteDecoder.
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

// DecodeRun for a decoder with Whole(p, end, cp), the length of the
// character at p when it is whole and Whole reads it (its code point in
// cp), else 0: each such character at once, any other byte through Feed,
// until an ASCII byte meets the decoder idle.
template <class Decoder, class Emit>
int DecodeWholeRun(typename Decoder::State& s, const unsigned char* bytes, int count, Emit& emit) {
    int i = 0;
    while (i < count) {
        const unsigned char c = bytes[i];
        if (Decoder::Idle(s)) {
            if (c < 0x80) return i;
            char32_t cp = 0;
            if (const int length = Decoder::Whole(bytes + i, bytes + count, cp)) {
                emit(cp, bytes + i, length);
                i += length;
                continue;
            }
        }
        Decoder::Feed(s, c, emit);  // errors, codes Whole leaves out, characters cut by a run's end
        ++i;
    }
    return i;
}

// What the decoders of two-byte codes that hold one lead byte 0x81..0xFE
// share (EUC-KR, Big5): the lead, the bytes with none held, the end of a
// body that cuts it off, and a code that maps to nothing.
struct LeadByteDecoder {
    struct State {
        std::uint8_t lead;  // of a character under way; 0 for none
        std::uint8_t unused[7];
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static bool Idle(const State& s) { return s.lead == 0; }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.lead == 0) return;
        const unsigned char lead = s.lead;
        s.lead = 0;
        emit(kReplacement, &lead, 1);
    }

protected:
    static bool IsLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

    // A byte with no lead held: ASCII is itself, a lead is held, and any
    // other byte is U+FFFD.
    template <class Emit>
    static void Start(State& s, unsigned char byte, Emit& emit) {
        if (byte < 0x80) {
            emit(static_cast<char32_t>(byte), &byte, 1);
        } else if (IsLead(byte)) {
            s.lead = byte;
        } else {
            emit(kReplacement, &byte, 1);
        }
    }

    // The code `byte` completes, in `code`; false when no lead was held and
    // Start has taken the byte.
    template <class Emit>
    static bool Complete(State& s, unsigned char byte, Emit& emit, unsigned char (&code)[2]) {
        if (s.lead == 0) {
            Start(s, byte, emit);
            return false;
        }
        code[0] = s.lead;
        code[1] = byte;
        s.lead = 0;
        return true;
    }

    // U+FFFD for the lead and a trail that is no character: an ASCII trail
    // cannot end one and is given back as itself; any other is taken into it.
    template <class Emit>
    static void Unmapped(const unsigned char (&code)[2], Emit& emit) {
        if (code[1] < 0x80) {
            emit(kReplacement, code, 1);
            emit(static_cast<char32_t>(code[1]), code + 1, 1);
        } else {
            emit(kReplacement, code, 2);
        }
    }
};

}  // namespace unicodeconv
