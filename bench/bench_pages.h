// What the converter benchmarks share: the generated test pages, ICU as the
// peer that converts to ASCII with decimal references, and the summary's
// way of timing converters in turns.
//
// A page is the CJK characters of a test fixture in runs of random length
// between tags, links and ASCII words, about half of the bytes multi-byte
// text, encoded with ICU in the encoding under test.
#pragma once

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace bench {

inline constexpr std::size_t kPageBytes = 256 * 1024;
inline constexpr int kRelayRun = 512;  // the relay hands a converter at most this much at a time

inline std::string ReadWhole(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::string data;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
    std::fclose(file);
    return data;
}

inline std::u16string FromUtf8(const std::string& text) {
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
    double multiByteShare = 0;  // bytes that belong to CJK characters
};

// A page of kPageBytes or a little more: paragraphs of CJK runs, ASCII
// words, links and inline tags, the CJK characters those of `fixture` (a
// UTF-8 file of packs/testdata), encoded in `icuName`, where each takes
// `cjkBytes` bytes.
inline GeneratedPage GeneratePage(const char* fixture, const char* icuName, int cjkBytes) {
    std::u16string text16 = FromUtf8(ReadWhole(std::string(RUV_SOURCE_DIR) + "/packs/testdata/" + fixture));
    std::set<char16_t> pool(text16.begin(), text16.end());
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
    UConverter* converter = ucnv_open(icuName, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("no ICU converter ") + icuName);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);

    std::string page;
    std::size_t multiBytes = 0;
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
        if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot encode in ") + icuName);
        page.append(encoded.data(), static_cast<std::size_t>(n));
        for (char16_t c : text) multiBytes += c >= 0x3000 ? static_cast<std::size_t>(cjkBytes) : 0;
        ++paragraph;
    }
    ucnv_close(converter);
    GeneratedPage generated;
    generated.bytes = "<HTML><BODY>\r\n" + page + "</BODY></HTML>\r\n";
    generated.multiByteShare = static_cast<double>(multiBytes) / static_cast<double>(generated.bytes.size());
    return generated;
}

// ICU converting the page to US-ASCII with decimal XML escapes for
// everything else: the nearest thing to what a converter writes.
class IcuEscaper {
public:
    IcuEscaper(const char* icuName, const std::string& page) : page_(page), target_(page.size() * 8, '\0') {
        UErrorCode error = U_ZERO_ERROR;
        source_ = ucnv_open(icuName, &error);
        ascii_ = ucnv_open("US-ASCII", &error);
        ucnv_setFromUCallBack(ascii_, UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &error);
        ok_ = U_SUCCESS(error);
    }
    // From a bench's own encoding record: anything with an `icuName`.
    template <class Encoding>
    IcuEscaper(const Encoding& encoding, const std::string& page) : IcuEscaper(encoding.icuName, page) {}
    ~IcuEscaper() {
        ucnv_close(ascii_);
        ucnv_close(source_);
    }
    IcuEscaper(const IcuEscaper&) = delete;
    IcuEscaper& operator=(const IcuEscaper&) = delete;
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

// Times each converter's Run() on `pageBytes` bytes, all taking turns round
// after round, and returns each one's fastest round in MB/s of input (0 for
// one that is not ok). The machines this runs on are shared, and other work
// only ever slows a round down; taking turns lets each converter see the
// same quiet and busy moments.
template <class... Converters>
std::vector<double> RatesInTurns(std::size_t pageBytes, int rounds, Converters&... converters) {
    std::vector<double> best(sizeof...(Converters), 1e9);
    auto time = [](auto& converter, double& fastest) {
        if (!converter.ok()) return;
        auto start = std::chrono::steady_clock::now();
        bool converted = converter.Run();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (converted) fastest = std::min(fastest, seconds);
    };
    for (int round = 0; round < rounds; ++round) {
        std::size_t k = 0;
        (time(converters, best[k++]), ...);
    }
    for (double& seconds : best) seconds = seconds < 1e9 ? static_cast<double>(pageBytes) / seconds / 1e6 : 0.0;
    return best;
}

// One benchmark of `Converter` on `page`: bytes of input per second, and
// for Ruv's own converter (`Ours`) the output's size against the input's.
template <class Ours, class Converter, class Encoding>
void ConvertPage(benchmark::State& state, const Encoding& encoding, const std::string& page) {
    Converter converter(encoding, page);
    if (!converter.ok()) {
        state.SkipWithError("no converter");
        return;
    }
    for (auto _ : state)
        if (!converter.Run()) state.SkipWithError("conversion failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    if constexpr (std::is_same_v<Converter, Ours>) state.counters["out/in"] = converter.OutputRatio();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The benchmark's own option: --summary_rounds=N sets the rounds of the
// summary (0 leaves it out). Returns N, and leaves the rest of the
// arguments to Google Benchmark (initialized here).
inline int InitializeWithSummaryRounds(int argc, char** argv, int rounds) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--summary_rounds=", 0) == 0) rounds = std::atoi(argv[i] + 17);
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) std::exit(2);
    return rounds;
}

}  // namespace bench
