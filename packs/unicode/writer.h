// The one writer of the Unicode converters (UTF-8, GBK/gb18030, EUC-KR):
// ASCII goes out as it came and moves the markup tracker; every other
// character becomes ASCII as the place it stands in needs (markup.h,
// escapes.h). Page text from U+0100 up goes into the FONT element as the
// packs write it; U+0080 to U+00FF, which every browser's own font has,
// are written bare, outside it.
#pragma once

#include <array>
#include <cstdint>

#include "packs/frame/escapes.h"
#include "packs/frame/font.h"
#include "packs/frame/markup.h"
#include "packs/frame/output.h"
#include "packs/frame/words.h"
#include "ruv_records.h"

#define RUV_INLINE [[gnu::always_inline]] inline

namespace unicodeconv {

using packframe::Place;

// ASCII bytes a plain run copies one at a time, by what may end the run.
inline constexpr std::array<bool, 256> AsciiExcept(char a, char b) {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 0x80; ++c) plain[c] = c != a && c != b;
    return plain;
}
inline constexpr std::array<bool, 256> kAscii = AsciiExcept(0, 0);  // NUL is plain too
inline constexpr std::array<bool, 256> kAsciiText = AsciiExcept('<', '<');
inline constexpr std::array<bool, 256> kAsciiPlain = AsciiExcept('<', '>');
inline constexpr std::array<bool, 256> kAsciiDouble = AsciiExcept('"', '"');
inline constexpr std::array<bool, 256> kAsciiSingle = AsciiExcept('\'', '\'');

// One call's writer, in one content mode for the whole call. Its state
// lives in members for the call and goes back with Keep().
template <class Sink, ContentMode kMode>
class Writer {
public:
    Writer(Sink& sink, const RuvBuf& out, char* room) : font_(out), markup_(out), run_(sink, room) {}

    void Keep(RuvBuf& out) const {
        out.fontState = static_cast<int32_t>(font_.state());
        markup_.Keep(out);
    }

    RUV_INLINE bool Flush() { return run_.Flush(); }

    // A character the decoder completed, with its original bytes.
    RUV_INLINE bool Character(char32_t cp, const unsigned char* bytes, int length) {
        if (cp < 0x80) return Ascii(static_cast<unsigned char>(cp));
        Place place = Place::kText;
        if constexpr (kMode == CONTENT_HTML) place = markup_.Character();
        if (place == Place::kText) {
            if (cp >= 0x100) {
                if (!font_.Open(run_)) return false;
            } else if (!font_.Close(run_)) {
                return false;
            }
            return run_.PutWritten(packframe::kEscapeMax,
                                   [cp](char* to) __attribute__((always_inline)) {
                                       return packframe::DecimalReference(cp, to);
                                   });
        }
        // Outside page text the FONT element is closed already: the ASCII
        // of the markup that led here closed it.
        if (!font_.Close(run_)) return false;
        return run_.PutWritten(packframe::kEscapeMax, [&](char* to) __attribute__((always_inline)) {
            return packframe::EscapeFor(place, cp, bytes, length, to);
        });
    }

    // One ASCII byte.
    RUV_INLINE bool Ascii(unsigned char byte) {
        if (!font_.Close(run_)) return false;
        if constexpr (kMode == CONTENT_HTML) markup_.Feed(byte);
        if constexpr (kMode == CONTENT_PLAIN) {
            if (byte == '<') return run_.Put(packframe::kLessThan);
            if (byte == '>') return run_.Put(packframe::kGreaterThan);
        }
        return run_.Put(static_cast<char>(byte));
    }

    // ASCII from `at` on, as much as can go in one copy where the tracker
    // is, at least one byte. Returns where it stopped; nullptr when an
    // append failed.
    RUV_INLINE const unsigned char* AsciiRun(const unsigned char* at, const unsigned char* end) {
        using packframe::BytesEqual;
        using packframe::HighBytes;
        if constexpr (kMode == CONTENT_HTML) {
            switch (markup_.state()) {
            case packframe::MarkupState::kData:
                if (*at == '<' && markup_.element() == packframe::Element::kNone) {
                    if (int n = markup_.TakeTag(at, end)) {
                        if (!font_.Close(run_) || !run_.Put(reinterpret_cast<const char*>(at), n)) return nullptr;
                        return at + n;
                    }
                }
                at = Copy(at, end, kAsciiText, [](uint64_t w) { return HighBytes(w) | BytesEqual(w, '<'); });
                break;
            case packframe::MarkupState::kValueDouble:
                at = Copy(at, end, kAsciiDouble, [](uint64_t w) { return HighBytes(w) | BytesEqual(w, '"'); });
                break;
            case packframe::MarkupState::kValueSingle:
                at = Copy(at, end, kAsciiSingle, [](uint64_t w) { return HighBytes(w) | BytesEqual(w, '\''); });
                break;
            default:
                break;
            }
        } else if constexpr (kMode == CONTENT_PLAIN) {
            at = Copy(at, end, kAsciiPlain,
                      [](uint64_t w) { return HighBytes(w) | BytesEqual(w, '<') | BytesEqual(w, '>'); });
        } else {
            at = Copy(at, end, kAscii, [](uint64_t w) { return HighBytes(w); });
        }
        if (at == nullptr) return nullptr;
        // The byte that ended the run moves the tracker, or is escaped.
        if (at < end && *at < 0x80) return Ascii(*at) ? at + 1 : nullptr;
        return at;
    }

private:
    template <class Stops>
    RUV_INLINE const unsigned char* Copy(const unsigned char* at, const unsigned char* end,
                                         const std::array<bool, 256>& plain, Stops stops) {
        if (!plain[*at]) return at;
        if (!font_.Close(run_)) return nullptr;
        return run_.PutPlain(at, end, plain, stops, [](uint64_t, int) {});
    }

    packframe::FontElement<Sink> font_;
    packframe::MarkupTracker<true> markup_;
    packframe::Output<Sink> run_;
};

}  // namespace unicodeconv

#undef RUV_INLINE
