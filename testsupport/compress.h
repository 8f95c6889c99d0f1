// Compressed bodies as servers send them, made with zlib and Brotli's own
// encoders, for the tests of compressed answers.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

enum class Compression { Gzip, Zlib, RawDeflate, Brotli };

inline constexpr int kStrongest = -2;

// `level`: zlib's 0..9 (-1 its default), or Brotli's quality 0..11 (-1 its
// default); the strongest when left out.
std::string Compress(Compression how, std::string_view bytes, int level = kStrongest);

}  // namespace testsupport
