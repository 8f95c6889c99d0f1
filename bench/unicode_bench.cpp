// How fast ConvertUnicode converts UTF-8, GBK, EUC-KR, EUC-JP and Big5
// pages, beside glibc iconv and ICU doing the same job: decode, then ASCII
// with a decimal character reference for everything above it. For iconv that is its decoding to
// UTF-32 and a plain loop writing the references; ICU converts to US-ASCII
// with its decimal XML escape callback.
//
// ConvertUnicode is compiled in with SetRuvBuf and PushRuvBuf sending into
// memory (testsupport/memory_output) and called in runs of 512 input bytes
// as the relay calls it, FinishUnicode at the end. It also writes the FONT
// element and tracks the markup, which the peers do not.
//
// The pages are generated as pack_bench's are (bench_pages.h). Prints MB/s
// of input for each converter and the summary's medians of the ratios; it
// reports and never fails.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_pages.h"
#include "packs/unicode/unicode_convert.h"
#include "testsupport/memory_output.h"

namespace {

constexpr int kSummaryRounds = 10;  // per run of the summary
constexpr int kSummaryRuns = 7;

struct Encoding {
    const char* name;
    const bench::Repertoire& repertoire;  // the characters that fill the page
    const char* icuName;
    const char* iconvName;
    UnicodeEncoding encoding;
};

const Encoding kEncodings[] = {
    {"UTF-8 (ja)", bench::kJapanese, "UTF-8", "UTF-8", UnicodeEncoding::Utf8},
    {"UTF-8 (zh)", bench::kSimplified, "UTF-8", "UTF-8", UnicodeEncoding::Utf8},
    {"GBK", bench::kGbk, "GBK", "GBK", UnicodeEncoding::Gb18030},
    {"EUC-KR", bench::kKorean, "EUC-KR", "EUC-KR", UnicodeEncoding::EucKr},
    {"EUC-JP", bench::kJapanese, "EUC-JP", "EUC-JP", UnicodeEncoding::EucJp},
    {"Big5", bench::kTraditional, "Big5", "BIG5", UnicodeEncoding::Big5},
};

const bench::GeneratedPage& Generated(const Encoding& encoding) {
    static std::map<std::string, bench::GeneratedPage> pages;
    auto found = pages.find(encoding.name);
    if (found == pages.end())
        found = pages.emplace(encoding.name, bench::GeneratePage(encoding.repertoire, encoding.icuName))
                    .first;
    return found->second;
}

const std::string& Page(const Encoding& encoding) { return Generated(encoding).bytes; }

class RuvConverter {
public:
    RuvConverter(const Encoding& encoding, const std::string& page) : encoding_(encoding.encoding), page_(page) {
        testsupport::SentOutput().sent.reserve(page.size() * 8);
    }
    bool ok() const { return true; }
    bool Run() {
        testsupport::SentOutput().sent.clear();
        RuvBuf out = RuvBufStart("Gothic", 6, 0);
        ResponseState response = ResponseStateStart(CONTENT_HTML);
        const auto* bytes = reinterpret_cast<const unsigned char*>(page_.data());
        for (std::size_t at = 0; at < page_.size(); at += bench::kRelayRun) {
            int n = static_cast<int>(std::min<std::size_t>(bench::kRelayRun, page_.size() - at));
            if (!ConvertUnicode(encoding_, -1, &response, &out, bytes + at, n)) return false;
        }
        if (!FinishUnicode(encoding_, -1, &response, &out)) return false;
        benchmark::DoNotOptimize(testsupport::SentOutput().sent.data());
        return true;
    }
    double OutputRatio() const {
        return static_cast<double>(testsupport::SentOutput().sent.size()) / static_cast<double>(page_.size());
    }

private:
    UnicodeEncoding encoding_;
    const std::string& page_;
};

class IconvConverter {
public:
    IconvConverter(const Encoding& encoding, const std::string& page)
        : page_(page), cd_(iconv_open("UTF-32LE", encoding.iconvName)), wide_(page.size()), target_(page.size() * 8, '\0') {}
    ~IconvConverter() {
        if (ok()) iconv_close(cd_);
    }
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    bool Run() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(page_.data());
        std::size_t inLeft = page_.size();
        char* wide = reinterpret_cast<char*>(wide_.data());
        std::size_t wideLeft = wide_.size() * sizeof(char32_t);
        if (iconv(cd_, &in, &inLeft, &wide, &wideLeft) == static_cast<std::size_t>(-1)) return false;
        const char32_t* end = reinterpret_cast<const char32_t*>(wide);
        char* out = target_.data();
        for (const char32_t* c = wide_.data(); c < end; ++c) {
            if (*c < 0x80) {
                *out++ = static_cast<char>(*c);
                continue;
            }
            char digits[8];
            int n = 0;
            for (char32_t v = *c; v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
            *out++ = '&';
            *out++ = '#';
            while (n > 0) *out++ = digits[--n];
            *out++ = ';';
        }
        benchmark::DoNotOptimize(target_.data());
        return true;
    }

private:
    const std::string& page_;
    iconv_t cd_;
    std::vector<char32_t> wide_;
    std::string target_;
};

using IcuConverter = bench::IcuEscaper;

template <class Converter>
void ConvertPage(benchmark::State& state, const Encoding* encoding) {
    bench::ConvertPage<RuvConverter, Converter>(state, *encoding, Page(*encoding));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        const std::string name = encoding.name;
        benchmark::RegisterBenchmark(("ruv/" + name).c_str(), ConvertPage<RuvConverter>, &encoding);
        benchmark::RegisterBenchmark(("iconv/" + name).c_str(), ConvertPage<IconvConverter>, &encoding);
        benchmark::RegisterBenchmark(("icu/" + name).c_str(), ConvertPage<IcuConverter>, &encoding);
    }
    const int rounds = bench::InitializeWithSummaryRounds(argc, argv, kSummaryRounds);
    if (!bench::DumpDirectory().empty()) {
        for (const Encoding& encoding : kEncodings) {
            RuvConverter converter(encoding, Page(encoding));
            if (!converter.Run()) return 1;
            bench::Dump(std::string("unicode-") + encoding.name + ".page", Page(encoding));
            bench::Dump(std::string("unicode-") + encoding.name + ".out", testsupport::SentOutput().sent);
        }
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (rounds <= 0) return 0;

    std::printf("\nMedians of %d runs, each the fastest of %d rounds in turns:\n", kSummaryRuns, rounds);
    std::printf("%-12s %9s %9s %9s %10s %9s %8s\n", "encoding", "ruv", "iconv", "ICU", "ruv/iconv", "ruv/ICU", "CJK");
    for (const Encoding& encoding : kEncodings) {
        const std::string& page = Page(encoding);
        std::vector<double> ruv, iconv, icu, toIconv, toIcu;
        for (int run = 0; run < kSummaryRuns; ++run) {
            RuvConverter ours(encoding, page);
            IconvConverter iconvPeer(encoding, page);
            IcuConverter icuPeer(encoding, page);
            const std::vector<double> rates = bench::RatesInTurns(page.size(), rounds, ours, iconvPeer, icuPeer);
            ruv.push_back(rates[0]);
            iconv.push_back(rates[1]);
            icu.push_back(rates[2]);
            toIconv.push_back(rates[1] > 0 ? rates[0] / rates[1] : 0.0);
            toIcu.push_back(rates[2] > 0 ? rates[0] / rates[2] : 0.0);
        }
        std::printf("%-12s %4.0f MB/s %4.0f MB/s %4.0f MB/s %10.2f %9.2f %7.0f%%\n", encoding.name,
                    bench::Median(ruv), bench::Median(iconv), bench::Median(icu), bench::Median(toIconv),
                    bench::Median(toIcu), 100.0 * Generated(encoding).multiByteShare);
    }
    std::printf("(MB/s of input; CJK: share of the page in characters above ASCII)\n");
    benchmark::Shutdown();
    return 0;
}
