// The HtmlConvert frame that every language pack is built from.
//
// ConvertRun<Pack> decodes one run of body bytes with the pack's own steps
// and writes the result: each double-byte character the pack converts as
// "&#N;" inside a FONT element naming the connection's font, every other
// unit unchanged, '<' and '>' escaped in plain text. A pack supplies
//
//   static constexpr int32_t kGround;             its state between characters
//   static int DecodeByte(unsigned char* unit, unsigned char byte, DecoderState&);
//       the unit (0..3 bytes) one input byte completes, into `unit`;
//   static bool IsConverted(unsigned char first);
//       its conversion test on a unit's first byte, outside tags;
//   static uint16_t CodeUnit(const unsigned char* unit);
//       the UTF-16 code unit of a converted 2-byte unit;
//   static void CodeUnits(unsigned char (*units)[2], int n, char16_t* codes);
//       the same for n (at most kBatch) units at once; units and codes
//       have room for one more, which the pack may use;
//   static constexpr bool kSpacing, and with it
//   static unsigned Spacing(unsigned char lead, unsigned char trail);
//       whether a blank goes before (bit 0) and after (bit 1) the unit;
//   and two shortcuts for the common cases, which must leave the state
//   exactly as DecodeByte would:
//   static constexpr bool IsPlain(unsigned char byte);
//       in kGround, the byte is a single-byte unit that is never converted;
//   static bool DecodePair(unsigned char* unit, const unsigned char* at, DecoderState&);
//       the two bytes at `at` complete a converted unit, now in `unit`.
//
// The shortcuts carry the bulk of a page: runs of ASCII and runs of
// characters. Everything else goes one byte at a time through DecodeByte,
// as the pack's state table says.
//
// The output goes to a Sink (Append(bytes, n), Push(), each true on
// success): the connection's RuvBuf in a pack library, memory in tests.
// Pieces are collected in a local run of at most RUVBUF_FLUSH_AT bytes and
// appended a run at a time, so the Sink sees the same bytes in the same
// order as with one append per piece, only in fewer calls. A failed append
// ends the call with 0 at once: the rest of the input is not decoded, and
// the RuvBuf keeps the state reached so far.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "ruv_records.h"

#define RUV_INLINE [[gnu::always_inline]] inline

namespace packframe {

// A pack's decoder state, held in locals for the length of one call and
// written back to the RuvBuf whenever the call returns.
struct DecoderState {
    int32_t decodeState;
    int32_t detectedEncoding;
    uint8_t pending[2];
};

// Room for the longest unit, "&lt;".
inline constexpr int kUnitRoom = 4;

// Characters decoded before their code units are looked up together.
inline constexpr int kBatch = 32;

// Puts a 2-byte unit in place with one store. Its bytes are read back soon
// after, singly or together, and a read of two bytes that were stored one
// by one waits until both stores have reached the cache.
RUV_INLINE void StorePair(unsigned char* unit, unsigned first, unsigned second) {
    unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    std::memcpy(unit, &word, 2);
}

inline constexpr char kFontOpen[] = "<FONT ";
inline constexpr char kSizeAttr[] = "SIZE=";
inline constexpr char kFaceAttr[] = "FACE=\"";
inline constexpr char kFontClose[] = "</FONT>";
inline constexpr int kOpenTagFixed = 6 + 5 + 1 + 1 + 6 + 1 + 1;  // all but the face name
inline constexpr int kReferenceMax = 8;                          // "&#65535;"

// The most output one input byte can cause: the opening tag, a space, the
// reference and a space. A byte that closes the element writes at most
// "</FONT>" and "&lt;".
constexpr int MaxOutputPerByte(int fontNameLength) {
    return kOpenTagFixed + (fontNameLength > 0 ? fontNameLength : 0) + 1 + kReferenceMax + 1;
}
static_assert(MaxOutputPerByte(0) >= 7 + 4);

// Decimal digits of 0..99, two by two.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes "&#N;" for the unsigned decimal N of `value` at `at`, with room
// for 8 bytes; returns the end. Most converted characters lie above U+2710
// and take five digits, written as one 8-byte word: the first digit is the
// integer part of value / 10^4 in 32.32 fixed point, the next two pairs come
// out of the fraction times 100 each (exact for every value below 10^5).
RUV_INLINE char* PutReferenceText(char* at, unsigned value) {
    if (value >= 10000) {
        uint64_t t = uint64_t{value} * 429497;  // ceil(2^32 / 10^4)
        uint64_t first = '0' + (t >> 32);
        t = (t & 0xFFFFFFFF) * 100;
        uint16_t second;
        std::memcpy(&second, kDigitPairs + 2 * (t >> 32), 2);
        t = (t & 0xFFFFFFFF) * 100;
        uint16_t third;
        std::memcpy(&third, kDigitPairs + 2 * (t >> 32), 2);
        // Bytes in memory order: & # d d d d d ; (a little-endian word).
        uint64_t word = 0x3B00000000002326 | first << 16 | uint64_t{second} << 24 | uint64_t{third} << 40;
        std::memcpy(at, &word, 8);
        return at + 8;
    }
    at[0] = '&';
    at[1] = '#';
    at += 2;
    char digits[4];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    *at = ';';
    return at + 1;
}

// The local run of output, appended to the sink whenever it is full. The
// run's bytes live outside this object and every member is inlined, so the
// object never escapes and its fill count stays in a register.
template <class Sink>
class Output {
public:
    static constexpr int kRoom = RUVBUF_FLUSH_AT;

