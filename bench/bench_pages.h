// What the converter benchmarks share: the generated test pages, ICU as the
// peer that converts to ASCII with decimal references, and the summary's
// way of timing converters in turns.
//
// A page is text of the encoding's whole double-byte repertoire in runs of
// random length between tags, links and ASCII words, about half of the
// bytes multi-byte text, encoded with ICU in the encoding under test.
#pragma once

#include <benchmark/benchmark.h>
#include <iconv.h>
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
    double multiByteShare = 0;  // bytes that belong to characters above ASCII
};

// The characters a page draws from: every double-byte character of a
// legacy encoding (as ICU's `icuSource` decodes the pairs of lead rows
// [leadFirst, leadLast] and, for Japanese, [secondFirst, secondLast], with
// trails [trailFirst, trailLast], each pair one that comes back the same),
// half of the time, and the CJK characters of `fixture` (a UTF-8 file of
// packs/testdata) as often as they come there the other half, so that kana,
// punctuation and common characters come as often as in text while every
// row of the repertoire is read.
struct Repertoire {
    const char* fixture;
    const char* icuSource;
    unsigned leadFirst, leadLast;
    unsigned trailFirst, trailLast;
    unsigned secondFirst = 1, secondLast = 0;  // a second range of leads, empty unless set
};

// JIS X 0208: the symbol, kana, Greek, Cyrillic and box rows 1 to 8 and
// the kanji of levels 1 and 2, rows 16 to 84.
inline constexpr Repertoire kJapanese{"ja.utf8.html", "EUC-JP", 0xA1, 0xA8, 0xA1, 0xFE, 0xB0, 0xF4};
// GB2312: its symbol rows and every hanzi of levels 1 and 2.
inline constexpr Repertoire kSimplified{"zh_cn.utf8.html", "GB2312", 0xA1, 0xF7, 0xA1, 0xFE};
// GBK: the whole double-byte plane.
inline constexpr Repertoire kGbk{"zh_cn.utf8.html", "GBK", 0x81, 0xFE, 0x40, 0xFE};
// Big5: symbols and the common and less common characters.
inline constexpr Repertoire kTraditional{"zh_tw.utf8.html", "Big5", 0xA1, 0xF9, 0x40, 0xFE};
// KS X 1001: symbols, hangul and hanja.
inline constexpr Repertoire kKorean{"rich_ko.utf8.html", "EUC-KR", 0xA1, 0xFE, 0xA1, 0xFE};

// Whether `c` comes out of `converter` as bytes that decode to `c` again.
inline bool RoundTrips(UConverter* converter, char16_t c, std::string* bytes = nullptr) {
    char encoded[16];
    UErrorCode error = U_ZERO_ERROR;
    const UChar in[1] = {static_cast<UChar>(c)};
    int32_t n = ucnv_fromUChars(converter, encoded, sizeof encoded, in, 1, &error);
    if (U_FAILURE(error) || n <= 0) return false;
    UChar back[4];
    error = U_ZERO_ERROR;
    int32_t m = ucnv_toUChars(converter, back, 4, encoded, n, &error);
    if (U_FAILURE(error) || m != 1 || back[0] != c) return false;
    if (bytes != nullptr) bytes->assign(encoded, static_cast<std::size_t>(n));
    return true;
}

inline UConverter* OpenStrict(const char* icuName) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("no ICU converter ") + icuName);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    return converter;
}

// The repertoire's characters, in the order of their codes.
inline std::vector<char16_t> RepertoireCharacters(const Repertoire& repertoire) {
    UConverter* source = OpenStrict(repertoire.icuSource);
    std::vector<char16_t> characters;
    auto lead = [&](unsigned first) {
        return (first >= repertoire.leadFirst && first <= repertoire.leadLast) ||
               (first >= repertoire.secondFirst && first <= repertoire.secondLast);
    };
    for (unsigned first = 0x80; first < 0x100; ++first) {
        if (!lead(first)) continue;
        for (unsigned second = repertoire.trailFirst; second <= repertoire.trailLast; ++second) {
            if (second == 0x7F) continue;
            const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
            UChar wide[4];
            UErrorCode error = U_ZERO_ERROR;
            ucnv_resetToUnicode(source);
            int32_t n = ucnv_toUChars(source, wide, 4, pair, 2, &error);
            if (U_FAILURE(error) || n != 1 || wide[0] < 0x80 || (wide[0] >= 0xD800 && wide[0] < 0xF900)) continue;
            std::string bytes;
            if (RoundTrips(source, wide[0], &bytes) && bytes == std::string(pair, 2)) characters.push_back(wide[0]);
        }
    }
    ucnv_close(source);
    return characters;
}

