// The one writer of the Unicode converters (UTF-8, GBK/gb18030, EUC-KR):
// ASCII goes out as it came and moves the markup tracker; every other
// character becomes ASCII as the place it stands in needs (markup.h,
// escapes.h). Page text from U+0100 up goes into the FONT element as the
// packs write it; U+00A0 to U+00FF, which every browser's own font has,
// are written bare, outside it; the C1 controls U+0080 to U+009F are
// left out of text and markup. In HTML a link's host with characters
// above U+007F is held and written whole through the engine's hook
// (link_host.h).
//
// The other output forms change only what page text and markup text
// become: in the references form page text is "&#N;" with no FONT
// element; in a charset form every character the charset has goes out
// as its bytes (text, attribute values, scripts, styles), the rest as the
// FONT-less form writes it. URLs keep their %XX of the original bytes in
// every form.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "packs/frame/escapes.h"
#include "packs/frame/font.h"
#include "packs/frame/markup.h"
#include "packs/frame/output.h"
#include "packs/frame/words.h"
#include "packs/unicode/legacy_encoder.h"
#include "packs/unicode/link_host.h"
#include "packs/unicode/output_form.h"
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
template <class Sink, ContentMode kMode, OutputForm::Kind kKind = OutputForm::Kind::kFont>
class Writer {
public:
    // `output` null: the FONT form's state, which lives in `out` alone.
    Writer(Sink& sink, const RuvBuf& out, char* room, HostHook hook = {}, const BodyOutput* output = nullptr)
        : font_(out),
          markup_(out),
          run_(sink, room),
          host_(kMode == CONTENT_HTML && hook.toAscii != nullptr ? hook.host : nullptr),
          toAscii_(hook.toAscii),
          charset_(output != nullptr ? output->form.charset : LegacyCharset::kShiftJis),
          isoMode_(output != nullptr ? output->encoderMode : 0) {}

    void Keep(RuvBuf& out, BodyOutput* output = nullptr) const {
        out.fontState = static_cast<int32_t>(font_.state());
        markup_.Keep(out);
        if (output != nullptr) output->encoderMode = isoMode_;
    }

    RUV_INLINE bool Flush() { return run_.Flush(); }

    // The end of the body: a link host held goes out, and the FONT element
    // is closed, since no later text of this body will close it.
    bool EndBody() { return (host_ == nullptr || EndHost()) && ToAscii(); }

    // A character the decoder completed, with its original bytes.
    RUV_INLINE bool Character(char32_t cp, const unsigned char* bytes, int length) {
        if (cp < 0x80) return Ascii(static_cast<unsigned char>(cp));
        Place place = Place::kText;
        if constexpr (kMode == CONTENT_HTML) place = markup_.Character();
        if (host_ != nullptr && host_->phase != LinkHost::kNone) [[unlikely]] {
            if (place == Place::kUrl && host_->phase == LinkHost::kHost) return HostCharacter(cp, bytes, length);
            if (!EndHost()) return false;  // no scheme prefix after all: the value is written as it came
        }
        // A C1 control has no glyph, and "&#128;" to "&#159;" would show
        // windows-1252 characters the page never had: in text and markup it
        // is left out, as a browser shows it. URLs, scripts and styles
        // still carry it exactly.
        if (cp < 0xA0 && (place == Place::kText || place == Place::kBare)) [[unlikely]]
            return true;
        if constexpr (kKind == OutputForm::Kind::kCharset) {
            if (place == Place::kText || place == Place::kBare) return Encoded(cp, Unmappable::kReference);
            if (place != Place::kUrl) return EncodedOr(place, cp, bytes, length);
        }
        if (place == Place::kText && kKind == OutputForm::Kind::kNcr)
            return run_.PutWritten(packframe::kEscapeMax, [cp](char* to) __attribute__((always_inline)) {
                return packframe::DecimalReference(cp, to);
            });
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
        if (!ToAscii()) return false;
        return run_.PutWritten(packframe::kEscapeMax, [&](char* to) __attribute__((always_inline)) {
            return packframe::EscapeFor(place, cp, bytes, length, to);
        });
    }

