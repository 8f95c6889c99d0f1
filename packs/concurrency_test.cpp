// Several connections inside one pack library at once, from its first
// call: each gets its own page, whole and unmixed, while the library fills
// its reference table under them.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

// Even connections convert as HTML and odd ones as plain text, four of each.
constexpr int kConnections = 8;

// Converts with the code compiled into the test, so working out the expected pages does not call
// the library's HtmlConvert before the threads do.
template <class Pack>
std::string InMemory(const std::string& page, ContentMode mode) {
    RuvBuf out = testsupport::NewRuvBuf();
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(mode);
    packframe::ConvertRun<Pack>(sink, response, out, reinterpret_cast<const unsigned char*>(page.data()),
                                static_cast<int>(page.size()));
    return sink.sent;
}

template <class Pack>
void ConvertAtOnce(const char* library, const char* fixture) {
    testsupport::PackLibrary pack(library);
    ASSERT_TRUE(pack.loaded());
    const std::string page = testsupport::ReadFixture(fixture);
    // Indexed by i % 2 below, in the same order as the modes the threads choose.
    const std::string expected[2] = {InMemory<Pack>(page, CONTENT_HTML), InMemory<Pack>(page, CONTENT_PLAIN)};
    // Each thread writes only its own element, so no lock is needed.
    std::string received[kConnections];
    // Holds the threads until all eight have a buffer ready, so that their first calls into the
    // library overlap.
    std::barrier start(kConnections);
    std::vector<std::thread> connections;
    for (int i = 0; i < kConnections; ++i) {
        // The index is captured by value because the loop goes on changing it; the other locals
        // are shared by reference and outlive the threads, which are joined below.
        connections.emplace_back([&, i] {
            RuvBuf out = testsupport::NewRuvBuf();
            start.arrive_and_wait();
            received[i] = testsupport::ConvertOnSocket(pack.convert(), out, i % 2 ? CONTENT_PLAIN : CONTENT_HTML, page);
        });
    }
    // The results may be read only after every thread has finished writing.
    for (std::thread& connection : connections) connection.join();
    for (int i = 0; i < kConnections; ++i) EXPECT_EQ(received[i], expected[i % 2]) << "connection " << i;
}

TEST(PackConcurrency, JapaneseConnectionsAtOnce) { ConvertAtOnce<ruvjpn::Pack>("ruvjpn.so", "ja.eucjp.html"); }
TEST(PackConcurrency, SimplifiedChineseConnectionsAtOnce) { ConvertAtOnce<ruvgb::Pack>("ruvgb.so", "zh_cn.gb2312.html"); }
TEST(PackConcurrency, TraditionalChineseConnectionsAtOnce) { ConvertAtOnce<ruvbig5::Pack>("ruvbig5.so", "zh_tw.big5.html"); }

}  // namespace
