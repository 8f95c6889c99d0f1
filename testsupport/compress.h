// Compressed bodies as servers send them, made with zlib and Brotli's own
// encoders, for the tests of compressed answers.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

enum class Compression { Gzip, Zlib, RawDeflate, Brotli };

std::string Compress(Compression how, std::string_view bytes);

}  // namespace testsupport