    // Whether a character here is page text, which goes into the FONT element.
    RUV_INLINE bool InText() const {
        if constexpr (kMode == CONTENT_HTML)
            return markup_.state() == packframe::MarkupState::kData && markup_.element() == packframe::Element::kNone;
        return true;
    }

    // Page text from `at` on, the bulk of a page: the characters `Decoder`
    // reads whole (Decoder::Whole) from U+0100 up, each written as its
    // reference with one store, the FONT element open across them, the
    // decoder idle throughout. In page text that is all Character() would
    // do with them. Returns where it stopped, `at` itself when the first
    // byte does not start such a character; nullptr when an append failed.
    template <class Decoder>
    RUV_INLINE const unsigned char* TextRun(const unsigned char* at, const unsigned char* end) {
        char32_t cp = 0;
        int length = Decoder::Whole(at, end, cp);
        if constexpr (kKind == OutputForm::Kind::kCharset) {
            switch (charset_) {
            case LegacyCharset::kShiftJis: return EncodedRun<LegacyCharset::kShiftJis, Decoder>(at, end, length, cp);
            case LegacyCharset::kEucJp: return EncodedRun<LegacyCharset::kEucJp, Decoder>(at, end, length, cp);
            case LegacyCharset::kIso2022Jp: return EncodedRun<LegacyCharset::kIso2022Jp, Decoder>(at, end, length, cp);
            case LegacyCharset::kGbk: return EncodedRun<LegacyCharset::kGbk, Decoder>(at, end, length, cp);
            case LegacyCharset::kBig5: return EncodedRun<LegacyCharset::kBig5, Decoder>(at, end, length, cp);
            case LegacyCharset::kEucKorean: return EncodedRun<LegacyCharset::kEucKorean, Decoder>(at, end, length, cp);
            }
            return at;
        }
        if (!InRun(length, cp)) return at;
        if (kKind == OutputForm::Kind::kFont && !font_.Open(run_)) return nullptr;
        auto to = run_.template Writer<false, false>(0);
        do {
            // A reference is at most 8 bytes, within what the writer keeps free.
            if (to.Full()) {
                run_.Commit(to);
                if (!run_.Flush()) return nullptr;
                to = run_.template Writer<false, false>(0);
            }
            const packframe::ShortReference reference = packframe::MakeShortReference(cp);
            std::memcpy(to.at, &reference.word, 8);
            to.at += reference.length;
            at += length;
            length = Decoder::Whole(at, end, cp);
        } while (InRun(length, cp));
        run_.Commit(to);
        return at;
    }

