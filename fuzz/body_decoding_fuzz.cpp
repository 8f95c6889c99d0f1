// Fuzzes the de-chunker and the content decoders with bodies cut into
// pieces as recv might cut them: arbitrary bytes must end in a clean state
// within the output bound, handed over a bounded step at a time, and bodies
// framed or compressed here from the input must come back exactly.
#include <brotli/encode.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ruv/engine/body_decoding.h"

namespace {
void Require(bool ok) {
    if (!ok) std::abort();
}

constexpr const char* kNames[] = {"gzip", "deflate", "deflate", "br"};

std::string Compress(unsigned which, const std::string& text) {
    if (which == 3) {
        std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
        std::size_t size = out.size();
        Require(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
        out.resize(size);
        return out;
    }
    const int windowBits = which == 0 ? 16 + MAX_WBITS : which == 1 ? MAX_WBITS : -MAX_WBITS;
    z_stream z{};
    Require(deflateInit2(&z, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    Require(deflate(&z, Z_FINISH) == Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Chunks of the sizes the input's own bytes give, with an extension now and then.
std::string Chunk(const std::string& text) {
    std::string wire;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(1 + static_cast<unsigned char>(text[at]) % 64, text.size() - at);
        char size[32];
        std::snprintf(size, sizeof size, n % 3 == 0 ? "%zX;x=y\r\n" : "%zx\r\n", n);
        wire += size;
        wire.append(text, at, n);
        wire += "\r\n";
        at += n;
    }
    return wire + "0\r\nTrailer: t\r\n\r\n";
}

struct Pieces {
    std::string_view bytes;
    std::size_t step;
    template <class Take> void Each(Take&& take) const {
        for (std::size_t at = 0; at < bytes.size(); at += step)
            take(std::span<const char>(bytes.data() + at, std::min(step, bytes.size() - at)));
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned mode = data[0] % 4, which = (data[0] / 4) % 4;
    const std::size_t step = 1 + data[1] % 256;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    if (mode == 0 || mode == 1) {
        // Framed from the input (and back exactly), or the input taken as framing.
        const std::string wire = mode == 0 ? Chunk(input) : input;
        Dechunker d;
        std::string body;
        Dechunker::State state = Dechunker::State::Body;
        Pieces{wire, step}.Each([&](std::span<const char> piece) {
            const std::size_t before = body.size();
            const Dechunker::State ended = state;
            state = d.Feed(piece, body);
            if (ended != Dechunker::State::Body) Require(state == ended && body.size() == before);
        });
        Require(body.size() <= wire.size());
        if (mode == 0) Require(state == Dechunker::State::Done && body == input);
        return 0;
    }

    // Compressed from the input (and back exactly), or the input taken as compressed.
    const std::string wire = mode == 2 ? Compress(which, input) : input;
    auto decoder = ContentDecoder::For(kNames[which]);
    Require(decoder != nullptr);
    std::string text;
    const std::uint64_t start = ContentDecoder::DecodedInProcess();
    auto take = [&](std::string_view out) {
        Require(!out.empty() && out.size() <= ContentDecoder::kStep);
        text.append(out);
        // Nothing is decoded ahead of the piece the sink has.
        Require(ContentDecoder::DecodedInProcess() - start == text.size());
        return true;
    };
    ContentDecoder::State state = ContentDecoder::State::More;
    Pieces{wire, step}.Each([&](std::span<const char> piece) {
        const std::size_t before = text.size();
        const ContentDecoder::State ended = state;
        state = decoder->Feed(piece, take);
        if (ended != ContentDecoder::State::More) Require(state == ended && text.size() == before);
    });
    const ContentDecoder::State finished = decoder->Finish();
    Require(finished != ContentDecoder::State::More);
    Require(text.size() <= ContentDecoder::kMaxDecoded);
    if (mode == 2) Require(finished == ContentDecoder::State::Done && text == input);
    return 0;
}
