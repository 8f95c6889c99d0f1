// Test helpers for the Unicode decoders: what a decoder makes of a byte
// string, fed as the converter feeds it (DecodeRun for everything but the
// ASCII bytes between characters, Feed for those), in runs cut where the
// test says; and the same through Feed alone.
#pragma once

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "packs/unicode/decoder_bytes.h"

namespace unicodeconv::testing {

// One decoded character with the bytes that made it.
struct Decoded {
    char32_t cp;
    std::string bytes;
    bool operator==(const Decoded&) const = default;
};

// Hex of bytes, for failure messages.
std::string Hex(std::string_view input);

inline void PrintTo(const Decoded& d, std::ostream* os) {
    char cp[16];
    std::snprintf(cp, sizeof cp, "U+%04X", static_cast<unsigned>(d.cp));
    *os << cp << " [" << Hex(d.bytes) << "]";
}

template <class Decoder>
std::vector<Decoded> DecodeInRuns(std::string_view input, const std::vector<std::size_t>& cuts) {
    std::vector<Decoded> out;
    auto emit = [&out](char32_t cp, const unsigned char* bytes, int length) {
        out.push_back({cp, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))});
    };
    typename Decoder::State state{};
    std::size_t from = 0;
    auto run = [&](std::size_t to) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        while (from < to) {
            from += static_cast<std::size_t>(
                Decoder::DecodeRun(state, bytes + from, static_cast<int>(to - from), emit));
            if (from < to) {
                // DecodeRun stops only before an ASCII byte, with nothing under way.
                if (!Decoder::Idle(state) || bytes[from] >= 0x80) throw std::logic_error("DecodeRun stopped early");
                Decoder::Feed(state, bytes[from++], emit);
            }
        }
    };
    for (std::size_t cut : cuts) run(cut);
    run(input.size());
    Decoder::Finish(state, emit);
    if (!Decoder::Idle(state)) throw std::logic_error("not idle after Finish");
    return out;
}

template <class Decoder>
std::vector<Decoded> DecodeByFeed(std::string_view input) {
    std::vector<Decoded> out;
    auto emit = [&out](char32_t cp, const unsigned char* bytes, int length) {
        out.push_back({cp, std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length))});
    };
    typename Decoder::State state{};
    for (char c : input) Decoder::Feed(state, static_cast<unsigned char>(c), emit);
    Decoder::Finish(state, emit);
    return out;
}

// The code points alone.
inline std::u32string CodePoints(const std::vector<Decoded>& decoded) {
    std::u32string out;
    for (const Decoded& d : decoded) out += d.cp;
    return out;
}

// Checks that every way of feeding `input` gives `expected`: through Feed,
// in one run, cut once at every offset, and a byte at a time. Returns a
// description of the first difference, or "" when they agree.
template <class Decoder>
std::string SplitMismatch(std::string_view input, const std::vector<Decoded>& expected) {
    if (DecodeByFeed<Decoder>(input) != expected) return "Feed";
    if (DecodeInRuns<Decoder>(input, {}) != expected) return "one run";
    for (std::size_t cut = 1; cut < input.size(); ++cut)
        if (DecodeInRuns<Decoder>(input, {cut}) != expected) return "cut at " + std::to_string(cut);
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < input.size(); ++cut) everyByte.push_back(cut);
    if (DecodeInRuns<Decoder>(input, everyByte) != expected) return "a byte at a time";
    return "";
}

// The input as hex, for failure messages.
inline std::string Hex(std::string_view input) {
    std::string out;
    char cell[4];
    for (char c : input) {
        std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned char>(c));
        out += cell;
    }
    return out;
}

}  // namespace unicodeconv::testing
