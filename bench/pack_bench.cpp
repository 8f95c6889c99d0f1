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
// The pages are generated: the CJK characters of the test fixtures in runs
// of random length between tags, links and ASCII words, about half of the
// bytes double-byte text, encoded with ICU. Prints MB/s of input for each
// converter and the pack's ratio to each peer; exits 1 when a pack is
// slower than a peer on some encoding. Each runs seven times; the summary
// compares the best rates.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/frame/ruvbuf_sink.h"
#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/memory_output.h"

namespace {

constexpr std::size_t kPageBytes = 256 * 1024;
constexpr int kRelayRun = 512;

using PackConvert = int (*)(packframe::RuvBufSink&, const ResponseState&, RuvBuf&, const unsigned char*, int);

struct Encoding {
    const char* name;
    const char* fixture;  // UTF-8 original whose CJK characters fill the page
    const char* icuName;
    const char* iconvName;
    PackConvert convert;
};

const Encoding kEncodings[] = {
    {"Shift_JIS", "ja.utf8.html", "Shift_JIS", "SHIFT_JIS", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"EUC-JP", "ja.utf8.html", "EUC-JP", "EUC-JP", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"ISO-2022-JP", "ja.utf8.html", "ISO-2022-JP", "ISO-2022-JP", &packframe::ConvertRun<ruvjpn::Pack, packframe::RuvBufSink>},
    {"GB2312", "zh_cn.utf8.html", "GB2312", "GB2312", &packframe::ConvertRun<ruvgb::Pack, packframe::RuvBufSink>},
    {"Big5", "zh_tw.utf8.html", "Big5", "BIG5", &packframe::ConvertRun<ruvbig5::Pack, packframe::RuvBufSink>},
};

std::string ReadWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
    std::fclose(file);
    return data;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string wide(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) throw std::runtime_error("bad UTF-8 fixture");
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

struct GeneratedPage {
    std::string bytes;
    double doubleByteShare = 0;  // bytes that belong to double-byte characters
};

// A page of kPageBytes or a little more: paragraphs of CJK runs, ASCII
// words, links and inline tags, encoded in `icuName`.
GeneratedPage GeneratePage(const Encoding& encoding) {
    std::u16string fixture = FromUtf8(ReadWhole(std::string(RUV_SOURCE_DIR) + "/packs/testdata/" + encoding.fixture));
    std::set<char16_t> pool(fixture.begin(), fixture.end());
    std::vector<char16_t> cjk;
    for (char16_t c : pool)
        if (c >= 0x3000) cjk.push_back(c);

    const char* words[] = {"Ruv", "HTTP/1.0", "2024", "PDA", "Windows CE", "128 KB", "OK", "ID", "e-mail", "WWW"};
    const char* tags[] = {"<B>", "</B>", "<BR>", "<I>", "</I>", "<FONT COLOR=\"#C00000\">", "</FONT>"};
    std::mt19937 random(4711);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto ascii = [](std::u16string& out, const char* text) {
        for (; *text != 0; ++text) out += static_cast<char16_t>(*text);
    };

    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.icuName, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("no ICU converter ") + encoding.icuName);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);

    std::string page;
    std::size_t doubleBytes = 0;
    int paragraph = 0;
    while (page.size() < kPageBytes) {
        std::u16string text;
        ascii(text, "<P CLASS=\"body\">");
        for (int piece = 0; piece < 12; ++piece) {
            for (std::size_t n = 4 + pick(24); n > 0; --n) text += cjk[pick(cjk.size())];
            switch (pick(4)) {
            case 0:
                ascii(text, " ");
                ascii(text, words[pick(std::size(words))]);
                ascii(text, " ");
                break;
            case 1:
                ascii(text, tags[pick(std::size(tags))]);
                break;
            case 2: {
                char link[96];
                std::snprintf(link, sizeof link, "<A HREF=\"http://www.example.com/news/%d.html\">", paragraph * 12 + piece);
                ascii(text, link);
                for (std::size_t n = 2 + pick(6); n > 0; --n) text += cjk[pick(cjk.size())];
                ascii(text, "</A>");
                break;
            }
            default:
                ascii(text, words[pick(std::size(words))]);
                break;
            }
        }
        ascii(text, "</P>\r\n");
        std::string encoded(text.size() * 8 + 16, '\0');
        error = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(converter, encoded.data(), static_cast<int32_t>(encoded.size()),
                                    reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                    &error);
        if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot encode in ") + encoding.icuName);
        page.append(encoded.data(), static_cast<std::size_t>(n));
        for (char16_t c : text) doubleBytes += c >= 0x3000 ? 2 : 0;
        ++paragraph;
    }
    ucnv_close(converter);
    GeneratedPage generated;
    generated.bytes = "<HTML><BODY>\r\n" + page + "</BODY></HTML>\r\n";
    generated.doubleByteShare = static_cast<double>(doubleBytes) / static_cast<double>(generated.bytes.size());
    return generated;
}

const GeneratedPage& Generated(const Encoding& encoding) {
    static std::map<std::string, GeneratedPage> pages;
    auto found = pages.find(encoding.name);
    if (found == pages.end()) found = pages.emplace(encoding.name, GeneratePage(encoding)).first;
    return found->second;
}