    Output(Sink& sink, char* room) : sink_(sink), data_(room) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    RUV_INLINE bool Put(char byte) {
        if (fill_ == kRoom && !Flush()) return false;
        data_[fill_++] = byte;
        return true;
    }

    RUV_INLINE bool Put(const char* bytes, int n) {
        if (n <= 0) return true;
        if (n > kRoom - fill_) {
            if (!Flush()) return false;
            // Longer than the run itself (only an oversized face name): it
            // goes to the sink whole, right behind what was collected.
            if (n > kRoom) return sink_.Append(bytes, n);
        }
        std::memcpy(data_ + fill_, bytes, static_cast<std::size_t>(n));
        fill_ += n;
        return true;
    }

    // A unit of 1 to 4 bytes; its room holds 4, copied as one word.
    RUV_INLINE bool PutUnit(const unsigned char* unit, int n) {
        if (fill_ > kRoom - 4 && !Flush()) return false;
        std::memcpy(data_ + fill_, unit, 4);
        fill_ += n;
        return true;
    }

    // Copies bytes from `at` while `plain` holds for them, up to `end`;
    // returns where it stopped, or nullptr when a flush failed.
    template <class Plain>
    RUV_INLINE const unsigned char* PutPlain(const unsigned char* at, const unsigned char* end, Plain plain) {
        for (;;) {
            if (fill_ == kRoom && !Flush()) return nullptr;
            long most = end - at < kRoom - fill_ ? end - at : kRoom - fill_;
            char* to = data_ + fill_;
            long n = 0;
            while (n < most && plain(at[n])) {
                to[n] = static_cast<char>(at[n]);
                ++n;
            }
            fill_ += static_cast<int>(n);
            at += n;
            if (n < most || at == end) return at;
        }
    }

    // "&#N;" with N the unsigned decimal of `code`, with optional blanks.
    RUV_INLINE bool PutReference(uint16_t code, bool spaceBefore, bool spaceAfter) {
        constexpr int kMost = 1 + kReferenceMax + 1;
        if (fill_ > kRoom - kMost && !Flush()) return false;
        char* at = data_ + fill_;
        *at = ' ';
        at += spaceBefore;
        at = PutReferenceText(at, code);
        *at = ' ';
        at += spaceAfter;
        fill_ = static_cast<int>(at - data_);
        return true;
    }

