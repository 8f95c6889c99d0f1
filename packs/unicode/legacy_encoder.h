// The legacy-charset encoders: Unicode scalar values, or UTF-8, out as the
// bytes of Shift_JIS, EUC-JP, ISO-2022-JP, GBK, Big5 or EUC-KR, as
// browsers' encoders write them (the WHATWG index files, through
// legacy_encode_tables.h). A character the charset lacks goes out as the
// decimal reference "&#N;", or as '?' where the caller says a reference
// cannot stand. Only ISO-2022-JP has a state between characters; with the
// UTF-8 decoder's it lives in LegacyEncoderState, so a body may be fed in
// any pieces and comes out as if fed whole.
//
// Output goes into the converters' run (packframe::Output), a character at
// a time through PutWritten, ASCII runs a word at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "packs/frame/escapes.h"
#include "packs/frame/output.h"
#include "packs/frame/words.h"
#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/legacy_encode_tables.h"
#include "packs/unicode/output_form.h"
#include "packs/unicode/utf8_decoder.h"

#define RUV_INLINE [[gnu::always_inline]] inline

namespace unicodeconv {

// What a character the charset lacks becomes.
enum class Unmappable : uint8_t {
    kReference,     // "&#N;", as a browser's form does in its "html" mode
    kQuestionMark,  // '?', where a reference would not be read as one
};

// The state between calls; all zero at the start of a body.
struct LegacyEncoderState {
    uint8_t iso2022jp;  // Iso2022JpMode
    Utf8Decoder::State utf8;  // a UTF-8 character cut by the end of the last piece
};

// ISO-2022-JP's character sets, with the escape that selects each.
enum Iso2022JpMode : uint8_t { kIsoAscii = 0, kIsoRoman = 1, kIsoJis0208 = 2 };
inline constexpr char kIsoEscape[3][3] = {{0x1B, '(', 'B'}, {0x1B, '(', 'J'}, {0x1B, '$', 'B'}};

// The most one character writes: an escape, then "&#1114111;", and the
// 8 bytes a reference stores in one word.
inline constexpr int kEncodeMax = 3 + 8 + 8;

// The two bytes (lead << 8 | trail) of `cp` in `table`; 0 for none.
RUV_INLINE uint16_t TableBytes(const EncodeTable& table, char32_t cp) {
    if (cp >= table.end) return 0;
    const uint32_t block = table.blockOf[cp >> kEncodeShift];
    return table.blocks[block << kEncodeShift | (cp & ((1u << kEncodeShift) - 1))];
}

RUV_INLINE int PutPair(uint16_t pair, char* to) {
    to[0] = static_cast<char>(pair >> 8);
    to[1] = static_cast<char>(pair & 0xFF);
    return 2;
}

RUV_INLINE int PutUnmappable(char32_t cp, Unmappable unmappable, char* to) {
    if (unmappable == Unmappable::kQuestionMark) {
        *to = '?';
        return 1;
    }
    return packframe::DecimalReference(cp, to);
}

// One charset's encoder: Encode writes one scalar value at `to` (room for
// kEncodeMax bytes) and answers how many bytes it wrote; Finish writes what
// ends the body (ISO-2022-JP's return to ASCII).
template <LegacyCharset kCharset>
struct CharsetEncoder;

template <>
struct CharsetEncoder<LegacyCharset::kShiftJis> {
    static int Encode(char32_t cp, uint8_t&, Unmappable unmappable, char* to) {
        if (cp <= 0x80) {
            *to = static_cast<char>(cp);
            return 1;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            *to = cp == 0xA5 ? '\\' : '~';
            return 1;
        }
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            *to = static_cast<char>(cp - 0xFF61 + 0xA1);
            return 1;
        }
        if (cp == 0x2212) cp = 0xFF0D;
        if (const uint16_t pair = TableBytes(kShiftJisEncode, cp)) return PutPair(pair, to);
        return PutUnmappable(cp, unmappable, to);
    }
    static int Finish(uint8_t&, char*) { return 0; }
};

template <>
struct CharsetEncoder<LegacyCharset::kEucJp> {
    static int Encode(char32_t cp, uint8_t&, Unmappable unmappable, char* to) {
        if (cp < 0x80) {
            *to = static_cast<char>(cp);
            return 1;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            *to = cp == 0xA5 ? '\\' : '~';
            return 1;
        }
        if (cp >= 0xFF61 && cp <= 0xFF9F) {
            to[0] = static_cast<char>(0x8E);
            to[1] = static_cast<char>(cp - 0xFF61 + 0xA1);
            return 2;
        }
        if (cp == 0x2212) cp = 0xFF0D;
        if (const uint16_t pair = TableBytes(kEucJpEncode, cp)) return PutPair(pair, to);
        return PutUnmappable(cp, unmappable, to);
    }
    static int Finish(uint8_t&, char*) { return 0; }
};

