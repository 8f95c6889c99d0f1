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
//   static bool DecodePair(unsigned char* unit, const unsigned char* at, DecoderState&);
//       the two bytes at `at` complete a converted unit, now in `unit`;
//   template <class Writer>
//   static const unsigned char* DecodePairs(const unsigned char* at, const unsigned char* end,
//                                           DecoderState&, const References&, Writer& writer);
//       DecodePair over and over, handing writer.Put() what ReferenceOf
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

#include "packs/frame/output.h"
#include "packs/frame/reference.h"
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

inline constexpr char kFontOpen[] = "<FONT ";
inline constexpr char kSizeAttr[] = "SIZE=";
inline constexpr char kFaceAttr[] = "FACE=\"";
inline constexpr char kFontClose[] = "</FONT>";
inline constexpr int kOpenTagFixed = 6 + 5 + 1 + 1 + 6 + 1 + 1;  // all but the face name

// The most output one input byte can cause: the opening tag, a space, the
// reference and a space. A byte that closes the element writes at most
// "</FONT>" and "&lt;".
constexpr int MaxOutputPerByte(int fontNameLength) {
    return kOpenTagFixed + (fontNameLength > 0 ? fontNameLength : 0) + 1 + kReferenceMax + 1;
}
static_assert(MaxOutputPerByte(0) >= 7 + 4);

// Puts a 2-byte unit in place with one store. Its bytes are read back soon
// after, singly or together, and a read of two bytes that were stored one
// by one can wait until both stores have reached the cache.
RUV_INLINE void StorePair(unsigned char* unit, unsigned first, unsigned second) {
    unsigned char bytes[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    std::memcpy(unit, &word, 2);
}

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
    const auto& references = Pack::ReferenceTable();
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
    auto putReference = [&](uint64_t reference) __attribute__((always_inline)) {
        if constexpr (kSpacing) {
            bool after = (reference & kBlankAfter) != 0;
            bool before = (reference & kBlankBefore) != 0 && spaceEmitted == 0;
            if (!run.PutReference(reference & ~kBlanks, before, after)) return false;
            spaceEmitted = after;
            return true;
        }
        if constexpr (Pack::kSpacing) reference &= ~kBlanks;
        return run.PutReference(reference, false, false);
    };
    auto putCharacter = [&](const unsigned char* unit) __attribute__((always_inline)) {
        return putReference(Pack::ReferenceOf(references, unit));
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
        // Shortcut: a run of whole characters outside tags. The first one
        // opens the FONT element; the pack decodes the rest in a loop of its
        // own, which knows the run's encoding.
        if (inTag == 0 && end - at >= 2) {
            const unsigned char* from = at;
            unsigned char pair[2];
            if (fontState == 1 && Pack::DecodePair(pair, at, state)) {
                at += 2;
                fontState = 2;
                if (!PutOpeningTag(run, out) || !putCharacter(pair)) {
                    keep();
                    return 0;
                }
            }
            while (fontState == 2) {
                auto writer = run.template Writer<kSpacing, Pack::kSpacing>(spaceEmitted != 0 ? 1u : 0u);
                at = Pack::DecodePairs(at, end, state, references, writer);
                run.Commit(writer);
                if constexpr (kSpacing) spaceEmitted = static_cast<int32_t>(writer.spaceEmitted);
                if (!writer.Full()) break;
                if (!run.Flush()) {
                    keep();
                    return 0;
                }
            }
            if (at != from) continue;
        }

        // Shortcut: bytes the decoder takes in without a unit (escape sequences).
        if (int silent = Pack::SkipSilent(at, end, state)) {
            at += silent;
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
            if (!putCharacter(unit)) {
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
