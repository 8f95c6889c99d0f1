// Eight input bytes at a time, for the runs of plain bytes that make up
// the markup and ASCII of a page. A word is loaded in memory order, so its
// byte i is bits 8i..8i+7 (reference.h holds the frame to little-endian).
// A test marks the bytes it finds in their high bits.
#pragma once

#include <cstdint>

namespace packframe {

inline constexpr uint64_t kLowBytes = 0x0101010101010101;
inline constexpr uint64_t kHighBits = 0x8080808080808080;

// `byte` in every byte of a word.
constexpr uint64_t Spread(unsigned char byte) { return kLowBytes * byte; }

// The bytes of `word` that are 0. Exact in every byte: the low seven bits
// are summed apart from the high bit, so no carry crosses into a neighbour.
constexpr uint64_t ZeroBytes(uint64_t word) {
    uint64_t lowSet = (word & ~kHighBits) + ~kHighBits;  // high bit set where the low seven are not 0
    return ~(lowSet | word | ~kHighBits);
}

constexpr uint64_t BytesEqual(uint64_t word, unsigned char byte) { return ZeroBytes(word ^ Spread(byte)); }

// The bytes at or above 0x80.
constexpr uint64_t HighBytes(uint64_t word) { return word & kHighBits; }

// The bytes in 'lo'..'hi' (both below 0x80). Each byte's low seven bits
// are offset apart from its high bit, so no carry crosses into a neighbour.
constexpr uint64_t BytesInRange(uint64_t word, unsigned char lo, unsigned char hi) {
    uint64_t low = word & ~kHighBits;
    uint64_t atLeastLo = low + Spread(static_cast<unsigned char>(0x80 - lo));
    uint64_t aboveHi = low + Spread(static_cast<unsigned char>(0x80 - hi - 1));
    return atLeastLo & ~aboveHi & ~word & kHighBits;
}

// The ASCII letters and digits: the bytes of a tag's name.
constexpr uint64_t NameBytes(uint64_t word) {
    return BytesInRange(word | Spread(0x20), 'a', 'z') | BytesInRange(word, '0', '9');
}

// All of the first `n` bytes, 0..8.
constexpr uint64_t FirstBytes(int n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }

// The first and the last byte marked in `marks`, which is not 0.
constexpr int FirstMarked(uint64_t marks) { return __builtin_ctzll(marks) / 8; }
constexpr int LastMarked(uint64_t marks) { return (63 - __builtin_clzll(marks)) / 8; }

constexpr unsigned char ByteAt(uint64_t word, int i) { return static_cast<unsigned char>(word >> (8 * i)); }

}  // namespace packframe
