// The Unicode converters over any sink: the decoder of the page's encoding
// feeding the one writer. unicode_convert.cpp binds them to the
// connection's RuvBuf; tests and benchmarks use memory.
#pragma once

#include <cstring>

#include "packs/frame/output.h"
#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/writer.h"
#include "ruv_records.h"

namespace unicodeconv {

// Loads the decoder's bytes from the record, runs the body through decoder and writer, then stores
// both states back, so the next call resumes inside a split character or tag.
template <class Decoder, ContentMode kMode, class Sink>
int ConvertInMode(Sink& sink, RuvBuf& out, const unsigned char* bytes, int count, bool finish) {
    char room[packframe::Output<Sink>::kRoomBytes];
    Writer<Sink, kMode> writer(sink, out, room);
    DecoderBytes state;
    std::memcpy(state.b, out.decoderState, sizeof state.b);
    bool appended = true;
    // A decoder can emit twice for one byte, a U+FFFD and then the byte itself, so what follows a
    // failed append is dropped here.
    auto emit = [&](char32_t cp, const unsigned char* original, int length) __attribute__((always_inline)) {
        if (appended) appended = writer.Character(cp, original, length);
    };
    const unsigned char* at = bytes;
    const unsigned char* const end = bytes + (count > 0 ? count : 0);
    while (appended && at < end) {
        // An ASCII byte can be the second half of a character, as 0x7C is in GBK 96 7C, so the
        // fast path waits for an idle decoder.
        if (*at < 0x80 && Decoder::Idle(state)) {
            at = writer.AsciiRun(at, end);
            if (at == nullptr) appended = false;
            continue;
        }
        int taken = 0;
        if constexpr (requires { Decoder::DecodeRun(state, at, 1, emit); })
            taken = Decoder::DecodeRun(state, at, static_cast<int>(end - at), emit);
        // DecodeRun may consume nothing: with E6 9D held and '<' next, the UTF-8 one emits U+FFFD
        // and returns 0. Feed then takes the '<', so each pass advances.
        if (taken == 0) {
            Decoder::Feed(state, *at, emit);
            taken = 1;
        }
        at += taken;
    }
    if (finish && appended) Decoder::Finish(state, emit);
    appended = appended && writer.Flush();
    writer.Keep(out);
    std::memcpy(out.decoderState, state.b, sizeof state.b);
    // A failed append skips the push, though the states above are stored either way.
    return appended && sink.Push() ? 1 : 0;
}

// One call: `count` bytes, then the end of the body when `finish`.
template <class Decoder, class Sink>
int ConvertWith(Sink& sink, const ResponseState& response, RuvBuf& out, const unsigned char* bytes, int count,
                bool finish) {
    switch (response.mode) {
    case CONTENT_HTML:
        return ConvertInMode<Decoder, CONTENT_HTML>(sink, out, bytes, count, finish);
    case CONTENT_PLAIN:
        return ConvertInMode<Decoder, CONTENT_PLAIN>(sink, out, bytes, count, finish);
    default:
        return ConvertInMode<Decoder, CONTENT_RAW>(sink, out, bytes, count, finish);
    }
}

}  // namespace unicodeconv