const std::string& Page(const Encoding& encoding) { return Generated(encoding).bytes; }

void PackConvertPage(benchmark::State& state, const Encoding* encoding) {
    const std::string& page = Page(*encoding);
    testsupport::MemoryOutput& output = testsupport::SentOutput();
    output.sent.reserve(page.size() * 8);
    static const char face[] = "CEFONT";
    ResponseState response{};
    response.mode = CONTENT_HTML;
    for (auto _ : state) {
        output.sent.clear();
        RuvBuf out{};
        out.decodeState = 1;
        out.fontState = 1;
        out.fontName = face;
        out.fontNameLength = 6;
        packframe::RuvBufSink sink{-1, &out};
        const auto* bytes = reinterpret_cast<const unsigned char*>(page.data());
        for (std::size_t at = 0; at < page.size(); at += kRelayRun) {
            int n = static_cast<int>(std::min<std::size_t>(kRelayRun, page.size() - at));
            if (!encoding->convert(sink, response, out, bytes + at, n)) state.SkipWithError("HtmlConvert failed");
        }
        benchmark::DoNotOptimize(output.sent.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["out/in"] = static_cast<double>(output.sent.size()) / static_cast<double>(page.size());
}

void IconvConvertPage(benchmark::State& state, const Encoding* encoding) {
    const std::string& page = Page(*encoding);
    iconv_t cd = iconv_open("UTF-8", encoding->iconvName);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("no iconv converter");
        return;
    }
    std::string target(page.size() * 4, '\0');
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(page.data());
        std::size_t inLeft = page.size();
        char* out = target.data();
        std::size_t outLeft = target.size();
        if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) state.SkipWithError("iconv failed");
        benchmark::DoNotOptimize(target.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

void IcuConvertPage(benchmark::State& state, const Encoding* encoding) {
    const std::string& page = Page(*encoding);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* source = ucnv_open(encoding->icuName, &error);
    UConverter* ascii = ucnv_open("US-ASCII", &error);
    ucnv_setFromUCallBack(ascii, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &error);
    if (U_FAILURE(error)) {
        state.SkipWithError("no ICU converter");
        return;
    }
    std::string target(page.size() * 8, '\0');
    UChar pivot[1024];
    for (auto _ : state) {
        const char* in = page.data();
        char* out = target.data();
        UChar* pivotSource = pivot;
        UChar* pivotTarget = pivot;
        error = U_ZERO_ERROR;
        ucnv_convertEx(ascii, source, &out, target.data() + target.size(), &in, page.data() + page.size(), pivot,
                       &pivotSource, &pivotTarget, pivot + std::size(pivot), true, true, &error);
        if (U_FAILURE(error)) state.SkipWithError("ICU conversion failed");
        benchmark::DoNotOptimize(target.data());
    }
    ucnv_close(ascii);
    ucnv_close(source);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}

// Keeps each benchmark's best input rate for the summary: the machines this
// runs on are shared, and other work only ever slows a run down, so the
// fastest of the repetitions is the one that measures the converter.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "best") continue;
            rates[run.run_name.function_name] = rate->second;
        }
    }
    std::map<std::string, double> rates;
};

double Best(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        using Run = void (*)(benchmark::State&, const Encoding*);
        const std::pair<const char*, Run> converters[] = {
            {"pack/", PackConvertPage}, {"iconv/", IconvConvertPage}, {"icu/", IcuConvertPage}};
        for (auto [who, run] : converters)
            benchmark::RegisterBenchmark((who + std::string(encoding.name)).c_str(), run, &encoding)
                ->Repetitions(7)
                ->ComputeStatistics("best", Best)
                ->DisplayAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bool packsAhead = true;
    std::printf("\n%-12s %9s %9s %9s %11s %9s %8s\n", "encoding", "pack", "iconv", "ICU", "pack/iconv", "pack/ICU",
                "2-byte");
    for (const Encoding& encoding : kEncodings) {
        auto rate = [&](const char* who) {
            auto found = reporter.rates.find(std::string(who) + "/" + encoding.name);
            return found == reporter.rates.end() ? 0.0 : found->second / 1e6;
        };
        double pack = rate("pack"), iconvRate = rate("iconv"), icu = rate("icu");
        if (pack == 0.0) continue;  // filtered out
        double toIconv = iconvRate > 0 ? pack / iconvRate : 0.0;
        double toIcu = icu > 0 ? pack / icu : 0.0;
        if ((iconvRate > 0 && toIconv < 1.0) || (icu > 0 && toIcu < 1.0)) packsAhead = false;
        std::printf("%-12s %6.0f MB/s %6.0f MB/s %6.0f MB/s %10.2f %9.2f %7.0f%%\n", encoding.name, pack, iconvRate, icu,
                    toIconv, toIcu, 100.0 * Generated(encoding).doubleByteShare);
    }
    std::printf("(MB/s of input; 2-byte: share of the page in double-byte characters%s)\n",
                packsAhead ? "" : "; a pack is SLOWER than a peer");
    benchmark::Shutdown();
    return packsAhead ? 0 : 1;
}
