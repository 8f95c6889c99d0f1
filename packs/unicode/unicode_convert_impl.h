// The Unicode converters over any sink: the decoder of the page's encoding
// feeding the one writer. unicode_convert.cpp binds them to the
// connection's RuvBuf; tests and benchmarks use memory.
#pragma once

#include <cstddef>
#include <cstring>

#include "packs/frame/output.h"
#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/link_host.h"
#include "packs/unicode/writer.h"
#include "ruv_records.h"

namespace unicodeconv {

template <class Decoder, ContentMode kMode, OutputForm::Kind kKind, class Sink>
int ConvertInMode(Sink& sink, RuvBuf& out, const unsigned char* bytes, int count, bool finish, HostHook hook,
                  BodyOutput* output) {
    char room[packframe::Output<Sink>::kRoomBytes];
    Writer<Sink, kMode, kKind> writer(sink, out, room, hook, output);
    static_assert(sizeof out.decoderState == kDecoderStateBytes);
    typename Decoder::State state = LoadState<typename Decoder::State>(out.decoderState);
    bool appended = true;
    auto emit = [&](char32_t cp, const unsigned char* original, int length) __attribute__((always_inline)) {
        if (appended) appended = writer.Character(cp, original, length);
    };
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + (count > 0 ? count : 0);
    // A decoder whose escapes shift (kShifts) takes each ESC itself: ASCII
    // runs stop short of the next one.
    const unsigned char* shift = nullptr;
    while (appended && at < end) {
        const bool idle = Decoder::Idle(state);
        const unsigned char* asciiEnd = end;
        if constexpr (requires { Decoder::kShifts; }) {
            if (shift < at) {
                shift = static_cast<const unsigned char*>(std::memchr(at, 0x1B, static_cast<std::size_t>(end - at)));
                if (shift == nullptr) shift = end;
            }
            asciiEnd = shift;
        }
        if (idle && *at < 0x80 && at < asciiEnd) {
            at = writer.AsciiRun(at, asciiEnd);
            if (at == nullptr) appended = false;
            continue;
        }
        if (writer.InText()) {
            // Page text runs in the writer's own loop; what it leaves
            // (Latin-1, errors, characters cut by a run's end) goes through
            // the decoder a byte at a time, back to the loop once it is idle.
            const unsigned char* next = idle ? writer.template TextRun<Decoder>(at, end) : at;
            if (next == nullptr) {
                appended = false;
            } else if (next == at) {
                Decoder::Feed(state, *at++, emit);
            } else {
                at = next;
            }
            continue;
        }
        int taken = 0;
        if constexpr (requires { Decoder::DecodeRun(state, at, 1, emit); })
            taken = Decoder::DecodeRun(state, at, static_cast<int>(end - at), emit);
        if (taken == 0) {
            Decoder::Feed(state, *at, emit);
            taken = 1;
        }
        at += taken;
    }
    if (finish && appended) Decoder::Finish(state, emit);
    if (finish && appended) appended = writer.EndBody();
    appended = appended && writer.Flush();
    writer.Keep(out, output);
    StoreState(state, out.decoderState);
    return appended && sink.Push() ? 1 : 0;
}

template <class Decoder, ContentMode kMode, class Sink>
int ConvertInForm(Sink& sink, RuvBuf& out, const unsigned char* bytes, int count, bool finish, HostHook hook,
                  BodyOutput* output) {
    switch (output == nullptr ? OutputForm::Kind::kFont : output->form.kind) {
    case OutputForm::Kind::kNcr:
        return ConvertInMode<Decoder, kMode, OutputForm::Kind::kNcr>(sink, out, bytes, count, finish, hook, output);
    case OutputForm::Kind::kCharset:
        return ConvertInMode<Decoder, kMode, OutputForm::Kind::kCharset>(sink, out, bytes, count, finish, hook, output);
    default:
        return ConvertInMode<Decoder, kMode, OutputForm::Kind::kFont>(sink, out, bytes, count, finish, hook, output);
    }
}

// One call: `count` bytes, then the end of the body when `finish`; link
// hosts through `hook` when it has both its parts; the FONT form when
// `output` is null.
template <class Decoder, class Sink>
int ConvertWith(Sink& sink, const ResponseState& response, RuvBuf& out, const unsigned char* bytes, int count,
                bool finish, HostHook hook = {}, BodyOutput* output = nullptr) {
    switch (response.mode) {
    case CONTENT_HTML:
        return ConvertInForm<Decoder, CONTENT_HTML>(sink, out, bytes, count, finish, hook, output);
    case CONTENT_PLAIN:
        return ConvertInForm<Decoder, CONTENT_PLAIN>(sink, out, bytes, count, finish, hook, output);
    default:
        return ConvertInForm<Decoder, CONTENT_RAW>(sink, out, bytes, count, finish, hook, output);
    }
}

}  // namespace unicodeconv