// A page of `size` bytes or a little more: paragraphs of runs of characters
// of `repertoire`, ASCII words, links and inline tags, encoded in `icuName`
// (a character that does not come back the same from it is left out).
inline GeneratedPage GeneratePage(const Repertoire& repertoire, const char* icuName,
                                  std::size_t size = kPageBytes) {
    UConverter* converter = OpenStrict(icuName);
    std::vector<char16_t> all, common;
    for (char16_t c : RepertoireCharacters(repertoire))
        if (RoundTrips(converter, c)) all.push_back(c);
    for (char16_t c : FromUtf8(ReadWhole(std::string(RUV_SOURCE_DIR) + "/packs/testdata/" + repertoire.fixture)))
        if (c >= 0x3000 && RoundTrips(converter, c)) common.push_back(c);
    if (all.empty() || common.empty()) throw std::runtime_error(std::string("no characters for ") + icuName);

    // ASCII words of the lengths East Asian news pages mix into their text.
    const char* words[] = {"Ruv", "HTTP/1.0", "2024", "PDA", "Linux 6.10", "128 KB", "OK", "ID", "e-mail", "WWW"};
    const char* tags[] = {"<B>", "</B>", "<BR>", "<I>", "</I>", "<FONT COLOR=\"#C00000\">", "</FONT>"};
    std::mt19937 random(4711);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    auto character = [&] { return (random() & 1) != 0 ? all[pick(all.size())] : common[pick(common.size())]; };
    auto ascii = [](std::u16string& out, const char* text) {
        for (; *text != 0; ++text) out += static_cast<char16_t>(*text);
    };

    std::string page;
    std::size_t asciiCharacters = 0;
    int paragraph = 0;
    while (page.size() < size) {
        std::u16string text;
        ascii(text, "<P CLASS=\"body\">");
        for (int piece = 0; piece < 12; ++piece) {
            for (std::size_t n = 4 + pick(24); n > 0; --n) text += character();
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
                for (std::size_t n = 2 + pick(6); n > 0; --n) text += character();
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
        UErrorCode error = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(converter, encoded.data(), static_cast<int32_t>(encoded.size()),
                                    reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                                    &error);
        if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot encode in ") + icuName);
        page.append(encoded.data(), static_cast<std::size_t>(n));
        for (char16_t c : text) asciiCharacters += c < 0x80 ? 1 : 0;
        ++paragraph;
    }
    ucnv_close(converter);
    GeneratedPage generated;
    generated.bytes = "<HTML><BODY>\r\n" + page + "</BODY></HTML>\r\n";
    generated.multiByteShare = static_cast<double>(page.size() - asciiCharacters) / static_cast<double>(generated.bytes.size());
    return generated;
}

// A glibc iconv conversion, closed with its owner.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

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

// Where --dump_to=DIR sends each page and its converted output (empty:
// nowhere), so that two builds can be compared byte for byte.
inline std::string& DumpDirectory() {
    static std::string directory;
    return directory;
}

// Writes `bytes` as DIR/`name` (blanks and slashes in it made '_').
inline void Dump(std::string name, const std::string& bytes) {
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '(' || c == ')') c = '_';
    const std::string path = DumpDirectory() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

// The benchmark's own options: --summary_rounds=N sets the rounds of the
// summary (0 leaves it out); --dump_to=DIR (DumpDirectory). Returns N, and
// leaves the rest of the arguments to Google Benchmark (initialized here).
inline int InitializeWithSummaryRounds(int argc, char** argv, int rounds) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--summary_rounds=", 0) == 0) rounds = std::atoi(argv[i] + 17);
        else if (arg.rfind("--dump_to=", 0) == 0) DumpDirectory() = arg.substr(10);
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) std::exit(2);
    return rounds;
}

}  // namespace bench
