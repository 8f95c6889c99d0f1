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
//   static bool DropsLead(unsigned char byte, DecoderState&);
//       whether a lead byte waits in pending[0] that `byte` cannot trail
//       (CanTrail); if so the state is back in kGround, the frame writes the
//       lead as a character that has no code, and takes `byte` afresh;
//   static const References& ReferenceTable();
//   static uint64_t ReferenceOf(const References&, const unsigned char* unit);
//       the reference of a converted 2-byte unit, as MakeReference makes it
//       from the unit's UTF-16 code unit (the pack's table, filled once from
//       its code converter), with kBlankBefore and kBlankAfter where a blank
//       goes before or after it;
//   static constexpr bool kSpacing: whether the pack marks blanks at all;
//
// and shortcuts for the common cases, which leave the state exactly as
// DecodeByte would:
//
//   static constexpr bool IsPlain(unsigned char byte);
//       in kGround, the byte is a single-byte unit that is never converted;
//   static constexpr uint64_t PlainStops(uint64_t word);
//       the bytes of a word (words.h) that are not IsPlain, exactly;
//   static bool StartsPair(const unsigned char* at, const DecoderState&);
//       the two bytes at `at` complete a converted unit, which DecodePairs
//       takes when the writer has room;
//   template <class Writer>
//   static const unsigned char* DecodePairs(const unsigned char* at, const unsigned char* end,
//                                           DecoderState&, const References&, Writer& writer);
//       the pairs StartsPair finds, over and over, handing writer.Put() what ReferenceOf
//       gives for each unit, until a pair is not one or writer.Full();
//       returns where it stopped. It may leave `pending` as it was, since
//       only an unfinished character is kept there;
//   static int SkipSilent(const unsigned char* at, const unsigned char* end, DecoderState&);
//       how many bytes at `at` DecodeByte would take in yielding nothing,
//       or 0 (it need not find them all).
//
// The shortcuts carry the bulk of a page: runs of ASCII and runs of
// characters. Everything else goes one byte at a time through DecodeByte,
// as the pack's state table says. The chunking tests hold both ways to the
// same output: a run that ends inside a character sends that character
// through the table, a whole run through the shortcuts.
//
// The output goes to a Sink (Append(bytes, n), Push(), each true on
// success): the connection's RuvBuf in a pack library, memory in tests,
// through the run of output.h. A failed append ends the call with 0 at
// once: the rest of the input is not decoded, and the RuvBuf keeps the
// state reached so far.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "packs/frame/escapes.h"
#include "packs/frame/font.h"
#include "packs/frame/markup.h"
#include "packs/frame/output.h"
#include "packs/frame/reference.h"
#include "packs/frame/words.h"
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

// No trail byte of GB2312, Big5, Shift_JIS or EUC-JP is below 0x40, and
// every byte that makes markup is ('<', '>', '&', quotes, blanks, controls):
// a lead before one of them is a character cut short, not a pair, so that a
// page read in the wrong pack keeps its tags.
inline constexpr unsigned kTrailFirst = 0x40;
constexpr bool CanTrail(unsigned byte) { return byte >= kTrailFirst; }

// Room for the longest unit, "&lt;".
inline constexpr int kUnitRoom = 4;

static_assert(kLessThan.size() == kUnitRoom && kGreaterThan.size() == kUnitRoom);

// The most output one input byte can cause: the opening tag, a space, the
// reference and a space; or, for a byte that a waiting lead cannot take,
// the opening tag and the lead's reference, then "</FONT>" and "&lt;".
constexpr int MaxOutputPerByte(int fontNameLength) {
    return kOpenTagFixed + (fontNameLength > 0 ? fontNameLength : 0) + kSpacedReferenceMax +
           static_cast<int>(kFontClose.size() + kLessThan.size());
}

// Puts a 2-byte unit in place with one store. Its bytes are read back soon
// after, singly or together, and a read of two bytes that were stored one
// by one can wait until both stores have reached the cache.
RUV_INLINE void StorePair(unsigned char* unit, unsigned first, unsigned second) {
    unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    std::memcpy(unit, &word, 2);
}

// Bytes the plain-run shortcut copies one at a time: the pack's plain
// bytes, except the angle brackets, which move inTag or are escaped.
template <class Pack>
inline constexpr std::array<bool, 256> kPlainRun = [] {
    std::array<bool, 256> plain{};
    for (int b = 0; b < 256; ++b)
        plain[b] = Pack::IsPlain(static_cast<unsigned char>(b)) && b != '<' && b != '>';
    return plain;
}();

