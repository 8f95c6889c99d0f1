// The relay and the response filter on loopback, against a scripted origin
// server; converted bodies go through the upper-casing test pack.
#include "ruv/engine/relay.h"
#include "ruv/engine/response_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "libruv.h"
#include "platform/paths.h"
#include "ruv/engine/service_settings.h"
#include "testsupport/origin.h"
#include "testsupport/proxy_fixture.h"
#include "testsupport/relay_pair.h"

namespace {
using testsupport::Origin;
using namespace std::chrono_literals;

// Builds the expected text of a converted body. Only the ASCII letters a to z change, so tags
// change along with the words ("<p>x" becomes "<P>X"), while digits and bytes above 0x7F stay as
// they are.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Since 7 and 256 share no factor, each run of 256 bytes holds each value once: 0, 7, 14 and so
// on, with index 37 giving 259 % 256 = 3. NUL, CR and LF are therefore among them, and a relay
// that took a raw body for text would show. An `n` below 256 gives only part of the values.
std::string AllByteValues(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 256);
    return s;
}

// Calls the two steps by hand on one thread, so each return value can be tied to which side had
// data at that moment.
TEST(RelaySteps, LeaveTheOtherDirectionsBytesForTheOtherStep) {
    testsupport::RelayPair pair;
    auto& browser = pair.browser;
    auto& upstream = pair.upstream;
    auto& origin = pair.origin;
    auto& relay = pair.relay;

    // Only the upstream speaks: the request step goes on without reading.
    ASSERT_TRUE(testsupport::WriteAll(upstream.server.get(), "HTTP/1.0 200 OK\r\n\r\nbody"));
    // The bytes must have reached the relay's end before the step runs. Otherwise the request step
    // could find both sides silent, and its result would say nothing about the upstream's data.
    ASSERT_EQ(platform::WaitReadable(upstream.client.get(), 5000), platform::Wait::Ready);
    EXPECT_EQ(RelayRequest(browser.server.get(), origin), 1);
    // The answer is still there for this step, which shows that the request step took none of it.
    // The 23 bytes read next are 19 of header, its empty line included, and 4 of body.
    EXPECT_EQ(relay.Step(origin), RelayStep::More);
    EXPECT_EQ(testsupport::ReadExactly(browser.client.get(), 23), "HTTP/1.0 200 OK\r\n\r\nbody");

    // Only the browser speaks: the response step goes on without reading.
    ASSERT_TRUE(testsupport::WriteAll(browser.client.get(), "form=1"));
    ASSERT_EQ(platform::WaitReadable(browser.server.get(), 5000), platform::Wait::Ready);
    // The upstream is silent but still open, so the step must answer More and not take the silence
    // for an end.
    EXPECT_EQ(relay.Step(origin), RelayStep::More);
    EXPECT_EQ(RelayRequest(browser.server.get(), origin), 1);
    EXPECT_EQ(testsupport::ReadExactly(upstream.server.get(), 6), "form=1");

    // Either side ending ends its step.
    ::shutdown(upstream.server.get(), SHUT_WR);
    // Only the sending half of the origin's socket was shut, so the relay reads an end of stream
    // while the other direction could still carry bytes.
    EXPECT_EQ(relay.Step(origin), RelayStep::Done);
    ::shutdown(browser.client.get(), SHUT_WR);
    EXPECT_EQ(RelayRequest(browser.server.get(), origin), 0);
    // A descriptor that cannot be read ends a step just as a close does: 0 here, and Done for the
    // stream on -1 below.
    EXPECT_EQ(RelayRequest(-1, origin), 0);
    PlainStream none(-1);
    EXPECT_EQ(relay.Step(none), RelayStep::Done);
}

// iSendPauseMs as the program applies it at start, for one test.
class SendPauseScope {
public:
    // The pause is set in two places, the service settings and SetSendPause, and both must agree.
    // The other settings go to their defaults, since `v` starts as a fresh ServiceSettings.
    explicit SendPauseScope(int milliseconds) {
        ServiceSettings v;
        v.sendPauseMs = milliseconds;
        SetServiceSettings(v);
        SetSendPause(milliseconds);
    }
    // Goes back to the defaults, not to the values found at construction, so scopes must not be
    // nested: the end of an inner one would also undo the outer one.
    ~SendPauseScope() {
        SetServiceSettings(ServiceSettings{});
        SetSendPause(ServiceSettings{}.sendPauseMs);
    }
    // A copy's destructor would reset the pause while the first scope is still meant to hold.
    SendPauseScope(const SendPauseScope&) = delete;
    SendPauseScope& operator=(const SendPauseScope&) = delete;
};

