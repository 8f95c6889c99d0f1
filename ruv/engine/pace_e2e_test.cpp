// iSendPauseMs through the real ruv and a loopback origin: unpaced, a large
// raw answer reaches the browser in large reads; paced (the default), in
// sends of at most 512 bytes, each followed by the pause.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/socket.h"
#include "testsupport/compress.h"
#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

// No Content-Length, so the browser knows the body's end only by the close, which is also what
// FetchUrl waits for.
const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

// The pattern repeats every 251 bytes, and 512 is no multiple of that, so a 512-byte block lost,
// doubled or swapped changes the content and not just the length.
std::string Body(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 % 251);
    return s;
}

// Everything ruv answers until it closes, and how it came: each receive
// takes what has arrived, so the count says how the bytes were sent.
struct Reads {
    std::string bytes;
    std::size_t count = 0;
    std::size_t largest = 0;
};

// Asks with the full URL, as a browser does of a proxy, and reads until ruv closes. A receive
// error or ten seconds of silence also ends the loop without failing the test, so callers must
// check the bytes to notice a short answer.
Reads FetchUrl(const testsupport::RunningRuv& ruv, const std::string& url) {
    platform::Socket browser(testsupport::ConnectLoopback(ruv.port()));
    EXPECT_TRUE(browser.valid());
    EXPECT_TRUE(testsupport::WriteAll(browser.get(), "GET " + url + " HTTP/1.0\r\n\r\n"));
    Reads r;
    // One megabyte, so that the size of a read is set by what has arrived rather than by the
    // buffer.
    std::vector<char> room(1 << 20);
    for (;;) {
        pollfd p{browser.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(browser.get(), room.data(), room.size(), 0);
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        r.bytes.append(room.data(), got);
        ++r.count;
        r.largest = std::max(r.largest, got);
    }
    return r;
}

Reads Fetch(const testsupport::RunningRuv& ruv, std::uint16_t originPort) {
    return FetchUrl(ruv, "http://127.0.0.1:" + std::to_string(originPort) + "/big");
}

// The same kind of answer is fetched twice, with the pause set to 0 and with ruv's default. The
// paced body is small because every 512 bytes cost a pause.
TEST(SendPause, RawAnswersComeInLargeReadsOrDesignedPieces) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;

    const std::string large = Body(4 << 20);
    testsupport::Origin fastOrigin(kHeader + large);
    ruv.Start("\"iSendPauseMs\"=dword:00000000\n");
    const Reads unpaced = Fetch(ruv, fastOrigin.port());
    ruv.Stop();
    // Compared inside EXPECT_TRUE so that a failure prints the size and not four megabytes of
    // body.
    EXPECT_TRUE(unpaced.bytes == kHeader + large) << unpaced.bytes.size() << " bytes";
    // 4194304 / 512 / 16 is 512, so fewer than 512 reads are allowed for the whole answer.
    EXPECT_LT(unpaced.count, large.size() / 512 / 16) << "reads of 8 KB on average at least";
    EXPECT_GT(unpaced.largest, 512u);

    const std::string small = Body(2000);
    testsupport::Origin pacedOrigin(kHeader + small);
    ruv.Start();
    const Reads paced = Fetch(ruv, pacedOrigin.port());
    ruv.Stop();
    EXPECT_EQ(paced.bytes, kHeader + small);
    // Holds because the pause lets the browser take one send before the next arrives; sends
    // without a gap could merge into one larger read.
    EXPECT_LE(paced.largest, 512u);
    // 2000 / 512 + 1 is 4, the fewest reads that could carry the body alone at 512 bytes each.
    EXPECT_GE(paced.count, small.size() / 512 + 1);
}

// Converted output, unpaced, leaves in large blocks; the bytes the browser
// receives are the same as paced, for every way a page reaches a converter.
TEST(SendPause, UnpacedPagesAreTheSameBytesInLargeBlocks) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;
    std::string sjis, utf8;
    for (int i = 0; i < 3000; ++i) {
        sjis += "<P>\x93\xfa\x96\x7b\x8c\xea " + std::to_string(i) + "</P>\n";  // 日本語, undeclared
        utf8 += "<P>\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e " + std::to_string(i) + "</P>\n";
    }
    std::string chunked;
    // The chunks are cut without regard to characters. The first 50 lines take 990 bytes, so the
    // cut at 1000 falls after the first byte of the third character in the next line, and the
    // converter must join it across chunks.
    for (std::size_t at = 0; at < utf8.size(); at += 1000) {
        const std::string piece = utf8.substr(at, 1000);
        char size[16];
        // Chunk sizes are hexadecimal: a full piece of 1000 bytes is announced as 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::string html = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
    const std::string declared = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    struct Page {
        const char* what;
        std::string answer;
    };
    const Page pages[] = {
        {"a Shift_JIS page through the active pack", html + "\r\n" + sjis},
        {"a UTF-8 page", declared + "\r\n" + utf8},
        {"a gzip'd UTF-8 page", declared + "Content-Encoding: gzip\r\n\r\n" +
                                      testsupport::Compress(testsupport::Compression::Gzip, utf8)},
        {"a chunked UTF-8 page", declared + "Transfer-Encoding: chunked\r\n\r\n" + chunked},
    };
    const std::string file = home.path() + "/page.html";
    testsupport::WriteFile(file, sjis);

    std::vector<std::string> urls;
    // Kept until the test ends, because both rounds fetch from the same origins.
    std::vector<std::unique_ptr<testsupport::Origin>> origins;
    for (const Page& p : pages) {
        origins.push_back(std::make_unique<testsupport::Origin>(
            testsupport::Origin::Script{{{p.answer}}, "\r\n\r\n", false}));
        urls.push_back("http://127.0.0.1:" + std::to_string(origins.back()->port()) + "/");
    }
    // The one URL without an origin or an entry in `pages`, which is why the trace below checks
    // the index before it reads a name.
    urls.push_back("http://localhost" + file);

    std::vector<Reads> unpaced, paced;
    ruv.Start("\"iSendPauseMs\"=dword:00000000\n");
    for (const std::string& url : urls) unpaced.push_back(FetchUrl(ruv, url));
    ruv.Start("\"iSendPauseMs\"=dword:00000001\n");
    for (const std::string& url : urls) paced.push_back(FetchUrl(ruv, url));
    ruv.Stop();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(i < std::size(pages) ? pages[i].what : "a file of the file server");
        // Two answers that were both empty or cut short would still compare equal, so a minimum
        // size is required first.
        EXPECT_GT(paced[i].bytes.size(), sjis.size() / 2);
        EXPECT_TRUE(unpaced[i].bytes == paced[i].bytes) << unpaced[i].bytes.size() << " vs " << paced[i].bytes.size();
        EXPECT_LE(paced[i].largest, 512u);
        // 512-byte sends would make one read each; blocks make a few.
        EXPECT_LT(unpaced[i].count, unpaced[i].bytes.size() / 512 / 8) << unpaced[i].count << " reads";
    }
}

}  // namespace