// The stateful one: ASCII, JIS X 0201 Roman (where 0x5C and 0x7E are the
// yen sign and the overline) and JIS X 0208, each chosen by its escape;
// half-width katakana go as their full-width JIS X 0208 forms. The shift
// and escape controls U+000E, U+000F and U+001B are never written bare, so
// no text can switch the browser's decoder: they are unmappable, written as
// U+FFFD is. A reference is written in ASCII or Roman, whose '&', '#',
// digits and ';' are ASCII's.
template <>
struct CharsetEncoder<LegacyCharset::kIso2022Jp> {
    static int Encode(char32_t cp, uint8_t& mode, Unmappable unmappable, char* to) {
        int n = 0;
        if (cp < 0x80) {
            const bool romanToo = cp != '\\' && cp != '~';
            if (mode == kIsoJis0208 || (mode == kIsoRoman && !romanToo)) n = Switch(mode, kIsoAscii, to);
            if (cp == 0x0E || cp == 0x0F || cp == 0x1B) return n + PutUnmappable(kReplacement, unmappable, to + n);
            to[n] = static_cast<char>(cp);
            return n + 1;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            if (mode != kIsoRoman) n = Switch(mode, kIsoRoman, to);
            to[n] = cp == 0xA5 ? '\\' : '~';
            return n + 1;
        }
        if (cp == 0x2212) cp = 0xFF0D;
        if (cp >= 0xFF61 && cp <= 0xFF9F) cp = kIso2022JpKatakana[cp - 0xFF61];
        const uint16_t pair = TableBytes(kEucJpEncode, cp);
        if (pair == 0) {
            if (mode == kIsoJis0208) n = Switch(mode, kIsoAscii, to);
            return n + PutUnmappable(cp, unmappable, to + n);
        }
        if (mode != kIsoJis0208) n = Switch(mode, kIsoJis0208, to);
        return n + PutPair(pair & 0x7F7F, to + n);
    }

    static int Finish(uint8_t& mode, char* to) { return mode == kIsoAscii ? 0 : Switch(mode, kIsoAscii, to); }

private:
    static int Switch(uint8_t& mode, uint8_t to_mode, char* to) {
        mode = to_mode;
        std::memcpy(to, kIsoEscape[to_mode], 3);
        return 3;
    }
};

// GBK is gb18030 with neither four-byte codes nor U+E5E5 (whose code,
// 0xA3A0, reads as U+3000), and the euro sign as the single byte 0x80.
template <>
struct CharsetEncoder<LegacyCharset::kGbk> {
    static int Encode(char32_t cp, uint8_t&, Unmappable unmappable, char* to) {
        if (cp < 0x80) {
            *to = static_cast<char>(cp);
            return 1;
        }
        if (cp == 0x20AC) {
            *to = static_cast<char>(0x80);
            return 1;
        }
        if (const uint16_t pair = TableBytes(kGbkEncode, cp)) return PutPair(pair, to);
        return PutUnmappable(cp, unmappable, to);
    }
    static int Finish(uint8_t&, char*) { return 0; }
};

template <const EncodeTable& kTable>
struct TableEncoder {
    static int Encode(char32_t cp, uint8_t&, Unmappable unmappable, char* to) {
        if (cp < 0x80) {
            *to = static_cast<char>(cp);
            return 1;
        }
        if (const uint16_t pair = TableBytes(kTable, cp)) return PutPair(pair, to);
        return PutUnmappable(cp, unmappable, to);
    }
    static int Finish(uint8_t&, char*) { return 0; }
};

// Big5 writes no HKSCS code below lead 0xA1, as browsers do.
template <>
struct CharsetEncoder<LegacyCharset::kBig5> : TableEncoder<kBig5Encode> {};
template <>
struct CharsetEncoder<LegacyCharset::kEucKorean> : TableEncoder<kEucKrEncode> {};

// One body's encoder into the converters' run; its state goes back to the
// caller's record as it changes.
template <LegacyCharset kCharset, class Sink>
class LegacyEncoder {
public:
    using Charset = CharsetEncoder<kCharset>;

    LegacyEncoder(packframe::Output<Sink>& out, LegacyEncoderState& state) : out_(out), state_(state) {}

    // One scalar value (a surrogate, which no decoder yields, is unmappable).
    RUV_INLINE bool Put(char32_t cp, Unmappable unmappable = Unmappable::kReference) {
        return out_.PutWritten(kEncodeMax, [&](char* to) __attribute__((always_inline)) {
            return Charset::Encode(cp, state_.iso2022jp, unmappable, to);
        });
    }