    RUV_INLINE bool Flush() {
        if (fill_ == 0) return true;
        int n = fill_;
        fill_ = 0;
        return sink_.Append(data_, n);
    }

private:
    Sink& sink_;
    char* data_;
    int fill_ = 0;
};

template <class Sink>
RUV_INLINE bool PutOpeningTag(Output<Sink>& run, const RuvBuf& out) {
    if (!run.Put(kFontOpen, 6)) return false;
    if (out.fontSize != 0) {
        if (!run.Put(kSizeAttr, 5) || !run.Put(static_cast<char>('0' + out.fontSize)) || !run.Put(' '))
            return false;
    }
    return run.Put(kFaceAttr, 6) && run.Put(out.fontName, out.fontNameLength) && run.Put('"') && run.Put('>');
}

// Bytes the plain-run shortcut copies: the pack's plain bytes, except the
// angle brackets, which move inTag or are escaped.
template <class Pack>
inline constexpr std::array<bool, 256> kPlainRun = [] {
    std::array<bool, 256> plain{};
    for (int b = 0; b < 256; ++b)
        plain[b] = Pack::IsPlain(static_cast<unsigned char>(b)) && b != '<' && b != '>';
    return plain;
}();

// The frame for one content mode, which stays the same for the whole call:
// the connection's own thread, which owns the ResponseState, is the one
// inside this call.
template <class Pack, ContentMode kMode, class Sink>
int ConvertInMode(Sink& sink, RuvBuf& out, const unsigned char* bytes, int count) {
    constexpr bool kSpacing = Pack::kSpacing && kMode != CONTENT_PLAIN;
    DecoderState state{out.decodeState, out.detectedEncoding, {out.pending[0], out.pending[1]}};
    int32_t fontState = out.fontState;
    int32_t inTag = out.inTag;
    int32_t spaceEmitted = out.spaceEmitted;
    char room[Output<Sink>::kRoom];
    Output<Sink> run(sink, room);

    auto keep = [&]() __attribute__((always_inline)) {
        out.decodeState = state.decodeState;
        out.detectedEncoding = state.detectedEncoding;
        out.pending[0] = state.pending[0];
        out.pending[1] = state.pending[1];
        out.fontState = fontState;
        out.inTag = inTag;
        out.spaceEmitted = spaceEmitted;
    };

    // A converted unit inside the open FONT element: its blanks and its reference.
    auto putCharacter = [&](const unsigned char* unit, char16_t code) __attribute__((always_inline)) {
        bool before = false;
        bool after = false;
        if constexpr (kSpacing) {
            unsigned spacing = Pack::Spacing(unit[0], unit[1]);
            before = (spacing & 1) != 0 && spaceEmitted == 0;
            after = (spacing & 2) != 0;
        }
        if (!run.PutReference(static_cast<uint16_t>(code), before, after)) return false;
        if constexpr (kSpacing) spaceEmitted = after ? 1 : 0;
        return true;
    };

    // A batch of converted units inside the open FONT element.
    auto putBatch = [&](unsigned char (*units)[2], int n) __attribute__((always_inline)) {
        char16_t codes[kBatch + 1];
        Pack::CodeUnits(units, n, codes);
        for (int i = 0; i < n; ++i)
            if (!putCharacter(units[i], codes[i])) return false;
        return true;
    };

    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + (count > 0 ? count : 0);
    while (at < end) {
        // Shortcut: a run of plain bytes, copied as they are.
        if (state.decodeState == Pack::kGround && kPlainRun<Pack>[*at]) {
            if (fontState == 2) {
                fontState = 1;
                if (!run.Put(kFontClose, 7)) {
                    keep();
                    return 0;
                }
            }
            at = run.PutPlain(at, end, [](unsigned char b) { return kPlainRun<Pack>[b]; });
            if (at == nullptr) {
                keep();
                return 0;
            }
            continue;
        }
        // Shortcut: a run of whole characters outside tags, decoded and
        // turned into code units a batch at a time.
        unsigned char pairs[kBatch + 1][2];  // and a terminator for the code converter
        if (inTag == 0 && end - at >= 2 && Pack::DecodePair(pairs[0], at, state)) {
            at += 2;
            if (fontState == 1) {
                fontState = 2;
                if (!PutOpeningTag(run, out)) {
                    keep();
                    return 0;
                }
            }
            int n = 1;
            for (;;) {
                while (n < kBatch && end - at >= 2 && Pack::DecodePair(pairs[n], at, state)) {
                    at += 2;
                    ++n;
                }
                if (n > 0 && !putBatch(pairs, n)) {
                    keep();
                    return 0;
                }
                if (n < kBatch) break;
                n = 0;
            }
            continue;
        }

        // Everything else: one byte through the pack's state table.
        unsigned char unit[kUnitRoom] = {};
        int n = Pack::DecodeByte(unit, *at++, state);
        if (n == 0) continue;

        if constexpr (kMode == CONTENT_HTML) {
            if (unit[0] == '<') inTag = 1;
            else if (unit[0] == '>') inTag = 0;
        } else if constexpr (kMode == CONTENT_PLAIN) {
            if (unit[0] == '<' || unit[0] == '>') {
                std::memcpy(unit, unit[0] == '<' ? "&lt;" : "&gt;", 4);
                n = 4;
            }
        }

        // No pack converts a unit beginning with '&': every lead byte is
        // above 0x80, which also keeps "&lt;" and "&gt;" as they are.
        if (inTag == 0 && Pack::IsConverted(unit[0])) {
            if (fontState == 1) {
                fontState = 2;
                if (!PutOpeningTag(run, out)) {
                    keep();
                    return 0;
                }
            }
            if (!putCharacter(unit, Pack::CodeUnit(unit))) {
                keep();
                return 0;
            }
            continue;
        }

        if (fontState == 2) {
            fontState = 1;
            if (!run.Put(kFontClose, 7)) {
                keep();
                return 0;
            }
        }
        bool appended = n == 1 ? run.Put(static_cast<char>(unit[0])) : run.PutUnit(unit, n);
        if (!appended) {
            keep();
            return 0;
        }
    }

    keep();
    if (!run.Flush()) return 0;
    return sink.Push() ? 1 : 0;
}

// HtmlConvert of the pack `Pack`: converts `count` bytes and ends with one
// push. 1 when every piece was appended and the push succeeded, else 0.
template <class Pack, class Sink>
int ConvertRun(Sink& sink, const ResponseState& response, RuvBuf& out, const unsigned char* bytes, int count) {
    switch (response.mode) {
    case CONTENT_HTML:
        return ConvertInMode<Pack, CONTENT_HTML>(sink, out, bytes, count);
    case CONTENT_PLAIN:
        return ConvertInMode<Pack, CONTENT_PLAIN>(sink, out, bytes, count);
    default:
        return ConvertInMode<Pack, CONTENT_RAW>(sink, out, bytes, count);
    }
}

}  // namespace packframe

#undef RUV_INLINE