// What the relay sent toward the browser, one record per send: a
// sequenced-packet socket keeps the boundaries a stream would merge.
struct Sends {
    std::string bytes;
    // One entry per record in order of arrival; together they add up to bytes.size().
    std::vector<std::size_t> sizes;
    // With no sends, max_element would return the end iterator, which must not be dereferenced,
    // hence the 0.
    std::size_t Largest() const { return sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end()); }
};

// Runs a ResponseRelay without the proxy around it. The origin writes and the browser reads on
// threads of their own while this thread steps the relay: a 1 MB answer need not fit in the socket
// buffers, and with a single thread a full buffer would block for good.
Sends RelayedAnswer(const std::string& answer) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    platform::Socket browserSide(fds[0]), relaySide(fds[1]);
    testsupport::TcpPair upstream = testsupport::MakeTcpPair();
    std::thread origin([&] {
        EXPECT_TRUE(testsupport::WriteAll(upstream.server.get(), answer));
        ::shutdown(upstream.server.get(), SHUT_WR);
    });
    // Written by the browser thread alone and read here only after its join, so it needs no lock.
    Sends seen;
    std::thread browser([&] {
        // A sequenced-packet receive cuts off what does not fit its buffer. At 256 KB this one is
        // four times the relay's largest block, so the sizes noted are those really sent.
        std::vector<char> record(256 * 1024);
        for (;;) {
            const ssize_t n = ::recv(browserSide.get(), record.data(), record.size(), 0);
            if (n <= 0) break;
            seen.sizes.push_back(static_cast<std::size_t>(n));
            seen.bytes.append(record.data(), static_cast<std::size_t>(n));
        }
    });
    RuvBuf out = testsupport::NewRuvBuf();
    ResponseState response = testsupport::NewResponseState();
    PlainStream fromOrigin(upstream.client.get());
    ResponseRelay relay(relaySide.get(), out, response);
    // The steps do all the work, so the loop has no body. No RelayRequest alternates with them, as
    // this browser sends nothing.
    while (relay.Step(fromOrigin) == RelayStep::More) {
    }
    ::shutdown(relaySide.get(), SHUT_RDWR);
    origin.join();
    // This join returns only because the relay's side was shut down above: the browser thread
    // first reads the records still queued, then gets 0 and leaves its loop.
    browser.join();
    return seen;
}

// Unpaced, a raw body goes in one send per large block read; paced, in
// sends of at most 512 bytes, each followed by the pause that sets the pace.
// The bytes are the same either way.
TEST(RelaySteps, SendARawBodyInLargeBlocksOnlyWhenUnpaced) {
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n";
    const std::string large = AllByteValues(1 << 20);
    // Declared outside the block so that the result outlives the pause scope, whose end puts the
    // default pause back before the paced half.
    Sends unpaced;
    {
        SendPauseScope pause(0);
        unpaced = RelayedAnswer(header + large);
    }
    EXPECT_EQ(unpaced.bytes, header + large);
    // 1048576 / 512 / 16 is 128, so fewer than 128 sends must carry the whole megabyte. Reads of
    // 512 bytes would need at least 2048.
    EXPECT_LT(unpaced.sizes.size(), large.size() / 512 / 16) << "sends of 8 KB on average at least";
    EXPECT_LE(unpaced.Largest(), 64u * 1024);

    // Kept short because each paced send costs a pause: 44 bytes of header and 2000 of body take
    // at least four sends of 512.
    const std::string small = AllByteValues(2000);
    // No scope is in force here, so this half rests on the default settings having a pause.
    const Sends paced = RelayedAnswer(header + small);
    EXPECT_EQ(paced.bytes, header + small);
    EXPECT_LE(paced.Largest(), 512u);
}

// One exchange: the chunks the origin sends, and the exact bytes the browser must get for them.
// `name` is printed when the two differ.
struct ResponseCase {
    const char* name;
    std::vector<Origin::Chunk> upstream;
    std::string browser;
};

class RelayTest : public ProxyTest {
protected:
    // Fetches one scripted answer through the proxy and returns all the browser got. `request` is
    // a printf format that must hold exactly one %s, for the URL, and the finished line must fit
    // in 256 bytes or it is cut.
    std::string Through(const std::vector<Origin::Chunk>& answer, bool keepOpen = false,
                        const char* request = "GET %s HTTP/1.0\r\n\r\n") {
        Origin origin(Origin::Script{answer, "\r\n\r\n", keepOpen});
        char line[256];
        std::snprintf(line, sizeof line, request, Url(origin.port(), "/p").c_str());
        Reply r = Fetch(line);
        // The proxy must close the browser's connection itself. With `keepOpen` the origin does
        // not end the answer, so this also checks that the relay found the end on its own.
        EXPECT_TRUE(r.closed);
        return r.bytes;
    }
};

