// The HtmlConvert frame that every language pack is built from.
//
// ConvertRun<Pack> decodes one run of body bytes with the pack's own steps
// and writes the result: each double-byte character the pack converts as
// "&#N;" inside a FONT element naming the connection's font, every other
// unit unchanged, '<' and '>' escaped in plain text. A pack supplies
//
//   static int DecodeByte(unsigned char* unit, unsigned char byte, DecoderState&);
//       the unit (0..3 bytes) one input byte completes, into `unit`;
//   static bool IsConverted(unsigned char first);
//       its conversion test on a unit's first byte, outside tags;
//   static uint16_t CodeUnit(unsigned char* unit);
//       the UTF-16 code unit of a converted 2-byte unit (unit[2] is free);
//   static constexpr bool kSpacing, and with it
//   static bool IsSpaceBefore(unsigned code), IsSpaceAfter(unsigned code).
//
// The output goes to a Sink (Append(bytes, n), Push(), each true on
// success): the connection's RuvBuf in a pack library, memory in tests.
// Pieces are collected in a local run of at most RUVBUF_FLUSH_AT bytes and
// appended a run at a time, so the Sink sees the same bytes in the same
// order as with one append per piece, only in fewer calls. A failed append
// ends the call with 0 at once: the rest of the input is not decoded, and
// the RuvBuf keeps the state reached so far.
#pragma once

#include <cstdint>
#include <cstring>

#include "ruv_records.h"

namespace packframe {

// A pack's decoder state, held in locals for the length of one call and
// written back to the RuvBuf whenever the call returns.
struct DecoderState {
    int32_t decodeState;
    int32_t detectedEncoding;
    uint8_t pending[2];
};

// Room for the longest unit, "&lt;", and the NUL a code converter wants.
inline constexpr int kUnitRoom = 5;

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

// The local run of output, appended to the sink whenever it is full.
template <class Sink>
class Output {
public:
    static constexpr int kRoom = RUVBUF_FLUSH_AT;

    explicit Output(Sink& sink) : sink_(sink) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool Put(char byte) {
        if (fill_ == kRoom && !Flush()) return false;
        data_[fill_++] = byte;
        return true;
    }

    bool Put(const char* bytes, int n) {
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

    // "&#N;" with N the unsigned decimal of `code`, with optional blanks.
    bool PutReference(uint16_t code, bool spaceBefore, bool spaceAfter) {
        constexpr int kMost = 1 + kReferenceMax + 1;
        if (fill_ > kRoom - kMost && !Flush()) return false;
        char digits[5];
        int count = 0;
        unsigned value = code;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char* at = data_ + fill_;
        if (spaceBefore) *at++ = ' ';
        *at++ = '&';
        *at++ = '#';
        while (count > 0) *at++ = digits[--count];
        *at++ = ';';
        if (spaceAfter) *at++ = ' ';
        fill_ = static_cast<int>(at - data_);
        return true;
    }

    bool Flush() {
        if (fill_ == 0) return true;
        int n = fill_;
        fill_ = 0;
        return sink_.Append(data_, n);
    }

private:
    Sink& sink_;
    int fill_ = 0;
    char data_[kRoom];
};

template <class Sink>
bool PutOpeningTag(Output<Sink>& run, const RuvBuf& out) {
    if (!run.Put(kFontOpen, 6)) return false;
    if (out.fontSize != 0) {
        if (!run.Put(kSizeAttr, 5) || !run.Put(static_cast<char>('0' + out.fontSize)) || !run.Put(' '))
            return false;
    }
    return run.Put(kFaceAttr, 6) && run.Put(out.fontName, out.fontNameLength) && run.Put('"') && run.Put('>');
}

// HtmlConvert of the pack `Pack`: converts `count` bytes and ends with one
// push. 1 when every piece was appended and the push succeeded, else 0.
template <class Pack, class Sink>
int ConvertRun(Sink& sink, const ResponseState& response, RuvBuf& out, const unsigned char* bytes, int count) {
    // The mode cannot change during a call: the connection's own thread,
    // which owns the record, is the one inside this call.
    const ContentMode mode = response.mode;
    const bool spacing = Pack::kSpacing && mode != CONTENT_PLAIN;
    DecoderState state{out.decodeState, out.detectedEncoding, {out.pending[0], out.pending[1]}};
    int32_t fontState = out.fontState;
    int32_t inTag = out.inTag;
    int32_t spaceEmitted = out.spaceEmitted;
    Output<Sink> run(sink);

    auto keep = [&] {
        out.decodeState = state.decodeState;
        out.detectedEncoding = state.detectedEncoding;
        out.pending[0] = state.pending[0];
        out.pending[1] = state.pending[1];
        out.fontState = fontState;
        out.inTag = inTag;
        out.spaceEmitted = spaceEmitted;
    };

    for (int i = 0; i < count; ++i) {
        unsigned char unit[kUnitRoom];
        int n = Pack::DecodeByte(unit, bytes[i], state);
        if (n == 0) continue;

        if (mode == CONTENT_HTML) {
            if (unit[0] == '<') inTag = 1;
            else if (unit[0] == '>') inTag = 0;
        } else if (mode == CONTENT_PLAIN && (unit[0] == '<' || unit[0] == '>')) {
            std::memcpy(unit, unit[0] == '<' ? "&lt;" : "&gt;", 4);
            n = 4;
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
            bool before = false;
            bool after = false;
            if constexpr (Pack::kSpacing) {
                if (spacing) {
                    unsigned code = static_cast<unsigned>(unit[0]) << 8 | unit[1];
                    before = spaceEmitted == 0 && Pack::IsSpaceBefore(code);
                    after = Pack::IsSpaceAfter(code);
                }
            }
            if (!run.PutReference(Pack::CodeUnit(unit), before, after)) {
                keep();
                return 0;
            }
            if (spacing) spaceEmitted = after ? 1 : 0;
            continue;
        }

        if (fontState == 2) {
            fontState = 1;
            if (!run.Put(kFontClose, 7)) {
                keep();
                return 0;
            }
        }
        bool appended = n == 1 ? run.Put(static_cast<char>(unit[0]))
                               : run.Put(reinterpret_cast<const char*>(unit), n);
        if (!appended) {
            keep();
            return 0;
        }
    }

    keep();
    if (!run.Flush()) return 0;
    return sink.Push() ? 1 : 0;
}

}  // namespace packframe
