#include "testsupport/compress.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>

namespace testsupport {
namespace {

std::string Deflate(std::string_view bytes, int windowBits, int level) {
    z_stream z{};
    if (deflateInit2(&z, level == kStrongest ? Z_BEST_COMPRESSION : level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

std::string Compress(Compression how, std::string_view bytes, int level) {
    switch (how) {
    case Compression::Gzip: return Deflate(bytes, 15 + 16, level);
    case Compression::Zlib: return Deflate(bytes, 15, level);
    case Compression::RawDeflate: return Deflate(bytes, -15, level);
    case Compression::Brotli: {
        std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
        std::size_t size = out.size();
        const int quality = level == kStrongest ? BROTLI_MAX_QUALITY : level < 0 ? BROTLI_DEFAULT_QUALITY : level;
        if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                                   reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                   reinterpret_cast<std::uint8_t*>(out.data())))
            throw std::runtime_error("BrotliEncoderCompress");
        out.resize(size);
        return out;
    }
    }
    throw std::logic_error("compression");
}

}  // namespace testsupport
