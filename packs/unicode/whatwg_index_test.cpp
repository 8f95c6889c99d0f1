// The decoders against the WHATWG index files they follow, read here from
// tools/whatwg/ at run time: every pointer of an index, made into the bytes
// the standard's decoder turns into that pointer, decodes to exactly the
// index's code point, fed whole and split at every offset; and every
// pointer the index leaves out decodes to an error. So a compiled table
// that no longer matches its index file fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/decoder_testing.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/iso2022jp_decoder.h"
#include "packs/unicode/shiftjis_decoder.h"

namespace unicodeconv {
namespace {

using testing::Decoded;
using testing::DecodeInRuns;
using testing::SplitMismatch;

using Index = std::map<long, char32_t>;

Index ReadIndex(const std::string& name) {
    std::ifstream in(std::string(RUV_SOURCE_DIR) + "/tools/whatwg/" + name);
    Index index;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        long pointer = 0;
        std::string codePoint;
        fields >> pointer >> codePoint;
        index[pointer] = static_cast<char32_t>(std::stoul(codePoint, nullptr, 16));
    }
    return index;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += static_cast<char>(b);
    return out;
}

// Every pointer 0..pointers-1: those in `index` decode to their code point
// with `bytesOf` as the bytes, the rest to an error first.
template <class Decoder>
void CheckIndex(const Index& index, long pointers, const std::function<std::string(long)>& bytesOf,
                const std::function<bool(long)>& special = [](long) { return false; }) {
    ASSERT_FALSE(index.empty());
    ASSERT_LT(index.rbegin()->first, pointers);
    int failures = 0;
    for (long pointer = 0; pointer < pointers && failures < 10; ++pointer) {
        if (special(pointer)) continue;
        const std::string bytes = bytesOf(pointer);
        const auto found = index.find(pointer);
        if (found == index.end()) {
            const std::vector<Decoded> got = DecodeInRuns<Decoder>(bytes, {});
            if (got.empty() || got[0].cp != kReplacement) {
                ADD_FAILURE() << "pointer " << pointer << " is in no index but decodes [" << testing::Hex(bytes) << "]";
                ++failures;
            }
            continue;
        }
        const std::string mismatch = SplitMismatch<Decoder>(bytes, {{found->second, bytes}});
        if (!mismatch.empty()) {
            ADD_FAILURE() << "pointer " << pointer << " [" << testing::Hex(bytes) << "]: " << mismatch;
            ++failures;
        }
    }
}

TEST(WhatwgIndex, Gb18030TwoByteCodes) {
    CheckIndex<Gb18030Decoder>(ReadIndex("index-gb18030.txt"), 126 * 190, [](long p) {
        const long trail = p % 190;
        return Bytes({static_cast<int>(p / 190 + 0x81), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x41))});
    });
}

// The ranges index gives the first pointer of each run; the standard's
// "index gb18030 ranges code point" gives the rest.
TEST(WhatwgIndex, Gb18030FourByteCodes) {
    const Index ranges = ReadIndex("index-gb18030-ranges.txt");
    ASSERT_EQ(ranges.rbegin()->first, 189000);
    auto bytesOf = [](long p) {
        return Bytes({static_cast<int>(p / 12600 + 0x81), static_cast<int>(p / 1260 % 10 + 0x30),
                      static_cast<int>(p / 10 % 126 + 0x81), static_cast<int>(p % 10 + 0x30)});
    };
    Index every;
    for (long p = 0; p < 39420; ++p) {
        const auto last = std::prev(ranges.upper_bound(p));
        every[p] = p == 7457 ? 0xE7C7 : static_cast<char32_t>(last->second + (p - last->first));
    }
    for (long p : {189000L, 189001L, 189000L + 0x10000, 1237575L}) every[p] = static_cast<char32_t>(0x10000 + p - 189000);
    for (const auto& [pointer, codePoint] : every) {
        const std::string bytes = bytesOf(pointer);
        ASSERT_EQ(SplitMismatch<Gb18030Decoder>(bytes, {{codePoint, bytes}}), "") << pointer;
    }
    for (long p : {39420L, 188999L, 1237576L}) {
        const std::vector<Decoded> error = {{kReplacement, bytesOf(p)}};
        EXPECT_EQ(DecodeInRuns<Gb18030Decoder>(bytesOf(p), {}), error) << p;
    }
}

