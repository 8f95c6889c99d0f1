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
// converter and the pack's ratio to each peer. The summary's ratios are
// medians over several runs of the three converters taking turns on each
// page; it reports and never fails, since on a shared machine a peer can
// come out ahead for reasons that have nothing to do with the packs.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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
constexpr int kSummaryRounds = 10;  // per run of the summary
constexpr int kSummaryRuns = 7;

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

    // ASCII words of the lengths East Asian news pages mix into their text.
    const char* words[] = {"Ruv", "HTTP/1.0", "2024", "PDA", "Linux 6.10", "128 KB", "OK", "ID", "e-mail", "WWW"};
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

class IcuConverter {
public:
    IcuConverter(const Encoding& encoding, const std::string& page) : page_(page), target_(page.size() * 8, '\0') {
        UErrorCode error = U_ZERO_ERROR;
        source_ = ucnv_open(encoding.icuName, &error);
        ascii_ = ucnv_open("US-ASCII", &error);
        ucnv_setFromUCallBack(ascii_, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &error);
        ok_ = U_SUCCESS(error);
    }
    ~IcuConverter() {
        ucnv_close(ascii_);
        ucnv_close(source_);
    }
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;
    bool ok() const { return ok_; }
    bool Run() {
        const char* in = page_.data();
        char* out = target_.data();
        UChar* pivotSource = pivot_;
        UChar* pivotTarget = pivot_;
        UErrorCode error = U_ZERO_ERROR;
        ucnv_convertEx(ascii_, source_, &out, target_.data() + target_.size(), &in, page_.data() + page_.size(),
                       pivot_, &pivotSource, &pivotTarget, pivot_ + std::size(pivot_), true, true, &error);
        benchmark::DoNotOptimize(target_.data());
        return U_SUCCESS(error);
    }

private:
    const std::string& page_;
    std::string target_;
    UConverter* source_ = nullptr;
    UConverter* ascii_ = nullptr;
    UChar pivot_[1024];
    bool ok_ = false;
};

template <class Converter>
void ConvertPage(benchmark::State& state, const Encoding* encoding) {
    const std::string& page = Page(*encoding);
    Converter converter(*encoding, page);
    if (!converter.ok()) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state)
        if (!converter.Run()) state.SkipWithError("conversion failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    if constexpr (std::is_same_v<Converter, PackConverter>) state.counters["out/in"] = converter.OutputRatio();
}

// The summary's rates: the three converters take turns, round after round,
// and each keeps its fastest round. The machines this runs on are shared,
// and other work only ever slows a round down; taking turns lets each
// converter see the same quiet and busy moments.
struct Rates {
    double pack = 0, iconv = 0, icu = 0;
};

Rates MeasureInTurns(const Encoding& encoding, int rounds) {
    const std::string& page = Page(encoding);
    PackConverter pack(encoding, page);
    IconvConverter iconv(encoding, page);
    IcuConverter icu(encoding, page);
    double best[3] = {1e9, 1e9, 1e9};
    auto time = [](auto& converter, double& fastest) {
        if (!converter.ok()) return;
        auto start = std::chrono::steady_clock::now();
        bool converted = converter.Run();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (converted) fastest = std::min(fastest, seconds);
    };
    for (int round = 0; round < rounds; ++round) {
        time(pack, best[0]);
        time(iconv, best[1]);
        time(icu, best[2]);
    }
    auto rate = [&](double seconds) { return seconds < 1e9 ? static_cast<double>(page.size()) / seconds / 1e6 : 0.0; };
    return {rate(best[0]), rate(best[1]), rate(best[2])};
}

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        benchmark::RegisterBenchmark(("pack/" + std::string(encoding.name)).c_str(), ConvertPage<PackConverter>, &encoding);
        benchmark::RegisterBenchmark(("iconv/" + std::string(encoding.name)).c_str(), ConvertPage<IconvConverter>, &encoding);
        benchmark::RegisterBenchmark(("icu/" + std::string(encoding.name)).c_str(), ConvertPage<IcuConverter>, &encoding);
    }
    // --summary_rounds=N sets the rounds of the summary; 0 leaves it out.
    int rounds = kSummaryRounds;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--summary_rounds=")) rounds = std::atoi(argv[i] + 17);
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    if (rounds <= 0) return 0;

    // Each run: the converters in turns, fastest round each; then the
    // median of the runs' ratios, and of their rates.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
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
        std::printf("%-12s %4.0f MB/s %4.0f MB/s %4.0f MB/s %10.2f %9.2f %7.0f%%\n", encoding.name, median(pack),
                    median(iconv), median(icu), median(toIconv), median(toIcu),
                    100.0 * Generated(encoding).doubleByteShare);
    }
    std::printf("(MB/s of input; 2-byte: share of the page in double-byte characters)\n");
    benchmark::Shutdown();
    return 0;
}
