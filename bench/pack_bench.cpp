// How fast HtmlConvert converts, beside two converters that do comparable
// work on the same bytes: glibc iconv decoding to UTF-8, and ICU converting
// to US-ASCII with decimal XML escapes for everything else (the nearest
// thing to what a pack writes).
//
// The packs run the code their libraries run: the frame over each pack's
// own steps, appending through SetRuvBuf and PushRuvBuf in runs of 512
// input bytes, as the relay calls them. Here those two functions keep
// libruv's buffering but send into memory (testsupport/memory_output), so
// neither a socket nor the 50 ms send pause is measured.
//
// The pages are generated (bench_pages.h): characters of each encoding's
// whole double-byte repertoire in runs of random length between tags, links
// and ASCII words, about half of the bytes double-byte text, encoded with ICU. Prints MB/s of input for each
// converter and the pack's ratio to each peer. The summary's ratios are
// medians over several runs of the three converters taking turns on each
// page; it reports and never fails, since on a shared machine a peer can
// come out ahead for reasons that have nothing to do with the packs.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench_pages.h"
#include "packs/frame/html_convert.h"
#include "packs/frame/ruvbuf_sink.h"
#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/memory_output.h"

namespace {

using bench::kRelayRun;
constexpr int kSummaryRounds = 10;  // per run of the summary
constexpr int kSummaryRuns = 7;

using PackConvert = int (*)(packframe::RuvBufSink&, const ResponseState&, RuvBuf&, const unsigned char*, int);

struct Encoding {
    const char* name;
    const bench::Repertoire& repertoire;  // the characters that fill the page
    const char* icuName;
    const char* iconvName;
    PackConvert convert;
};

const Encoding kEncodings[] = {
    {"Shift_JIS", bench::kJapanese, "Shift_JIS", "SHIFT_JIS", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"EUC-JP", bench::kJapanese, "EUC-JP", "EUC-JP", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"ISO-2022-JP", bench::kJapanese, "ISO-2022-JP", "ISO-2022-JP", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"GB2312", bench::kSimplified, "GB2312", "GB2312", &packframe::ConvertRun<ruvgb::Pack, packframe::RuvBufSink>},
    {"Big5", bench::kTraditional, "Big5", "BIG5", &packframe::ConvertRun<ruvbig5::Pack, packframe::RuvBufSink>},
};

const bench::GeneratedPage& Generated(const Encoding& encoding) {
    static std::map<std::string, bench::GeneratedPage> pages;
    auto found = pages.find(encoding.name);
    if (found == pages.end())
        found = pages.emplace(encoding.name, bench::GeneratePage(encoding.repertoire, encoding.icuName)).first;
    return found->second;
}

const std::string& Page(const Encoding& encoding) { return Generated(encoding).bytes; }

// Each converter converts the whole page per Run(), into memory it keeps.
class PackConverter {
public:
    PackConverter(const Encoding& encoding, const std::string& page) : encoding_(encoding), page_(page) {
        testsupport::SentOutput().sent.reserve(page.size() * 8);
        response_.mode = CONTENT_HTML;
    }
    bool ok() const { return true; }
    // The relay hands HtmlConvert at most 512 bytes at a time.
    bool Run() {
        testsupport::SentOutput().sent.clear();
        RuvBuf out = RuvBufStart("Gothic", 6, 0);
        packframe::RuvBufSink sink{-1, &out};
        const auto* bytes = reinterpret_cast<const unsigned char*>(page_.data());
        for (std::size_t at = 0; at < page_.size(); at += kRelayRun) {
            int n = static_cast<int>(std::min<std::size_t>(kRelayRun, page_.size() - at));
            if (!encoding_.convert(sink, response_, out, bytes + at, n)) return false;
        }
        benchmark::DoNotOptimize(testsupport::SentOutput().sent.data());
        return true;
    }
    double OutputRatio() const {
        return static_cast<double>(testsupport::SentOutput().sent.size()) / static_cast<double>(page_.size());
    }

private:
    const Encoding& encoding_;
    const std::string& page_;
    ResponseState response_{};
};

class IconvConverter {
public:
    IconvConverter(const Encoding& encoding, const std::string& page)
        : page_(page), cd_(iconv_open("UTF-8", encoding.iconvName)), target_(page.size() * 4, '\0') {}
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
        char* out = target_.data();
        std::size_t outLeft = target_.size();
        bool converted = iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
        benchmark::DoNotOptimize(target_.data());
        return converted;
    }

private:
    const std::string& page_;
    iconv_t cd_;
    std::string target_;
};