// Whether a pack's PlainStops marks exactly the bytes IsPlain refuses,
// wherever in the word they are.
template <class Pack>
constexpr bool PlainStopsAgree() {
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            uint64_t word = (Spread('a') & ~(uint64_t{0xFF} << (8 * i))) | uint64_t(b) << (8 * i);
            uint64_t expected = Pack::IsPlain(static_cast<unsigned char>(b)) ? 0 : uint64_t{0x80} << (8 * i);
            if (Pack::PlainStops(word) != expected) return false;
        }
    }
    return true;
}

// One call of the frame in one content mode, which stays the same for the
// whole call: the connection's own thread, which owns the ResponseState,
// is the one inside this call. The RuvBuf's pack fields live in members
// for the call and go back with Keep(); every step is inlined, so they
// stay in registers. A step that returns false (or nullptr) could not
// append: the call ends there.
template <class Pack, ContentMode kMode, class Sink>
class ConvertCall {
    // Blanks are written only outside plain text, and only by a pack that
    // marks them in its references.
    static constexpr bool kSpacing = Pack::kSpacing && kMode != CONTENT_PLAIN;
    static_assert(PlainStopsAgree<Pack>());

public:
    ConvertCall(Sink& sink, RuvBuf& out, char* room)
        : out_(out),
          references_(Pack::ReferenceTable()),
          state_{out.decodeState, out.detectedEncoding, {out.pending[0], out.pending[1]}},
          font_(out),
          markup_(out),
          inTag_(out.inTag),
          spaceEmitted_(out.spaceEmitted),
          run_(sink, room) {}

    RUV_INLINE bool Convert(const unsigned char* at, const unsigned char* const end) {
        while (at < end) {
            if (state_.decodeState == Pack::kGround) {
                if (kPlainRun<Pack>[*at] && PlainRunTracked()) {
                    at = CopyPlain(at, end);
                    if (at == nullptr) return false;
                    continue;
                }
                if constexpr (kMode == CONTENT_HTML) {
                    if (*at == '<' || *at == '>') {
                        const unsigned char* after = TakeBracket(at, end);
                        if (after == nullptr) return false;
                        if (after != at) {
                            at = after;
                            continue;
                        }
                    }
                    if (*at == '<' && InPageText()) {
                        if (int n = markup_.TakeTag(at, end)) {
                            if (!CloseFont() || !run_.Put(reinterpret_cast<const char*>(at), n)) return false;
                            inTag_ = 1;
                            at += n;
                            continue;
                        }
                    }
                }
            }
            if (inTag_ == 0 && end - at >= 2 && InPageText()) {
                if (Pack::StartsPair(at, state_)) {
                    at = ConvertCharacters(at, end);
                    if (at == nullptr) return false;
                    continue;
                }
                if (!PassNonCharacter()) return false;
            }
            // Bytes the decoder takes in without a unit (escape sequences).
            if (int silent = Pack::SkipSilent(at, end, state_)) {
                at += silent;
                continue;
            }
            if (Pack::DropsLead(*at, state_)) {
                if (!PutLoneLead(state_.pending[0])) return false;
                continue;  // the byte goes on in the ground state
            }
            if (!DecodeOneByte(*at++)) return false;
        }
        return run_.Flush();
    }

    RUV_INLINE void Keep() {
        out_.decodeState = state_.decodeState;
        out_.detectedEncoding = state_.detectedEncoding;
        out_.pending[0] = state_.pending[0];
        out_.pending[1] = state_.pending[1];
        out_.fontState = static_cast<int32_t>(font_.state());
        out_.inTag = inTag_;
        out_.spaceEmitted = spaceEmitted_;
        markup_.Keep(out_);
    }

private:
    // In HTML the markup tracker follows the bytes of a plain run only
    // where nothing but the angle brackets can move it: in text and in the
    // rest of a tag. Everywhere else (a tag's name, a comment, an end tag
    // in an element's content) the units go one at a time.
    RUV_INLINE bool PlainRunTracked() const {
        if constexpr (kMode == CONTENT_HTML)
            return markup_.InData() || markup_.state() == MarkupState::kLegacyTag;
        return true;
    }

    // Where the pack's own loop over characters may run: page text, which
    // the tracker needs to hear nothing of.
    RUV_INLINE bool InPageText() const {
        if constexpr (kMode == CONTENT_HTML) return markup_.InData() && markup_.element() == Element::kNone;
        return true;
    }

