// The engine's bounds as the README states them, each written here as the
// number it documents, so that a changed constant shows up as a red test
// instead of a silently wrong README: at most 64 MB decoded from one
// answer, 16 KB decoded at a time, a 64 KB request header, the 1024 bytes
// the meta prescan looks at, a year of HSTS, 4,096 TLS origins and HSTS
// hosts, 4,096 Secure-cookie domains with 64 names each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ruv/engine/body_decoding.h"
#include "ruv/engine/charset.h"
#include "ruv/engine/request_header.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/tls_origins.h"
#include "testsupport/compress.h"

namespace {

constexpr std::size_t kMB = 1024 * 1024;

struct Decoded {
    std::size_t bytes = 0;
    std::size_t largestPiece = 0;
    ContentDecoder::State end = ContentDecoder::State::More;
};

Decoded DecodeGzip(const std::string& body) {
    Decoded out;
    auto decoder = ContentDecoder::For("gzip");
    auto sink = [&out](std::string_view piece) {
        out.bytes += piece.size();
        out.largestPiece = std::max(out.largestPiece, piece.size());
        return true;
    };
    out.end = decoder->Feed(body, sink);
    if (out.end == ContentDecoder::State::More) out.end = decoder->Finish();
    return out;
}

// A gzip bomb just at the bound decodes whole; one byte more is cut at the
// bound. Both come out 16 KB at a time.
TEST(DocumentedBounds, AnAnswerDecodesToAtMost64MBIn16KBSteps) {
    for (const std::size_t size : {64 * kMB - 1, 64 * kMB, 64 * kMB + 1}) {
        SCOPED_TRACE(size);
        const Decoded d = DecodeGzip(testsupport::Compress(testsupport::Compression::Gzip, std::string(size, 'a')));
        EXPECT_EQ(d.bytes, std::min(size, 64 * kMB));
        EXPECT_EQ(d.end, size <= 64 * kMB ? ContentDecoder::State::Done : ContentDecoder::State::TooLarge);
        EXPECT_EQ(d.largestPiece, 16u * 1024);
    }
}

// The empty line included: a header that ends at 64 KB is whole, one a
// byte longer is too large.
TEST(DocumentedBounds, ARequestHeaderHasAtMost64KB) {
    for (const std::size_t size : {64 * 1024 - 1, 64 * 1024, 64 * 1024 + 1}) {
        SCOPED_TRACE(size);
        const std::string end = "\r\n\r\n";
        std::string header = "X: ";  // built in steps: "literal" + std::string trips a false -Wrestrict of g++ 12
        header.append(size - 3 - end.size(), 'x');
        header += end;
        ASSERT_EQ(header.size(), size);
        RequestHeaderReader reader;
        EXPECT_EQ(reader.Take(header).state,
                  size <= 64 * 1024 ? RequestHeaderReader::State::Complete : RequestHeaderReader::State::TooLarge);
    }
}

// The first 1024 bytes decide: a <meta> that ends in them is read, one a
// byte later is not; non-ASCII UTF-8 that starts in them is sniffed, one
// that starts right after them is not.
TEST(DocumentedBounds, PrescanAndUtf8SniffLookAt1024Bytes) {
    const std::string meta = "<meta charset=euc-kr>";
    for (const std::size_t end : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}}) {
        SCOPED_TRACE(end);
        const std::string page = std::string(end - meta.size(), ' ') + meta + std::string(2000, ' ');
        EXPECT_EQ(charset::Choose(page, true, true, std::nullopt).converter,
                  end <= 1024 ? charset::Converter::EucKr : charset::Converter::ActivePack);
    }
    const std::string utf8 = "\xe6\x97\xa5";
    for (const std::size_t start : {std::size_t{1021}, std::size_t{1023}, std::size_t{1024}}) {
        SCOPED_TRACE(start);
        const std::string page = std::string(start, ' ') + utf8 + std::string(2000, ' ');
        EXPECT_EQ(charset::Choose(page, true, true, std::nullopt).converter,
                  start < 1024 ? charset::Converter::Utf8 : charset::Converter::ActivePack);
    }
}

struct Clock {
    std::int64_t now = 1'700'000'000;
    TlsOrigins::Clock clock() {
        return [this] { return now; };
    }
};

std::string Host(std::size_t n) {
    std::string host = "h";
    host += std::to_string(n);
    host += ".example";
    return host;
}

TEST(DocumentedBounds, HstsLastsAtMostAYear) {
    constexpr std::int64_t kYear = 365LL * 24 * 3600;
    Clock time;
    TlsOrigins origins(TlsOrigins::kRoom, time.clock());
    std::string maxAge = "max-age=";
    maxAge += std::to_string(10 * kYear);
    origins.LearnHsts("site.example", maxAge);
    time.now += kYear - 1;
    EXPECT_TRUE(origins.Knows({"site.example", 80}));
    time.now += 1;
    EXPECT_FALSE(origins.Knows({"site.example", 80}));
}

TEST(DocumentedBounds, TlsOriginsAndHstsHostsKeep4096Each) {
    Clock time;
    TlsOrigins origins(TlsOrigins::kRoom, time.clock());
    for (std::size_t i = 0; i <= 4096; ++i) origins.Remember({Host(i), 8443});
    EXPECT_FALSE(origins.Knows({Host(0), 8443})) << "the oldest of 4,097 gives way";
    EXPECT_TRUE(origins.Knows({Host(1), 8443}));

    for (std::size_t i = 0; i < 4096; ++i) origins.LearnHsts(Host(i), "max-age=600");
    EXPECT_EQ(origins.HstsSize(), 4096u);
    origins.LearnHsts("late.example", "max-age=600");
    EXPECT_EQ(origins.HstsSize(), 4096u);
    EXPECT_FALSE(origins.Knows({"late.example", 80}));
}

TEST(DocumentedBounds, SecureCookies4096DomainsOf64Names) {
    SecureCookies cookies;
    for (std::size_t i = 0; i < 64; ++i) ASSERT_TRUE(cookies.Remember("site.example", std::to_string(i)));
    EXPECT_FALSE(cookies.Remember("site.example", "64"));
    for (std::size_t i = 1; i < 4096; ++i) ASSERT_TRUE(cookies.Remember(Host(i), "x")) << i;
    EXPECT_FALSE(cookies.Remember("late.example", "x"));
}

}  // namespace