    // One ASCII byte.
    RUV_INLINE bool Ascii(unsigned char byte) {
        if (!ToAscii()) return false;
        if constexpr (kMode == CONTENT_HTML) {
            const packframe::MarkupState before = markup_.state();
            markup_.Feed(byte);
            if (host_ != nullptr && (host_->phase != LinkHost::kNone || before == packframe::MarkupState::kBeforeAttrValue))
                [[unlikely]] return LinkAscii(byte);
        }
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
            // A link's start and host go a byte at a time.
            if (host_ != nullptr && host_->phase != LinkHost::kNone) [[unlikely]]
                return Ascii(*at) ? at + 1 : nullptr;
            switch (markup_.state()) {
            case packframe::MarkupState::kData:
                if (*at == '<' && markup_.element() == packframe::Element::kNone) {
                    if (int n = markup_.TakeTag(at, end)) {
                        if (!ToAscii() || !run_.Put(reinterpret_cast<const char*>(at), n)) return nullptr;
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
    static_assert(packframe::kReferenceMax == 8 && packframe::kSpacedReferenceMax >= 8);

    // What ASCII needs before it: the FONT element closed; in ISO-2022-JP
    // the return to ASCII, so that markup is read as ASCII.
    RUV_INLINE bool ToAscii() {
        if constexpr (kKind == OutputForm::Kind::kFont) return font_.Close(run_);
        if constexpr (kKind == OutputForm::Kind::kCharset) {
            if (isoMode_ == kIsoAscii) [[likely]]
                return true;
            return run_.PutWritten(kEncodeMax, [this](char* to) {
                return CharsetEncoder<LegacyCharset::kIso2022Jp>::Finish(isoMode_, to);
            });
        }
        return true;
    }

    // TextRun in a charset form: from U+00A0 up (C1 controls go through
    // Character), one dispatch on the charset for the run.
    template <LegacyCharset kCharset, class Decoder>
    RUV_INLINE const unsigned char* EncodedRun(const unsigned char* at, const unsigned char* end, int length,
                                               char32_t cp) {
        while (length != 0 && cp >= 0xA0) {
            if (!EncodedAs<kCharset>(cp, Unmappable::kReference)) return nullptr;
            at += length;
            length = Decoder::Whole(at, end, cp);
        }
        return at;
    }

    // One character in the charset, once dispatched on it.
    template <LegacyCharset kCharset>
    RUV_INLINE bool EncodedAs(char32_t cp, Unmappable unmappable) {
        return run_.PutWritten(kEncodeMax, [&](char* to) __attribute__((always_inline)) {
            return CharsetEncoder<kCharset>::Encode(cp, isoMode_, unmappable, to);
        });
    }
    RUV_INLINE bool Encoded(char32_t cp, Unmappable unmappable) {
        switch (charset_) {
        case LegacyCharset::kShiftJis: return EncodedAs<LegacyCharset::kShiftJis>(cp, unmappable);
        case LegacyCharset::kEucJp: return EncodedAs<LegacyCharset::kEucJp>(cp, unmappable);
        case LegacyCharset::kIso2022Jp: return EncodedAs<LegacyCharset::kIso2022Jp>(cp, unmappable);
        case LegacyCharset::kGbk: return EncodedAs<LegacyCharset::kGbk>(cp, unmappable);
        case LegacyCharset::kBig5: return EncodedAs<LegacyCharset::kBig5>(cp, unmappable);
        case LegacyCharset::kEucKorean: return EncodedAs<LegacyCharset::kEucKorean>(cp, unmappable);
        }
        return false;
    }

    // A character of a script or a style: its bytes where the charset has
    // it, else the escape the place reads, since a reference is not read
    // there. An unmappable character comes back as '?' alone, after an
    // ISO-2022-JP escape at most (1 or 4 bytes; a mapped character of that
    // length is a single byte, never '?'); the escape takes its place.
    template <LegacyCharset kCharset>
    RUV_INLINE bool EncodedOrAs(Place place, char32_t cp, const unsigned char* bytes, int length) {
        return run_.PutWritten(kEncodeMax + packframe::kEscapeMax, [&](char* to) {
            int n = CharsetEncoder<kCharset>::Encode(cp, isoMode_, Unmappable::kQuestionMark, to);
            if ((n == 1 || n == 4) && to[n - 1] == '?') n = n - 1 + packframe::EscapeFor(place, cp, bytes, length, to + n - 1);
            return n;
        });
    }
    bool EncodedOr(Place place, char32_t cp, const unsigned char* bytes, int length) {
        switch (charset_) {
        case LegacyCharset::kShiftJis: return EncodedOrAs<LegacyCharset::kShiftJis>(place, cp, bytes, length);
        case LegacyCharset::kEucJp: return EncodedOrAs<LegacyCharset::kEucJp>(place, cp, bytes, length);
        case LegacyCharset::kIso2022Jp: return EncodedOrAs<LegacyCharset::kIso2022Jp>(place, cp, bytes, length);
        case LegacyCharset::kGbk: return EncodedOrAs<LegacyCharset::kGbk>(place, cp, bytes, length);
        case LegacyCharset::kBig5: return EncodedOrAs<LegacyCharset::kBig5>(place, cp, bytes, length);
        case LegacyCharset::kEucKorean: return EncodedOrAs<LegacyCharset::kEucKorean>(place, cp, bytes, length);
        }
        return false;
    }

    RUV_INLINE static bool InRun(int length, char32_t cp) {
        return length != 0 && cp >= 0x100 && cp < packframe::kShortReferenceEnd;
    }

    // An ASCII byte, already fed to the tracker, where a URL value may
    // begin or a link's prefix or host is being read.
    bool LinkAscii(unsigned char byte) {
        LinkHost& h = *host_;
        const bool inValue = markup_.PlaceHere() == Place::kUrl;
        if (h.phase == LinkHost::kNone) {
            if (!inValue) return run_.Put(static_cast<char>(byte));
            BeginLink(h);
            // A quote opens the value; an unquoted value's first byte is in it.
            if (markup_.state() != packframe::MarkupState::kValueUnquoted) return run_.Put(static_cast<char>(byte));
        }
        if (!inValue || (h.phase == LinkHost::kHost && EndsHost(byte)))
            return EndHost() && run_.Put(static_cast<char>(byte));
        if (h.phase == LinkHost::kPrefix) {
            MatchPrefix(h, byte);
            return run_.Put(static_cast<char>(byte));
        }
        if (byte == '@') {
            // What came was a user part, written as it came; the host follows.
            if (!WriteHeld()) return false;
            BeginHost(h);
            return run_.Put('@');
        }
        const char c = static_cast<char>(byte);
        return Hold(&c, 1, &c, 1);
    }

    // A character above U+007F in a link's host.
    bool HostCharacter(char32_t cp, const unsigned char* bytes, int length) {
        if (!ToAscii()) return false;
        char utf8[4];
        char written[packframe::kEscapeMax];
        const int n = Utf8Of(cp, utf8);
        const int m = packframe::EscapeFor(Place::kUrl, cp, bytes, length, written);
        host_->nonAscii = true;
        return Hold(utf8, n, written, m);
    }

    // Holds a character of the host; past the room the host is no host to
    // look up, and all of it goes out as it came.
    bool Hold(const char* utf8, int n, const char* written, int m) {
        if (HoldInHost(*host_, utf8, n, written, m)) return true;
        host_->phase = LinkHost::kNone;
        return WriteHeld() && run_.Put(written, m);
    }

    bool WriteHeld() { return run_.Put(host_->written, host_->writtenLength); }

    // The host has ended: its ASCII name when the hook gives one, else as
    // it came. The rest of the value is written as it came.
    bool EndHost() {
        LinkHost& h = *host_;
        const bool held = h.phase == LinkHost::kHost;
        h.phase = LinkHost::kNone;
        if (!held) return true;
        std::string ascii;
        if (h.nonAscii && toAscii_(std::string_view(h.host, static_cast<std::size_t>(h.hostLength)), &ascii) &&
            FitsInValue(ascii))
            return run_.Put(ascii.data(), static_cast<int>(ascii.size()));
        return WriteHeld();
    }

    template <class Stops>
    RUV_INLINE const unsigned char* Copy(const unsigned char* at, const unsigned char* end,
                                         const std::array<bool, 256>& plain, Stops stops) {
        if (!plain[*at]) return at;
        if (!ToAscii()) return nullptr;
        return run_.PutPlain(at, end, plain, stops, [](uint64_t, int) {});
    }

    packframe::FontElement<Sink> font_;
    packframe::MarkupTracker<true> markup_;
    packframe::Output<Sink> run_;
    LinkHost* host_;  // null: link hosts are written as any URL text
    HostToAscii toAscii_;
    LegacyCharset charset_;  // kCharset only
    uint8_t isoMode_;        // ISO-2022-JP's character set now (Iso2022JpMode)
};

}  // namespace unicodeconv

#undef RUV_INLINE