    // Shortcut: a run of plain bytes, copied as they are. Eight at a time
    // the angle brackets are taken too, except in plain text: in HTML the
    // last of them says whether the run ends inside a tag. A '<' that may
    // begin one of the four elements, an end tag in their content, or a
    // comment, ends the run, and so does the '>' of one of their start tags:
    // the tracker takes those.
    RUV_INLINE const unsigned char* CopyPlain(const unsigned char* at, const unsigned char* end) {
        if (!CloseFont()) return nullptr;
        if constexpr (kMode == CONTENT_HTML) {
            if (markup_.tagElement() != Element::kNone) {
                auto stops = [](uint64_t word) __attribute__((always_inline)) {
                    return Pack::PlainStops(word) | BytesEqual(word, '<') | BytesEqual(word, '>');
                };
                return run_.PutPlain(at, end, kPlainRun<Pack>, stops, [](uint64_t, int) {});
            }
            if (markup_.element() != Element::kNone) {
                // In an element's content the tracker hears only of a '<'
                // that may begin its end tag: one before '/' or a byte that
                // is not plain, or past the word.
                auto stops = [](uint64_t word) __attribute__((always_inline)) {
                    uint64_t stop = Pack::PlainStops(word);
                    uint64_t next = (stop | BytesEqual(word, '/')) >> 8 | uint64_t{0x80} << 56;
                    return stop | (BytesEqual(word, '<') & next);
                };
                auto copied = [&](uint64_t word, int n) __attribute__((always_inline)) { MoveInTag(word, n); };
                // A word that would fill the run is left to the byte loop,
                // which stops at a bracket: the byte after a full run then
                // goes as it would after a bracket taken alone.
                return run_.template PutPlain<1>(at, end, kPlainRun<Pack>, stops, copied);
            }
            auto stops = [](uint64_t word) __attribute__((always_inline)) {
                // Most words of text hold no '<', and need nothing more.
                const uint64_t opens = BytesEqual(word, '<');
                if (opens == 0) return Pack::PlainStops(word);
                uint64_t folded = word | Spread(0x20);
                // "</" without a letter after it opens a comment that hides
                // the tags in it, so the tracker takes that '<' too.
                uint64_t letters = BytesInRange(folded, 'a', 'z');
                uint64_t bareSlash = BytesEqual(word, '/') & (((~letters & kHighBits) >> 8) | (uint64_t{0x80} << 56));
                uint64_t starts = BytesEqual(folded, 's') | BytesEqual(folded, 't') | BytesEqual(word, '!') |
                                  BytesEqual(word, '?') | bareSlash;
                // Past the word the next byte is unknown: that '<' stops too.
                return Pack::PlainStops(word) | (opens & ((starts >> 8) | (uint64_t{0x80} << 56)));
            };
            auto copied = [&](uint64_t word, int n) __attribute__((always_inline)) {
                uint64_t opens = BytesEqual(word, '<');
                uint64_t marks = (opens | BytesEqual(word, '>')) & FirstBytes(n);
                if (marks != 0) {
                    inTag_ = ByteAt(opens, LastMarked(marks)) != 0 ? 1 : 0;
                    markup_.LegacyBracket(inTag_ != 0);
                }
            };
            return run_.PutPlain(at, end, kPlainRun<Pack>, stops, copied);
        } else {
            auto stops = [](uint64_t word) __attribute__((always_inline)) {
                uint64_t stop = Pack::PlainStops(word);
                if constexpr (kMode == CONTENT_PLAIN) stop |= BytesEqual(word, '<') | BytesEqual(word, '>');
                return stop;
            };
            return run_.PutPlain(at, end, kPlainRun<Pack>, stops, [](uint64_t, int) {});
        }
    }

    // The angle brackets among the first n bytes of a word move inTag: the
    // last of them says where the word ends. Without a branch, since
    // whether a word holds a bracket is up to the page.
    RUV_INLINE void MoveInTag(uint64_t word, int n) {
        uint64_t opens = BytesEqual(word, '<') & FirstBytes(n);
        uint64_t closes = BytesEqual(word, '>') & FirstBytes(n);
        inTag_ = (opens > closes ? 1 : 0) | (opens == closes ? inTag_ : 0);
    }

    // Shortcut: a run of whole characters outside tags, which the pack
    // decodes in a loop of its own that knows the run's encoding, from a
    // pair that StartsPair holds for. Returns where the run ends.
    RUV_INLINE const unsigned char* ConvertCharacters(const unsigned char* at, const unsigned char* end) {
        if (!OpenFont()) return nullptr;
        for (;;) {
            auto writer = run_.template Writer<kSpacing, Pack::kSpacing>(spaceEmitted_ != 0 ? 1u : 0u);
            at = Pack::DecodePairs(at, end, state_, references_, writer);
            run_.Commit(writer);
            if constexpr (kSpacing) spaceEmitted_ = static_cast<int32_t>(writer.spaceEmitted);
            if (!writer.Full()) return at;
            if (!run_.Flush()) return nullptr;
        }
    }