using IcuConverter = bench::IcuEscaper;

template <class Converter>
void ConvertPage(benchmark::State& state, const Encoding* encoding) {
    bench::ConvertPage<PackConverter, Converter>(state, *encoding, Page(*encoding));
}

struct Rates {
    double pack = 0, iconv = 0, icu = 0;
};

Rates MeasureInTurns(const Encoding& encoding, int rounds) {
    const std::string& page = Page(encoding);
    PackConverter pack(encoding, page);
    IconvConverter iconv(encoding, page);
    IcuConverter icu(encoding, page);
    const std::vector<double> rates = bench::RatesInTurns(page.size(), rounds, pack, iconv, icu);
    return {rates[0], rates[1], rates[2]};
}

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        benchmark::RegisterBenchmark(("pack/" + std::string(encoding.name)).c_str(), ConvertPage<PackConverter>, &encoding);
        benchmark::RegisterBenchmark(("iconv/" + std::string(encoding.name)).c_str(), ConvertPage<IconvConverter>, &encoding);
        benchmark::RegisterBenchmark(("icu/" + std::string(encoding.name)).c_str(), ConvertPage<IcuConverter>, &encoding);
    }
    const int rounds = bench::InitializeWithSummaryRounds(argc, argv, kSummaryRounds);
    if (!bench::DumpDirectory().empty()) {
        for (const Encoding& encoding : kEncodings) {
            PackConverter converter(encoding, Page(encoding));
            if (!converter.Run()) return 1;
            bench::Dump(std::string("pack-") + encoding.name + ".page", Page(encoding));
            bench::Dump(std::string("pack-") + encoding.name + ".out", testsupport::SentOutput().sent);
        }
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (rounds <= 0) return 0;

    // Each run: the converters in turns, fastest round each; then the
    // median of the runs' ratios, and of their rates.
    std::printf("\nMedians of %d runs, each the fastest of %d rounds in turns:\n", kSummaryRuns, rounds);
    std::printf("%-12s %9s %9s %9s %11s %9s %8s\n", "encoding", "pack", "iconv", "ICU", "pack/iconv", "pack/ICU",
                "2-byte");
    for (const Encoding& encoding : kEncodings) {
        std::vector<double> pack, iconv, icu, toIconv, toIcu;
        for (int run = 0; run < kSummaryRuns; ++run) {
            Rates rates = MeasureInTurns(encoding, rounds);
            pack.push_back(rates.pack);
            iconv.push_back(rates.iconv);
            icu.push_back(rates.icu);
            toIconv.push_back(rates.iconv > 0 ? rates.pack / rates.iconv : 0.0);
            toIcu.push_back(rates.icu > 0 ? rates.pack / rates.icu : 0.0);
        }
        std::printf("%-12s %4.0f MB/s %4.0f MB/s %4.0f MB/s %10.2f %9.2f %7.0f%%\n", encoding.name, bench::Median(pack),
                    bench::Median(iconv), bench::Median(icu), bench::Median(toIconv), bench::Median(toIcu),
                    100.0 * Generated(encoding).multiByteShare);
    }
    std::printf("(MB/s of input; 2-byte: share of the page in double-byte characters)\n");
    benchmark::Shutdown();
    return 0;
}