TEST_F(RelayTest, FiltersTheHeaderAndTreatsTheBodyByItsType) {
    const std::string gif = AllByteValues(1234);
    // Longer than 512 bytes, so a paced relay needs several reads for it and the converter gets it
    // in pieces.
    const std::string page = "<p>Hello, " + std::string(1400, 'x') + "</p>";
    // The cases turn on when a Content-Length may go on. Conversion can change a body's size, so
    // the length is dropped for a converted body and placed just before the Content-Type for an
    // unchanged one. Only the exact spellings of both names get this treatment; others pass
    // through as ordinary lines.
    const ResponseCase cases[] = {
        {"raw body unchanged, its Content-Length moved before the Content-Type",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nServer: x\r\nContent-Type: image/gif\r\n\r\n" + gif}},
         "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Length: 1234\r\nContent-Type: image/gif\r\n\r\n" + gif},
        {"html converted in the step that ends the header, without a length",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 1421\r\nServer: x\r\nContent-Type: text/html\r\n\r\n" + page}},
         "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Type: text/html\r\n\r\n" + Upper(page)},
        {"a charset after the type that is no label",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=x-bogus\r\n\r\nabc"}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=x-bogus\r\n\r\nABC"},
        {"other spellings of the type: relayed unchanged, no length put back",
         {{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nCONTENT-TYPE: text/html\r\ncontent-type: text/html\r\n\r\nabc"}},
         "HTTP/1.0 200 OK\r\nCONTENT-TYPE: text/html\r\ncontent-type: text/html\r\n\r\nabc"},
        {"a Content-Length in another spelling is forwarded",
         {{"HTTP/1.0 200 OK\r\ncontent-length: 3\r\nContent-Type: image/png\r\n\r\nabc"}},
         "HTTP/1.0 200 OK\r\ncontent-length: 3\r\nContent-Type: image/png\r\n\r\nabc"},
        {"a header line split between chunks",
         {{"HTTP/1.0 200 OK\r\nContent-Ty"}, {"pe: text/html\r\n\r\nabc", 150ms}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nABC"},
        {"a body in several chunks, after a silence longer than a wait",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nab", 1200ms}, {"cd", 150ms}, {"ef", 150ms}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nABCDEF"},
        {"a Content-Length after the Content-Type is put back before it for a body that goes unchanged",
         {{"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 4\r\n\r\nGIF8"}},
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\nContent-Type: image/gif\r\n\r\nGIF8"},
        {"and for a text body no converter reads (its charset is the browser's own)",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=windows-1252\r\nContent-Length: 4\r\n\r\n<p>\xe9"}},
         "HTTP/1.0 200 OK\r\nContent-Length: 4\r\nContent-Type: text/html; charset=windows-1252\r\n\r\n<p>\xe9"},
        {"but never for a body that is converted",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nab"}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nAB"},
        {"a page compressed in a way Ruv does not decode is not converted",
         {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: zstd\r\n\r\n\x28\xb5zz"}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: zstd\r\n\r\n\x28\xb5zz"},
        {"an over-long header line goes on whole",
         {{"HTTP/1.0 200 OK\r\nSet-Cookie: " + std::string(1500, 'k') + "\r\nContent-Type: text/html\r\n\r\nab"}},
         "HTTP/1.0 200 OK\r\nSet-Cookie: " + std::string(1500, 'k') + "\r\nContent-Type: text/html\r\n\r\nAB"},
        {"a header the upstream never ends: its complete lines only",
         {{"HTTP/1.0 200 OK\r\nServer: x\r\nContent-Ty"}},
         "HTTP/1.0 200 OK\r\nServer: x\r\n"},
        {"an upstream that closes at once: nothing", {}, ""},
    };
    for (const ResponseCase& c : cases) EXPECT_EQ(Through(c.upstream), c.browser) << c.name;
}

TEST_F(RelayTest, WrapsConvertedPlainTextOnlyAroundABody) {
    const std::vector<Origin::Chunk> text = {{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\na<b>c"}};
    // The text is not escaped inside the wrapper: its <b> goes through as markup, upper-cased like
    // the rest. The length of 5 is gone, as the wrapped body is longer.
    EXPECT_EQ(Through(text), "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><PRE>A<B>C</PRE></HTML>");
    // Without a body there is nothing to wrap, and the type stays text/plain too.
    EXPECT_EQ(Through({{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"}}, false, "HEAD %s HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");

    // The same answer now passes as a raw body does: type kept, no wrapper, length put back.
    ConvertPlainText(false);
    EXPECT_EQ(Through(text), "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\na<b>c");
}

TEST_F(RelayTest, EndsAtTheAnnouncedLengthThoughUpstreamStays) {
    // The length is counted even where the browser is not shown it: of "helloEXTRA" only the first
    // 5 bytes are converted and sent. The split raw body counts across chunks, 2 + 4 = 6.
    const ResponseCase cases[] = {
        {"converted, the length in the same chunk, more bytes behind it",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/html\r\n\r\nhelloEXTRA"}},
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\nHELLO"},
        {"raw, the body in later chunks",
         {{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Type: image/gif\r\n\r\nGI"}, {"F89a", 150ms}},
         "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nContent-Type: image/gif\r\n\r\nGIF89a"},
        {"plain text, closed after its body",
         {{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nab"}},
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><PRE>AB</PRE></HTML>"},
        {"a length in another spelling",
         {{"HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nab"}},
         "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nab"},
        {"no body at all",
         {{"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n"}},
         "HTTP/1.1 204 No Content\r\nContent-Type: text/html\r\n\r\n"},
    };
    for (const ResponseCase& c : cases) EXPECT_EQ(Through(c.upstream, true), c.browser) << c.name;
}

// Unpaced, the relay reads large blocks but converts them in 512-byte
// pieces, as paced, so that a converter's output never depends on the pace:
// every converted body comes out as it does paced, and a request body goes
// upstream whole.
TEST_F(RelayTest, RelaysUnpacedLikePacedWhateverTheBody) {
    SendPauseScope pause(0);
    // Each line carries the page's size before it was added (0, then 26), so a piece lost,
    // repeated or out of order changes the text.
    std::string page;
    while (page.size() < 300 * 1024) page += "<p>line " + std::to_string(page.size()) + " of the page</p>\n";
    // 300 * 1024 is the 307200 written out in the headers below; change them together.
    const std::string gif = AllByteValues(300 * 1024);
    const ResponseCase cases[] = {
        {"html converted", {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + Upper(page)},
        {"chunked html de-chunked and converted",
         {{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" +
           testsupport::Chunked(page, 1000)}},
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + Upper(page)},
        {"plain text wrapped and converted", {{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + page}},
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><PRE>" + Upper(page) + "</PRE></HTML>"},
        {"raw, ended at its length", {{"HTTP/1.0 200 OK\r\nContent-Length: 307200\r\nContent-Type: image/gif\r\n\r\n" + gif + "EXTRA"}},
         "HTTP/1.0 200 OK\r\nContent-Length: 307200\r\nContent-Type: image/gif\r\n\r\n" + gif},
    };
    for (const ResponseCase& c : cases) EXPECT_EQ(Through(c.upstream), c.browser) << c.name;

    // The script's second value is the text the origin waits for before it answers, here the whole
    // body. Ending at the empty line, as Through does, would let it answer before the upload was
    // complete.
    Origin origin(Origin::Script{{{"HTTP/1.0 200 OK\r\n\r\nok"}}, gif});
    const std::string post = "POST " + Url(origin.port(), "/form") + " HTTP/1.0\r\nContent-Length: 307200\r\n\r\n";
    EXPECT_EQ(Fetch(post + gif).bytes, "HTTP/1.0 200 OK\r\n\r\nok");
    // The origin sees the path alone where the browser sent a full URL, and the body byte for
    // byte.
    EXPECT_EQ(origin.Received(), "POST /form HTTP/1.0\r\nContent-Length: 307200\r\n\r\n" + gif);
}

TEST_F(RelayTest, LogsTheMarkersWhereTheyHappen) {
    SetLogFlag(1);
    Origin origin("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nhi");
    const std::string request = "GET " + Url(origin.port(), "/") + " HTTP/1.0\r\n\r\n";
    EXPECT_EQ(Fetch(request).bytes, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nHI");
    SetLogFlag(0);
    // Compares the whole log, so it must hold this one exchange only. The request appears as
    // rewritten for the origin, and the body as converted: HI, not hi.
    EXPECT_EQ(testsupport::ReadFile(platform::LogFilePath()),
              "GET / HTTP/1.0\r\n\r\n*** HTML ***\nHTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
              "*** Data ***\nHI");
}

}  // namespace