    // In page text, where a run of characters could begin but does not, a
    // run that a reference no longer fits in goes out, just as at the end
    // of a run of characters: the appends fall where they always have.
    RUV_INLINE bool PassNonCharacter() {
        if (!font_.IsOpen() || !run_.PastReferenceRoom()) return true;
        return run_.Flush();
    }

    // An angle bracket in the ground state that the tracker need not follow
    // byte by byte, copied with the plain bytes after it: in an element's
    // content any '>' and a '<' before a plain byte other than '/', '<' or
    // '>'; in page
    // text any '>', and a tag that names none of the four elements whose
    // piece fits the run, as TakeTag would take it; the '>' ending a tag
    // that names none of them. Returns `at` for a bracket it leaves to the
    // tracker, where it goes, or nullptr when an append failed.
    RUV_INLINE const unsigned char* TakeBracket(const unsigned char* at, const unsigned char* end) {
        const bool inText = InPageText();
        int n = 1;
        if (*at == '>') {
            const bool endsTag = markup_.state() == MarkupState::kLegacyTag && markup_.tagElement() == Element::kNone;
            if (!markup_.InData() && !endsTag) return at;
            if (inTag_ == 0 && end - at >= 2 && inText && !PassNonCharacter()) return nullptr;
            inTag_ = 0;
            if (endsTag) markup_.LegacyBracket(false);
        } else if (inText) {
            n = TagWithoutElement(at, end);
            if (n == 0) return at;
            inTag_ = 1;
            markup_.LegacyBracket(true);
        } else {
            // In an element's content: the '<' and the plain byte after it
            // one at a time, as the tracker takes them.
            if (!markup_.InData() || end - at < 2 || at[1] == '/' || !kPlainRun<Pack>[at[1]]) return at;
            inTag_ = 1;
            markup_.Feed('<');
            if (!CloseFont() || !run_.Put('<')) return nullptr;
            markup_.Feed(at[1]);
            return run_.Put(static_cast<char>(at[1])) ? at + 2 : nullptr;
        }
        if (!CloseFont() || !run_.Put(reinterpret_cast<const char*>(at), n)) return nullptr;
        at += n;
        if (at < end && kPlainRun<Pack>[*at] && PlainRunTracked()) return CopyPlain(at, end);
        return at;
    }

    // The length of the tag at `at` as TakeTag would take it, when it names
    // none of the four elements and fits the run after a closing FONT tag:
    // its name ends within the next word. Else 0.
    RUV_INLINE int TagWithoutElement(const unsigned char* at, const unsigned char* end) {
        constexpr int kTagRoom = static_cast<int>(kFontClose.size()) + 2 + 8;
        if (end - at < 10 || run_.RoomLeft() < kTagRoom) return 0;
        const bool endTag = at[1] == '/';
        const unsigned char* name = at + (endTag ? 2 : 1);
        if (!IsLetter(*name)) return 0;
        uint64_t word;
        std::memcpy(&word, name, 8);
        const uint64_t others = ~NameBytes(word) & kHighBits;
        if (others == 0) return 0;
        const int length = FirstMarked(others);
        const unsigned char after = name[length];
        if (!(IsBlank(after) || after == '/' || after == '>')) return 0;
        const int n = static_cast<int>(name - at) + length;
        if (endTag) return n;
        const unsigned char first = *name | 0x20;
        if (first != 's' && first != 't') return n;
        const uint64_t lower = (word | Spread(0x20)) & FirstBytes(length);
        bool element = lower == NameWord("script") || lower == NameWord("style") || lower == NameWord("title");
        return element ? 0 : n;
    }

    static constexpr uint64_t NameWord(std::string_view name) {
        uint64_t word = 0;
        for (std::size_t i = 0; i < name.size(); ++i) word |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
        return word;
    }