    // ASCII that stands for itself: markup, a URL's %XX. ISO-2022-JP
    // returns to ASCII first where it is not.
    bool PutAscii(std::string_view ascii) {
        if (kCharset == LegacyCharset::kIso2022Jp && state_.iso2022jp != kIsoAscii) {
            for (char c : ascii)
                if (!Put(static_cast<unsigned char>(c))) return false;
            return true;
        }
        return out_.Put(ascii);
    }

    // UTF-8 text, in any pieces: a character cut at the end waits in the
    // state for the next piece; ill-formed bytes are U+FFFD, as the
    // converters' UTF-8 decoder reads them.
    bool PutUtf8(std::span<const unsigned char> utf8, Unmappable unmappable = Unmappable::kReference) {
        const unsigned char* at = utf8.data();
        const unsigned char* const end = at + utf8.size();
        bool ok = true;
        auto emit = [&](char32_t cp, const unsigned char*, int) { ok = ok && Put(cp, unmappable); };
        while (at < end && ok) {
            if (*at < 0x80 && Utf8Decoder::Idle(state_.utf8)) {
                if (!kPlain[*at] || (kCharset == LegacyCharset::kIso2022Jp && state_.iso2022jp != kIsoAscii)) {
                    if (!Put(*at++, unmappable)) return false;
                    continue;
                }
                at = out_.PutPlain(at, end, kPlain, Stops, [](uint64_t, int) {});
                if (at == nullptr) return false;
                continue;
            }
            // The bulk of CJK text: whole characters, one lookup each.
            char32_t cp = 0;
            if (Utf8Decoder::Idle(state_.utf8)) {
                for (int n; (n = Utf8Decoder::Whole(at, end, cp)) != 0; at += n)
                    if (!Put(cp, unmappable)) return false;
                if (at == end || *at < 0x80) continue;
            }
            at += Utf8Decoder::DecodeRun(state_.utf8, at, static_cast<int>(end - at), emit);
        }
        return ok;
    }

    // The end of the body: a cut UTF-8 character is U+FFFD, and ISO-2022-JP
    // goes back to ASCII, where every decoder expects a body to end.
    bool Finish(Unmappable unmappable = Unmappable::kReference) {
        bool ok = true;
        Utf8Decoder::Finish(state_.utf8, [&](char32_t cp, const unsigned char*, int) { ok = ok && Put(cp, unmappable); });
        return ok && out_.PutWritten(kEncodeMax, [&](char* to) { return Charset::Finish(state_.iso2022jp, to); });
    }

private:
    // ASCII copied as it is; ISO-2022-JP's three controls go through Put.
    static constexpr bool kIso = kCharset == LegacyCharset::kIso2022Jp;
    static constexpr std::array<bool, 256> kPlain = [] {
        std::array<bool, 256> plain{};
        for (int c = 0; c < 0x80; ++c) plain[c] = !kIso || (c != 0x0E && c != 0x0F && c != 0x1B);
        return plain;
    }();
    RUV_INLINE static uint64_t Stops(uint64_t w) {
        using packframe::BytesEqual;
        if constexpr (kIso) return packframe::HighBytes(w) | BytesEqual(w, 0x0E) | BytesEqual(w, 0x0F) | BytesEqual(w, 0x1B);
        return packframe::HighBytes(w);
    }

    packframe::Output<Sink>& out_;
    LegacyEncoderState& state_;
};

template <LegacyCharset kCharset, class Sink, class Use>
RUV_INLINE bool UseEncoder(packframe::Output<Sink>& out, LegacyEncoderState& state, Use& use) {
    LegacyEncoder<kCharset, Sink> encoder(out, state);
    return use(encoder);
}

// The same for a charset chosen at run time, one dispatch a call: `use`
// is called with the charset's LegacyEncoder, and its answer returned.
template <class Sink, class Use>
RUV_INLINE bool WithLegacyEncoder(LegacyCharset charset, packframe::Output<Sink>& out, LegacyEncoderState& state,
                                  Use&& use) {
    switch (charset) {
    case LegacyCharset::kShiftJis: return UseEncoder<LegacyCharset::kShiftJis>(out, state, use);
    case LegacyCharset::kEucJp: return UseEncoder<LegacyCharset::kEucJp>(out, state, use);
    case LegacyCharset::kIso2022Jp: return UseEncoder<LegacyCharset::kIso2022Jp>(out, state, use);
    case LegacyCharset::kGbk: return UseEncoder<LegacyCharset::kGbk>(out, state, use);
    case LegacyCharset::kBig5: return UseEncoder<LegacyCharset::kBig5>(out, state, use);
    case LegacyCharset::kEucKorean: return UseEncoder<LegacyCharset::kEucKorean>(out, state, use);
    }
    return false;
}

}  // namespace unicodeconv

#undef RUV_INLINE
