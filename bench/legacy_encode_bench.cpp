// How fast the legacy-charset encoders write a UTF-8 page in Shift_JIS,
// EUC-JP, ISO-2022-JP, GBK, Big5 and EUC-KR, beside glibc iconv converting
// the same page from UTF-8 to the same charset (no //TRANSLIT; a character
// the charset lacks is written as "&#N;" and iconv goes on after it, as the
// encoders do). Both decode the UTF-8 and encode; nothing else is timed.
//
// The encoder is fed as the relay feeds a converter, in runs of 512 bytes,
// into the converters' output run over memory. Each page is 1 MB of UTF-8
// made as the converter benchmarks make theirs (bench_pages.h), from the
// repertoire of the charset's language. Prints MB/s of input and the
// summary's medians of the ratios; it reports and never fails.
//
// "page" is the whole path a page served in a charset form takes: the
// <meta> rewriting and the Unicode converter (markup tracking, URLs as
// %XX, scripts, the encoder), an HTML body in the relay's 512-byte runs.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "packs/unicode/legacy_encoder.h"
#include "packs/unicode/unicode_convert_impl.h"
#include "packs/unicode/utf8_decoder.h"
#include "ruv/engine/meta_charset.h"
#include "testsupport/memory_sink.h"

namespace {

using unicodeconv::LegacyCharset;

constexpr int kSummaryRounds = 10;  // per run of the summary
constexpr int kSummaryRuns = 7;
constexpr std::size_t kUtf8PageBytes = 1024 * 1024;

struct Encoding {
    const char* name;
    const bench::Repertoire& repertoire;
    const char* iconvName;
    LegacyCharset charset;
};

const Encoding kEncodings[] = {
    {"Shift_JIS", bench::kJapanese, "SHIFT_JIS", LegacyCharset::kShiftJis},
    {"EUC-JP", bench::kJapanese, "EUC-JP", LegacyCharset::kEucJp},
    {"ISO-2022-JP", bench::kJapanese, "ISO-2022-JP", LegacyCharset::kIso2022Jp},
    {"GBK", bench::kGbk, "GBK", LegacyCharset::kGbk},
    {"Big5", bench::kTraditional, "BIG5", LegacyCharset::kBig5},
    {"EUC-KR", bench::kKorean, "EUC-KR", LegacyCharset::kEucKorean},
};

// The UTF-8 page of a repertoire, made once.
const std::string& Page(const Encoding& encoding) {
    static std::map<const bench::Repertoire*, std::string> pages;
    auto found = pages.find(&encoding.repertoire);
    if (found == pages.end())
        found = pages.emplace(&encoding.repertoire, bench::GeneratePage(encoding.repertoire, "UTF-8", kUtf8PageBytes).bytes)
                    .first;
    return found->second;
}

struct StringSink {
    std::string* to;
    bool Append(const char* bytes, int n) {
        to->append(bytes, static_cast<std::size_t>(n));
        return true;
    }
};

class RuvEncoder {
public:
    RuvEncoder(const Encoding& encoding, const std::string& page) : charset_(encoding.charset), page_(page) {
        out_.reserve(page.size() * 2);
    }
    bool ok() const { return true; }
    bool Run() {
        out_.clear();
        StringSink sink{&out_};
        packframe::Output<StringSink> run(sink, room_);
        unicodeconv::LegacyEncoderState state{};
        const auto* bytes = reinterpret_cast<const unsigned char*>(page_.data());
        const bool done = unicodeconv::WithLegacyEncoder(charset_, run, state, [&](auto& encoder) {
            for (std::size_t at = 0; at < page_.size(); at += bench::kRelayRun) {
                const std::size_t n = std::min<std::size_t>(bench::kRelayRun, page_.size() - at);
                if (!encoder.PutUtf8({bytes + at, n})) return false;
            }
            return encoder.Finish();
        });
        benchmark::DoNotOptimize(out_.data());
        return done && run.Flush();
    }
    double OutputRatio() const { return static_cast<double>(out_.size()) / static_cast<double>(page_.size()); }
    const std::string& output() const { return out_; }

private:
    LegacyCharset charset_;
    const std::string& page_;
    std::string out_;
    char room_[packframe::Output<StringSink>::kRoomBytes];
};

class PageConverter {
public:
    PageConverter(const Encoding& encoding, const std::string& page) : charset_(encoding.charset), page_(page) {}
    bool ok() const { return true; }
    bool Run() {
        testsupport::MemorySink sink;
        sink.sent.reserve(page_.size() * 2);
        RuvBuf out = RuvBufStart("CEFONT", 6, 0);
        const ResponseState response = ResponseStateStart(CONTENT_HTML);
        BodyOutput output{{unicodeconv::OutputForm::Kind::kCharset, charset_}};
        MetaCharsetRewriter meta(unicodeconv::LegacyCharsetName(charset_));
        bool done = true;
        std::string scratch;
        for (std::size_t at = 0; at < page_.size() && done; at += bench::kRelayRun) {
            const std::string_view run = meta.Feed(std::string_view(page_).substr(at, bench::kRelayRun), scratch);
            done = unicodeconv::ConvertWith<unicodeconv::Utf8Decoder>(
                       sink, response, out, reinterpret_cast<const unsigned char*>(run.data()), static_cast<int>(run.size()),
                       false, {}, &output) == 1;
        }
        const std::string rest = meta.Finish();
        done = done && unicodeconv::ConvertWith<unicodeconv::Utf8Decoder>(
                           sink, response, out, reinterpret_cast<const unsigned char*>(rest.data()),
                           static_cast<int>(rest.size()), true, {}, &output) == 1;
        benchmark::DoNotOptimize(sink.sent.data());
        return done;
    }

private:
    LegacyCharset charset_;
    const std::string& page_;
};

class IconvEncoder {
public:
    IconvEncoder(const Encoding& encoding, const std::string& page)
        : page_(page), iconv_(encoding.iconvName, "UTF-8"), target_(page.size() * 4, '\0') {}
    bool ok() const { return iconv_.ok(); }
    bool Run() {
        iconv_t cd = iconv_.get();
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(page_.data());
        std::size_t inLeft = page_.size();
        char* out = target_.data();
        std::size_t outLeft = target_.size();
        while (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
            if (errno != EILSEQ) return false;
            // A character the charset lacks: its reference, then on.
            char32_t cp = 0;
            const int n = unicodeconv::Utf8Decoder::Whole(reinterpret_cast<const unsigned char*>(in),
                                                          reinterpret_cast<const unsigned char*>(in + inLeft), cp);
            if (n == 0 || outLeft < 16) return false;
            const int written = std::snprintf(out, outLeft, "&#%u;", static_cast<unsigned>(cp));
            out += written;
            outLeft -= static_cast<std::size_t>(written);
            in += n;
            inLeft -= static_cast<std::size_t>(n);
        }
        if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
        benchmark::DoNotOptimize(target_.data());
        return true;
    }

private:
    const std::string& page_;
    bench::IconvHandle iconv_;
    std::string target_;
};

template <class Converter>
void EncodePage(benchmark::State& state, const Encoding* encoding) {
    bench::ConvertPage<RuvEncoder, Converter>(state, *encoding, Page(*encoding));
}

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        const std::string name = encoding.name;
        benchmark::RegisterBenchmark(("ruv/" + name).c_str(), EncodePage<RuvEncoder>, &encoding);
        benchmark::RegisterBenchmark(("iconv/" + name).c_str(), EncodePage<IconvEncoder>, &encoding);
        benchmark::RegisterBenchmark(("page/" + name).c_str(), EncodePage<PageConverter>, &encoding);
    }
    const int rounds = bench::InitializeWithSummaryRounds(argc, argv, kSummaryRounds);
    if (!bench::DumpDirectory().empty()) {
        for (const Encoding& encoding : kEncodings) {
            RuvEncoder encoder(encoding, Page(encoding));
            if (!encoder.Run()) return 1;
            bench::Dump(std::string("legacy-") + encoding.name + ".page", Page(encoding));
            bench::Dump(std::string("legacy-") + encoding.name + ".out", encoder.output());
        }
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (rounds <= 0) return 0;

    std::printf("\nMedians of %d runs, each the fastest of %d rounds in turns (UTF-8 pages of %zu bytes):\n",
                kSummaryRuns, rounds, Page(kEncodings[0]).size());
    std::printf("%-12s %9s %9s %9s %10s %11s\n", "charset", "ruv", "page", "iconv", "ruv/iconv", "page/iconv");
    for (const Encoding& encoding : kEncodings) {
        const std::string& page = Page(encoding);
        std::vector<double> ruv, whole, iconv, ratio, wholeRatio;
        for (int run = 0; run < kSummaryRuns; ++run) {
            RuvEncoder ours(encoding, page);
            PageConverter path(encoding, page);
            IconvEncoder peer(encoding, page);
            const std::vector<double> rates = bench::RatesInTurns(page.size(), rounds, ours, path, peer);
            ruv.push_back(rates[0]);
            whole.push_back(rates[1]);
            iconv.push_back(rates[2]);
            ratio.push_back(rates[2] > 0 ? rates[0] / rates[2] : 0.0);
            wholeRatio.push_back(rates[2] > 0 ? rates[1] / rates[2] : 0.0);
        }
        std::printf("%-12s %4.0f MB/s %4.0f MB/s %4.0f MB/s %10.2f %11.2f\n", encoding.name, bench::Median(ruv),
                    bench::Median(whole), bench::Median(iconv), bench::Median(ratio), bench::Median(wholeRatio));
    }
    std::printf("(MB/s of UTF-8 input)\n");
    benchmark::Shutdown();
    return 0;
}