    // Everything else: one byte through the pack's state table, then the
    // unit it completes, if any. Out of line: few bytes of a page come this
    // way, and inlined it costs the shortcuts' loops registers.
    [[gnu::noinline]] bool DecodeOneByte(unsigned char byte) {
        unsigned char unit[kUnitRoom] = {};
        int n = Pack::DecodeByte(unit, byte, state_);
        if (n == 0) return true;
        n = Markup(unit, n);
        if constexpr (kMode == CONTENT_HTML) {
            if (markup_.element() != Element::kNone && Pack::IsConverted(unit[0]))
                return CloseFont() && PutEscaped(Pack::ReferenceOf(references_, unit));
        }
        if (IsConverted(unit)) return OpenFont() && PutReference(Pack::ReferenceOf(references_, unit));
        if (!CloseFont()) return false;
        return n == 1 ? run_.Put(static_cast<char>(unit[0])) : run_.PutUnit(unit, n);
    }

    // A lead byte that no trail followed: a character without a code, as a
    // pair without one is written (U+FFFD), and inside a tag the byte
    // itself, as a pair there goes out as its bytes.
    bool PutLoneLead(unsigned char lead) {
        constexpr uint64_t kReplacement = MakeReference(0xFFFD);
        if constexpr (kMode == CONTENT_HTML) {
            markup_.Character();
            if (markup_.element() != Element::kNone) return CloseFont() && PutEscaped(kReplacement);
        }
        if (inTag_ == 0) return OpenFont() && PutReference(kReplacement);
        return CloseFont() && run_.Put(static_cast<char>(lead));
    }

    // The markup step: in HTML an angle bracket moves inTag, and the
    // tracker hears of the unit; in plain text an angle bracket is escaped.
    // Returns the unit's length.
    RUV_INLINE int Markup(unsigned char* unit, int n) {
        if constexpr (kMode == CONTENT_HTML) {
            if (unit[0] == '<') inTag_ = 1;
            else if (unit[0] == '>') inTag_ = 0;
            if (n == 1 && unit[0] < 0x80) markup_.Feed(unit[0]);
            else markup_.Character();
        } else if constexpr (kMode == CONTENT_PLAIN) {
            if (unit[0] == '<' || unit[0] == '>') {
                std::memcpy(unit, (unit[0] == '<' ? kLessThan : kGreaterThan).data(), kUnitRoom);
                return kUnitRoom;
            }
        }
        return n;
    }

    // The conversion test. No pack converts a unit beginning with '&':
    // every lead byte is above 0x80, which also keeps "&lt;" and "&gt;" as
    // they are.
    RUV_INLINE bool IsConverted(const unsigned char* unit) const {
        return inTag_ == 0 && Pack::IsConverted(unit[0]);
    }

    RUV_INLINE bool OpenFont() { return font_.OpenWhole(run_) || OpenInPieces(); }
    // Where the run ends inside the tag, or the face name is long: rare, so
    // out of line, which keeps the loops small.
    [[gnu::noinline]] bool OpenInPieces() { return font_.Open(run_); }
    RUV_INLINE bool CloseFont() { return font_.Close(run_); }

    // A converted unit inside the open FONT element: its blanks and its
    // reference.
    RUV_INLINE bool PutReference(uint64_t reference) {
        if constexpr (kSpacing) {
            bool after = (reference & kBlankAfter) != 0;
            bool before = (reference & kBlankBefore) != 0 && spaceEmitted_ == 0;
            if (!run_.PutReference(reference & ~kBlanks, before, after)) return false;
            spaceEmitted_ = after;
            return true;
        }
        if constexpr (Pack::kSpacing) reference &= ~kBlanks;
        return run_.PutReference(reference, false, false);
    }

    // A converted unit in the content of TITLE, TEXTAREA, SCRIPT or STYLE:
    // written as the element's content needs, with no FONT and no blanks.
    bool PutEscaped(uint64_t reference) {
        char text[kEscapeMax];
        int n = EscapeFor(markup_.ContentPlace(), CodeOfReference(reference & ~kBlanks), nullptr, 0, text);
        spaceEmitted_ = 0;
        return run_.Put(text, n);
    }

    RuvBuf& out_;
    const typename Pack::References& references_;
    DecoderState state_;
    FontElement<Sink> font_;
    MarkupTracker<false> markup_;
    int32_t inTag_;
    int32_t spaceEmitted_;
    Output<Sink> run_;
};

template <class Pack, ContentMode kMode, class Sink>
int ConvertInMode(Sink& sink, RuvBuf& out, const unsigned char* bytes, int count) {
    char room[Output<Sink>::kRoomBytes];
    ConvertCall<Pack, kMode, Sink> call(sink, out, room);
    bool appended = call.Convert(bytes, bytes + (count > 0 ? count : 0));
    call.Keep();
    return appended && sink.Push() ? 1 : 0;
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