TEST(WhatwgIndex, EucKr) {
    CheckIndex<EucKrDecoder>(ReadIndex("index-euc-kr.txt"), 126 * 190, [](long p) {
        return Bytes({static_cast<int>(p / 190 + 0x81), static_cast<int>(p % 190 + 0x41)});
    });
}

TEST(WhatwgIndex, EucJpJisX0208) {
    Index jis0208 = ReadIndex("index-jis0208.txt");
    std::erase_if(jis0208, [](const auto& entry) { return entry.first >= 94 * 94; });  // Shift_JIS alone reaches those
    CheckIndex<EucJpDecoder>(jis0208, 94 * 94, [](long p) {
        return Bytes({static_cast<int>(p / 94 + 0xA1), static_cast<int>(p % 94 + 0xA1)});
    });
}

TEST(WhatwgIndex, EucJpJisX0212) {
    CheckIndex<EucJpDecoder>(ReadIndex("index-jis0212.txt"), 94 * 94, [](long p) {
        return Bytes({0x8F, static_cast<int>(p / 94 + 0xA1), static_cast<int>(p % 94 + 0xA1)});
    });
}

TEST(WhatwgIndex, EucJpHalfWidthKatakana) {
    for (int byte = 0xA1; byte <= 0xDF; ++byte) {
        const std::string bytes = Bytes({0x8E, byte});
        ASSERT_EQ(SplitMismatch<EucJpDecoder>(bytes, {{static_cast<char32_t>(0xFF61 + byte - 0xA1), bytes}}), "");
    }
}

// Every pointer of leads 0x81..0x9F and 0xE0..0xFC: the whole jis0208
// index, the user-defined area between, and nothing past the index.
TEST(WhatwgIndex, ShiftJis) {
    Index jis0208 = ReadIndex("index-jis0208.txt");
    for (long p = 8836; p <= 10715; ++p) jis0208[p] = static_cast<char32_t>(0xE000 - 8836 + p);
    CheckIndex<ShiftJisDecoder>(jis0208, 60 * 188, [](long p) {
        const long lead = p / 188, trail = p % 188;
        return Bytes({static_cast<int>(lead + (lead < 0x1F ? 0x81 : 0xC1)), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x41))});
    });
    for (int byte = 0xA1; byte <= 0xDF; ++byte) {
        const std::string bytes = Bytes({byte});
        ASSERT_EQ(SplitMismatch<ShiftJisDecoder>(bytes, {{static_cast<char32_t>(0xFF61 + byte - 0xA1), bytes}}), "");
    }
}

// The 94 rows of jis0208 after ESC $ B, each split anywhere alike.
TEST(WhatwgIndex, Iso2022JpJisX0208) {
    Index jis0208 = ReadIndex("index-jis0208.txt");
    std::erase_if(jis0208, [](const auto& entry) { return entry.first >= 94 * 94; });
    int failures = 0;
    for (long p = 0; p < 94 * 94 && failures < 10; ++p) {
        const std::string code = Bytes({static_cast<int>(p / 94 + 0x21), static_cast<int>(p % 94 + 0x21)});
        const auto found = jis0208.find(p);
        const std::vector<Decoded> got = DecodeInRuns<Iso2022JpDecoder>("\x1B$B" + code + "\x1B(B", {});
        const char32_t want = found == jis0208.end() ? kReplacement : found->second;
        if (got.size() != 1 || got[0].cp != want) {
            ADD_FAILURE() << "pointer " << p;
            ++failures;
        }
    }
}

TEST(WhatwgIndex, Big5) {
    auto bytesOf = [](long p) {
        const long trail = p % 157;
        return Bytes({static_cast<int>(p / 157 + 0x81), static_cast<int>(trail + (trail < 0x3F ? 0x40 : 0x62))});
    };
    const std::map<long, std::u32string> pairs = {
        {1133, U"\u00CA\u0304"}, {1135, U"\u00CA\u030C"}, {1164, U"\u00EA\u0304"}, {1166, U"\u00EA\u030C"}};
    CheckIndex<Big5Decoder>(ReadIndex("index-big5.txt"), 126 * 157, bytesOf,
                            [&](long p) { return pairs.contains(p); });
    // The letter takes the code's bytes, the mark none.
    for (const auto& [pointer, text] : pairs) {
        const std::string bytes = bytesOf(pointer);
        EXPECT_EQ(SplitMismatch<Big5Decoder>(bytes, {{text[0], bytes}, {text[1], ""}}), "") << pointer;
    }
}

}  // namespace
}  // namespace unicodeconv
