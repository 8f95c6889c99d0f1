// How fast HtmlLinkRewriter passes the bench pages on, in the relay's
// pieces of 512 bytes: the generated pages as they are (no https:// link,
// every piece going out as it came), and the same pages with every link
// made an https:// one (each rewritten). Prints MB/s of input.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "ruv/engine/https_links.h"

namespace {

struct Encoding {
    const char* name;
    const bench::Repertoire& repertoire;
    const char* icuName;
};

const Encoding kEncodings[] = {
    {"Shift_JIS", bench::kJapanese, "Shift_JIS"},
    {"EUC-JP", bench::kJapanese, "EUC-JP"},
    {"ISO-2022-JP", bench::kJapanese, "ISO-2022-JP"},
    {"GB2312", bench::kSimplified, "GB2312"},
    {"Big5", bench::kTraditional, "Big5"},
};

const std::string& Page(const Encoding& encoding, bool https) {
    // References into a std::map survive later insertions, so a page already handed out stays
    // valid while others are added.
    static std::map<std::pair<std::string, bool>, std::string> pages;
    auto key = std::make_pair(std::string(encoding.name), https);
    auto found = pages.find(key);
    if (found == pages.end()) {
        std::string page = bench::GeneratePage(encoding.repertoire, encoding.icuName).bytes;
        // A plain page stops at the first test, before any search. Otherwise 7 characters become
        // 8, and stepping by 8 resumes just past the new prefix: a link at 100 is searched on from
        // 108.
        for (std::size_t at = 0; https && (at = page.find("http://", at)) != std::string::npos; at += 8)
            page.replace(at, 7, "https://");
        found = pages.emplace(key, std::move(page)).first;
    }
    return found->second;
}

void RewritePage(benchmark::State& state, const Encoding* encoding, bool https) {
    // Fetched before the timed loop, so generating the page is not measured.
    const std::string& page = Page(*encoding, https);
    std::string scratch;
    std::vector<HttpOrigin> found;
    std::size_t out = 0;
    for (auto _ : state) {
        HtmlLinkRewriter rewriter;
        // Cleared for each pass, so the counters below describe one pass, not the sum of all.
        found.clear();
        out = 0;
        for (std::size_t at = 0; at < page.size(); at += bench::kRelayRun) {
            // substr clamps at the end: 1300 bytes would go as 512, 512 and 276.
            std::string_view piece = std::string_view(page).substr(at, bench::kRelayRun);
            std::string_view sent = rewriter.Feed(piece, scratch, found);
            benchmark::DoNotOptimize(sent.data());
            out += sent.size();
        }
        out += rewriter.Finish().size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    state.counters["links"] = static_cast<double>(found.size());
    state.counters["out/in"] = static_cast<double>(out) / static_cast<double>(page.size());
}

}  // namespace

int main(int argc, char** argv) {
    for (const Encoding& encoding : kEncodings) {
        // The benchmark runs later, so it needs a pointer that lasts; the table has static
        // storage.
        benchmark::RegisterBenchmark(("links/" + std::string(encoding.name)).c_str(), RewritePage, &encoding, false);
        benchmark::RegisterBenchmark(("links/https/" + std::string(encoding.name)).c_str(), RewritePage, &encoding,
                                     true);
    }
    // Takes the library's own flags out of argv, so whatever remains is unrecognized.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
