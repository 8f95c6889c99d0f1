// https:// origins through the real ruv, for a browser that asks only for
// http:// URLs: each test runs in a network of its own, where the test host
// names resolve to 127.0.0.1 and ports 80 and 443 are free, with origins
// whose certificates come from a test CA that ruv trusts through
// SSL_CERT_FILE.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/socket.h"
#include "testsupport/chromium.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"
#include "testsupport/tls_peer.h"

namespace {

using testsupport::Origin;
using testsupport::TlsOrigin;

// "日本語" in UTF-8, and as the Unicode converter writes it.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
// The numbers are the characters' code points in decimal: E6 97 A5 decodes to U+65E5, which is
// 26085.
const std::string kJapaneseRefs = "&#26085;&#26412;&#35486;";

// Each line in `moreHeaders` must bring its own CRLF, because the blank line that ends the header
// follows it directly. No Content-Length is added, so unless a test passes one the body ends where
// the connection does.
std::string Page(const std::string& body, const std::string& moreHeaders = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + moreHeaders + "\r\n" + body;
}

std::string Redirect(const std::string& location) {
    return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// The URL goes whole onto the request line, as a browser sends it to a proxy. `host` is separate
// because the tests expect it to reach the origin exactly as given, with or without a port.
std::string Get(const std::string& url, const std::string& host) {
    return "GET " + url + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
}

// Open-ended on purpose: tests append the host expected right after the <BR> and look for the
// reason further on.
const std::string kSecureFailed =
    "HTTP/1.0 502 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>Secure Connection Failed</B><BR>";

// An upstream proxy that opens CONNECT tunnels, and only those, recording
// each request's header.
class TunnelProxy {
public:
    // Port 0 lets the system pick a free port, which is read back before the thread starts, so
    // port() is valid as soon as the object exists.
    explicit TunnelProxy(bool refuse = false) : refuse_(refuse), listener_(platform::ListenLoopback(0, 16)) {
        port_ = platform::LocalPort(listener_.get());
        thread_ = std::thread([this] { Serve(); });
    }
    // The order matters: `stop_` is set before the shutdown so that the accept loop, once woken,
    // returns instead of retrying. That thread is joined before `workers_` is walked, because it
    // appends there without a lock.
    ~TunnelProxy() {
        stop_ = true;
        platform::ShutdownBoth(listener_.get());
        thread_.join();
        for (std::thread& t : workers_) t.join();
    }
    std::uint16_t port() const { return port_; }
    // Returns a copy made under the lock, so a test can index it while tunnel threads go on
    // recording.
    std::vector<std::string> Heads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }

private:
    void Serve() {
        while (!stop_) {
            platform::Fd fd = platform::Accept(listener_.get());
            if (!fd.valid()) {
                // A failed accept ends the loop only during destruction; at other times it is
                // retried.
                if (stop_) return;
                continue;
            }
            // release() gives up the descriptor, and the Socket in Tunnel takes it over on the
            // worker's thread.
            workers_.emplace_back([this, client = fd.release()] { Tunnel(client); });
        }
    }
    // Serves one client: reads and records its header, refuses or connects to the port asked for,
    // then relays bytes both ways until one side closes or ten seconds pass without traffic.
    void Tunnel(int clientFd) {
        platform::Socket client(clientFd);
        std::string head;
        // The header is read one byte at a time so that nothing after its blank line is consumed;
        // what follows belongs to the origin. A client that closes early also ends the loop,
        // leaving a partial header.
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(client.get(), &c, 1, 0) == 1) head += c;
        {
            // Recorded before any answer is written, so refused requests count too, and a client
            // that has its answer can rely on the header being in Heads().
            std::lock_guard<std::mutex> lock(mutex_);
            heads_.push_back(head);
        }
        // "CONNECT " is 8 characters, so the search from 8 finds the space after the authority. In
        // "CONNECT tls-origin.test:4433 HTTP/1.0" the colon is at 23 and the space at 28, which
        // makes the port the 4 characters from 24.
        const std::size_t colon = head.find(':'), blank = head.find(' ', 8);
        if (refuse_ || !head.starts_with("CONNECT ") || colon == std::string::npos || blank == std::string::npos) {
            testsupport::WriteAll(client.get(), "HTTP/1.0 403 Forbidden\r\n\r\n");
            return;
        }
        const auto port = static_cast<std::uint16_t>(std::stoi(head.substr(colon + 1, blank - colon - 1)));
        // Only the port of the authority is used: whatever the name, the connection goes to
        // loopback, where the test origins listen.
        platform::Socket origin(testsupport::ConnectLoopback(port));
        testsupport::WriteAll(client.get(), "HTTP/1.0 200 Connection established\r\n\r\n");
        pollfd both[2] = {{client.get(), POLLIN, 0}, {origin.get(), POLLIN, 0}};
        char buffer[4096];
        while (::poll(both, 2, 10000) > 0) {
            for (int i = 0; i < 2; ++i) {
                // Tests for any event, not just POLLIN, so that a hangup or an error also reaches
                // recv, whose result then ends the tunnel.
                if (both[i].revents == 0) continue;
                long n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                // With two entries, 1 - i is the opposite end: what the client sent goes to the
                // origin and the reverse.
                testsupport::WriteAll(both[1 - i].fd, {buffer, static_cast<std::size_t>(n)});
            }
        }
    }

    bool refuse_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    // Atomic because the destructor sets it while the accept thread reads it.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> heads_;  // guarded by mutex_
    // Needs no lock: only the accept thread appends, and the destructor reads it after joining
    // that thread.
    std::vector<std::thread> workers_;
    std::thread thread_;
};

// Members are destroyed in reverse order, so `ruv_` goes before `home_`. Origins are locals of
// each test and are gone before either.
class HttpsOrigins : public ::testing::Test {
protected:
    void SetUp() override {
        RUV_REQUIRE_PRIVATE_NETWORK();
        ca_ = &testsupport::TrustedTestCa();
    }
    // The settings are lines in the form "name"=value, and `more` adds further ones, each with its
    // own newline. The language pack set here is what the tests rely on when they look for
    // kJapaneseRefs in a page sent as UTF-8.
    void StartRuv(const std::string& more = "") { ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + more); }
    // Port 0 leaves the choice to the origin, and the test then reads site.port(). Tests whose
    // URLs carry no port pass 443 instead.
    TlsOrigin::Options Site(const std::vector<std::string>& names, const std::string& answer,
                            std::uint16_t port = 0) {
        return TlsOrigin::Options::Serving(*ca_, names, answer, port);
    }

    testsupport::TempHome home_;
    testsupport::TestCa* ca_ = nullptr;
    testsupport::RunningRuv ruv_;
};

// The everyday case: http://site/ redirects to https://site/ itself. The
// browser gets the page, converted, with the links and cookies it can use,
// and, the redirect remembered, the site's next page goes to TLS at once.
TEST_F(HttpsOrigins, ASelfRedirectToHttpsArrivesAsThatPage) {
    TlsOrigin site(Site({"tls-origin.test"},
                        Page("<P>" + kJapanese + "</P><A HREF=\"https://tls-origin.test/next.html\">next</A>",
                             "Set-Cookie: id=7; Secure; Path=/\r\n"),
                        443));
    // The redirect names the same host on the default TLS port, so it needs this origin on 80 and
    // the other on 443.
    Origin plain(Origin::Script{{{Redirect("https://tls-origin.test/page.html")}}, "\r\n\r\n", false, 80});
    StartRuv();

    const std::string answer = ruv_.Exchange(Get("http://tls-origin.test/page.html", "tls-origin.test"));
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n")) << answer;
    EXPECT_NE(answer.find("Set-Cookie: id=7; Path=/\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find(kJapaneseRefs), std::string::npos) << answer;
    EXPECT_NE(answer.find("HREF=\"http://tls-origin.test:443/next.html\""), std::string::npos) << answer;
    EXPECT_EQ(answer.find("301"), std::string::npos);
    const TlsOrigin::Connection first = site.Get(0);
    // serverName is the name sent in the TLS handshake; the request after it carries just the
    // path, not the absolute URL the browser sent.
    EXPECT_EQ(first.serverName, "tls-origin.test");
    EXPECT_EQ(first.request, "GET /page.html HTTP/1.0\r\nHost: tls-origin.test\r\n\r\n");

    const std::string next = ruv_.Exchange(Get("http://tls-origin.test/next.html", "tls-origin.test"));
    EXPECT_TRUE(next.starts_with("HTTP/1.0 200 OK\r\n")) << next;
    EXPECT_EQ(site.Get(1).request, "GET /next.html HTTP/1.0\r\nHost: tls-origin.test\r\n\r\n");
    EXPECT_EQ(plain.Connections(), 1u);
}

// A redirect elsewhere reaches the browser, rewritten; following it goes to
// the new origin over TLS on the port the redirect named.
TEST_F(HttpsOrigins, ACrossHostRedirectIsFetchedOverTls) {
    TlsOrigin site(Site({"other.test"}, Page("<P>" + kJapanese + "</P>")));
    // The origin's port is chosen at run time, so the target must name it, and the same text is
    // expected back with only the scheme changed.
    const std::string target = "other.test:" + std::to_string(site.port()) + "/x?y=1";
    Origin plain("HTTP/1.0 302 Found\r\nLocation: https://" + target + "\r\nRefresh: 0; url=https://" + target +
                 "\r\n\r\n");
    StartRuv();

    // This is RunningRuv's Get, which takes a port and a path, not the helper above that builds a
    // request.
    const std::string redirect = ruv_.Get(plain.port(), "/");
    EXPECT_NE(redirect.find("\r\nLocation: http://" + target + "\r\n"), std::string::npos) << redirect;
    EXPECT_NE(redirect.find("\r\nRefresh: 0; url=http://" + target + "\r\n"), std::string::npos) << redirect;

    const std::string page = ruv_.Exchange(Get("http://" + target, "other.test"));
    EXPECT_NE(page.find(kJapaneseRefs), std::string::npos) << page;
    EXPECT_EQ(site.Get(0).request, "GET /x?y=1 HTTP/1.0\r\nHost: other.test\r\n\r\n");
}

// A link to an https:// page becomes one the browser can follow, and
// following it reaches that page over TLS.
TEST_F(HttpsOrigins, AnHttpsLinkIsRewrittenThenFetchedOverTls) {
    TlsOrigin site(Site({"other.test"}, Page("<P>" + kJapanese + "</P>")));
    const std::string authority = "other.test:" + std::to_string(site.port());
    // The same address appears once as a link and once as plain text, to show that only the
    // attribute is rewritten. The single quotes around the link must survive as well.
    Origin plain(Page("<P>" + kJapanese + "<A HREF='https://" + authority + "/a.html'>a</A> https://" + authority +
                      "/text</P>"));
    StartRuv();
    const std::string links = ruv_.Get(plain.port(), "/");
    EXPECT_NE(links.find("HREF='http://" + authority + "/a.html'"), std::string::npos) << links;
    EXPECT_NE(links.find(" https://" + authority + "/text"), std::string::npos) << links;

    const std::string page = ruv_.Exchange(Get("http://" + authority + "/a.html", "other.test"));
    EXPECT_NE(page.find(kJapaneseRefs), std::string::npos) << page;
    EXPECT_EQ(site.Get(0).request, "GET /a.html HTTP/1.0\r\nHost: other.test\r\n\r\n");
}

// A site that cannot be reached safely gets a page saying why, and never a
// plain request instead.
TEST_F(HttpsOrigins, AFailedCheckGivesAPageAndNoPlainRequest) {
    // A second CA that is not the one ruv was given, so its certificates fail on their issuer even
    // though the address matches.
    testsupport::TestCa stranger("Not Trusted CA");
    // `host` is what the browser asks for, to be compared with the names in `leaf`; `reason` is a
    // fragment expected in the page.
    struct Case {
        const char* what;
        testsupport::TestCa::Leaf leaf;
        const char* host;
        int maxProtocol;
        const char* reason;
    };
    // Each row breaks one thing and keeps the rest valid. The expired leaf, for example, covers
    // the right address but ran from 48 to 24 hours ago, and 0x0301 is the protocol number of TLS
    // 1.0.
    const std::vector<Case> cases = {
        {"untrusted", stranger.Issue({"tls-origin.test"}, {"127.0.0.1"}), "127.0.0.1", 0, "issuer"},
        {"name mismatch", ca_->Issue({"other.test"}, {}), "tls-origin.test", 0, "hostname mismatch"},
        {"address mismatch", ca_->Issue({"tls-origin.test"}, {"127.0.0.2"}), "127.0.0.1", 0, "IP address mismatch"},
        {"expired", ca_->Issue({"tls-origin.test"}, {"127.0.0.1"}, -std::chrono::hours(48), -std::chrono::hours(24)),
         "127.0.0.1", 0, "expired"},
        {"TLS 1.0 only", ca_->Issue({"tls-origin.test"}, {"127.0.0.1"}), "127.0.0.1", 0x0301, "protocol"},
    };
    StartRuv();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsOrigin::Options o;
        o.leaf = c.leaf;
        // The body is a marker: if "secret" shows up in an answer, the page was fetched in spite
        // of the failed check.
        o.script = Origin::Script{{{Page("secret")}}};
        o.maxProtocol = c.maxProtocol;
        TlsOrigin site(o);
        const std::string authority = std::string(c.host) + ":" + std::to_string(site.port());
        const std::string url = "https://" + authority + "/";
        const std::string answer = ruv_.Exchange(Get(url, c.host));
        EXPECT_TRUE(answer.starts_with(kSecureFailed + c.host)) << url << "\n" << answer;
        EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
        EXPECT_EQ(answer.find("secret"), std::string::npos);
        // One connection means that the failure led to no second attempt, plain or TLS. It is an
        // ASSERT because the connection is read by index next.
        ASSERT_EQ(site.Connections(), 1u);
        for (std::size_t i = 0; i < 1; ++i) {
            const TlsOrigin::Connection seen = site.Get(i);
            // `plain` being empty shows that no unencrypted request arrived, and `request` that
            // none was sent inside TLS either.
            EXPECT_EQ(seen.plain, "") << i;
            EXPECT_EQ(seen.request, "") << i;
        }
    }
}

TEST_F(HttpsOrigins, APort80ThatRefusesIsTriedOnceOverTlsOn443) {
    StartRuv();
    {
        // Lives in an inner scope so that 443 is closed again before plain.test is asked for, as
        // all names resolve to the same address.
        TlsOrigin site(Site({"tls-origin.test"}, Page("<P>" + kJapanese + "</P>"), 443));
        const std::string answer = ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test"));
        EXPECT_NE(answer.find(kJapaneseRefs), std::string::npos) << answer;
        EXPECT_EQ(site.Connections(), 1u);
    }
    // A host with neither answers as it always did.
    const std::string none = ruv_.Exchange(Get("http://plain.test/", "plain.test"));
    // The plain 500 page, not the 502 of kSecureFailed: the browser never asked for a secure
    // connection here.
    EXPECT_TRUE(none.starts_with("HTTP/1.0 500 Error\r\n")) << none;
    EXPECT_NE(none.find("No Response"), std::string::npos);
}

// With an upstream proxy set, ruv must ask it for a CONNECT tunnel and run TLS through that. The
// origin sees the usual request, and the proxy sees just the CONNECT header.
TEST_F(HttpsOrigins, TheUpstreamProxyCarriesTlsInATunnel) {
    TlsOrigin site(Site({"tls-origin.test"}, Page("<P>" + kJapanese + "</P>")));
    TunnelProxy proxy;
    // The proxy's port is a string setting, unlike the dword that switches the proxy on.
    StartRuv("\"bUseProxy\"=dword:00000001\n\"szProxyServer\"=\"127.0.0.1\"\n\"szProxyPort\"=\"" +
             std::to_string(proxy.port()) + "\"\n");
    const std::string authority = "tls-origin.test:" + std::to_string(site.port());
    const std::string answer = ruv_.Exchange(Get("https://" + authority + "/p", authority));
    EXPECT_NE(answer.find(kJapaneseRefs), std::string::npos) << answer;
    ASSERT_EQ(proxy.Heads().size(), 1u);
    EXPECT_TRUE(proxy.Heads()[0].starts_with("CONNECT " + authority + " HTTP/1.0\r\n")) << proxy.Heads()[0];
    // The Host header keeps the port because the browser sent it that way, while the handshake's
    // server name carries the name alone.
    EXPECT_EQ(site.Get(0).request, "GET /p HTTP/1.0\r\nHost: " + authority + "\r\n\r\n");
    EXPECT_EQ(site.Get(0).serverName, "tls-origin.test");

    // A proxy that refuses the tunnel: a page, and nothing else to anyone.
    TunnelProxy refusing(true);
    // Starts ruv again with the refusing proxy; the origin from the first half keeps running so
    // that its connection count can show a direct attempt.
    StartRuv("\"bUseProxy\"=dword:00000001\n\"szProxyServer\"=\"127.0.0.1\"\n\"szProxyPort\"=\"" +
             std::to_string(refusing.port()) + "\"\n");
    const std::string refused = ruv_.Exchange(Get("https://" + authority + "/p", authority));
    EXPECT_TRUE(refused.starts_with(kSecureFailed + "tls-origin.test")) << refused;
    // The proxy's own status is passed on as the reason.
    EXPECT_NE(refused.find("403"), std::string::npos) << refused;
    // Still the one connection from the first half, so a refused tunnel is not replaced by a
    // direct connection.
    EXPECT_EQ(site.Connections(), 1u);
}

// The header promises 100000 bytes, but the origin sends 300 * 9 + 6 = 2706 and closes. The
// browser must get all that came, converted, and then a closed connection.
TEST_F(HttpsOrigins, AnOriginClosingMidBodyEndsWithWhatCame) {
    std::string body;
    for (int i = 0; i < 300; ++i) body += kJapanese;
    TlsOrigin::Options o = Site({"tls-origin.test"}, Page(body + "<P>end", "Content-Length: 100000\r\n"));
    o.abruptClose = true;
    TlsOrigin site(o);
    StartRuv();
    bool closed = false;
    const std::string answer =
        ruv_.Exchange(Get("https://127.0.0.1:" + std::to_string(site.port()) + "/", "127.0.0.1"), &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n")) << answer;
    std::size_t found = 0;
    // Counts the middle character, which occurs once in each repetition, so exactly 300 means that
    // none was lost or sent twice.
    for (std::size_t at = answer.find("&#26412;"); at != std::string::npos; at = answer.find("&#26412;", at + 1))
        ++found;
    EXPECT_EQ(found, 300u) << answer;
    // The tail comes after all the Japanese, so finding it shows that the last bytes before the
    // close were delivered too.
    EXPECT_NE(answer.find("<P>end"), std::string::npos);
}

// Many browsers at once on one TLS origin: every page arrives whole (run
// under ThreadSanitizer with a ruv built for it).
TEST_F(HttpsOrigins, AHundredConcurrentTlsFetchesGetTheirPages) {
    std::string body;
    for (int i = 0; i < 100; ++i) body += kJapanese;
    TlsOrigin site(Site({"tls-origin.test"}, Page(body + "<P>end")));
    StartRuv();
    const std::string url = "https://127.0.0.1:" + std::to_string(site.port()) + "/";
    std::atomic<int> whole{0};
    std::vector<std::thread> browsers;
    for (int i = 0; i < 100; ++i) {
        // Capturing by reference is sound because all threads are joined before the locals go out
        // of scope.
        browsers.emplace_back([&] {
            // An exception leaving a thread's function would terminate the whole test program, so
            // a failed fetch just goes uncounted.
            try {
                const std::string answer = ruv_.Exchange(Get(url, "127.0.0.1"));
                // The closing text must be at the very end: a page cut short would still contain
                // the Japanese.
                if (answer.find(kJapaneseRefs) != std::string::npos && answer.ends_with("<P>end")) ++whole;
            } catch (const std::exception&) {
                // Not served: counted by what is missing from `whole`.
            }
        });
    }
    for (std::thread& t : browsers) t.join();
    EXPECT_EQ(whole.load(), 100);
    // One connection for each fetch: none is shared between browsers and none is retried.
    EXPECT_EQ(site.Connections(), 100u);
}

// A missing file gives an empty list, the same as an empty one.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The memory of TLS origins outlives ruv, bounded, in a file only its owner reads.
TEST_F(HttpsOrigins, TheRememberedOriginsSurviveARestartBounded) {
    const std::string file = platform::TlsOriginsFilePath();
    // ruv has not run in this home yet, so the directory for its file may not exist.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    {
        // The inner scope closes the stream, which writes out all 5000 lines before ruv starts and
        // reads them.
        std::ofstream old(file);
        for (int i = 0; i < 5000; ++i) old << "old" << i << ".test 80\n";
    }
    TlsOrigin site(Site({"other.test"}, Page("<P>" + kJapanese + "</P>")));
    const std::string authority = "other.test:" + std::to_string(site.port());
    // Passing this redirect to the browser is enough to make ruv remember the origin; the page
    // behind it is not fetched in this first run.
    Origin plain(Redirect("https://" + authority + "/"));
    StartRuv();
    ruv_.Get(plain.port(), "/");
    // Stopped before the file is read, so that what ruv saved is final.
    ruv_.Stop();

    const std::vector<std::string> lines = Lines(file);
    // 5000 old entries and one new make 5001, so keeping 4096 drops the 905 oldest, old0 to
    // old904. The first left is old905, and the new origin is last.
    ASSERT_EQ(lines.size(), 4096u);
    EXPECT_EQ(lines.back(), "other.test " + std::to_string(site.port()));
    EXPECT_EQ(lines.front(), "old905.test 80");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The seed file came from a plain ofstream, whose mode follows the umask; after ruv has saved
    // it, only the owner's read and write bits may be set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    StartRuv();
    const std::string page = ruv_.Exchange(Get("https://" + authority + "/", "other.test"));
    EXPECT_NE(page.find(kJapaneseRefs), std::string::npos) << page;
    // This is the fetch after the restart; the first run made no connection to the origin.
    EXPECT_EQ(site.Connections(), 1u);
}

// A TLS origin's Strict-Transport-Security sends it and, with
// includeSubDomains, its subdomains over TLS, its Secure cookie is
// remembered, and the status page's form makes ruv forget it again.
TEST_F(HttpsOrigins, HstsHoldsUntilTheStatusPageForgetsIt) {
    TlsOrigin site(Site({"tls-origin.test", "www.tls-origin.test"},
                        Page("<P>tls</P>", "Strict-Transport-Security: max-age=600; includeSubDomains\r\n"
                                           "Set-Cookie: sid=1; Secure\r\n"),
                        443));
    // Both names resolve to the same address, so the page's text tells which port answered:
    // "plain" for 80, "tls" for 443.
    Origin plain(Origin::Script{{{Page("<P>plain</P>")}}, "\r\n\r\n", false, 80});
    StartRuv();

    const std::string first = ruv_.Exchange(Get("https://tls-origin.test/", "tls-origin.test"));
    EXPECT_NE(first.find("\r\nSet-Cookie: sid=1\r\n"), std::string::npos) << first;
    // www has sent no policy of its own at this point; it goes to TLS through includeSubDomains on
    // its parent.
    const std::string sub = ruv_.Exchange(Get("http://www.tls-origin.test/w", "www.tls-origin.test"));
    EXPECT_NE(sub.find("<P>tls</P>"), std::string::npos) << sub;
    EXPECT_EQ(site.Get(1).request, "GET /w HTTP/1.0\r\nHost: www.tls-origin.test\r\n\r\n");
    EXPECT_EQ(plain.Connections(), 0u);

    // A request line with a bare path and no host is for ruv itself, which answers with the status
    // page.
    const std::string status = ruv_.Exchange("GET / HTTP/1.0\r\n\r\n");
    const std::string marker = "NAME=token VALUE=\"";
    const std::size_t at = status.find(marker);
    ASSERT_NE(at, std::string::npos) << status;
    // The token is the 32 characters after the marker; the form sends it back with the host to
    // forget.
    const std::string token = status.substr(at + marker.size(), 32);
    const std::string forget =
        ruv_.Exchange("GET /forget-tls?host=www.tls-origin.test&token=" + token + " HTTP/1.0\r\n\r\n");
    EXPECT_NE(forget.find("Ruv forgot www.tls-origin.test"), std::string::npos) << forget;

    // Forgetting www must also drop the parent's policy, which covers it through
    // includeSubDomains; otherwise this request would go to TLS again.
    const std::string after = ruv_.Exchange(Get("http://www.tls-origin.test/w", "www.tls-origin.test"));
    EXPECT_NE(after.find("<P>plain</P>"), std::string::npos) << after;
    EXPECT_EQ(plain.Connections(), 1u);
    // The two connections are those made before forgetting.
    EXPECT_EQ(site.Connections(), 2u);
    ruv_.Stop();

    EXPECT_EQ(testsupport::ReadFile(platform::TlsOriginsFilePath()).find("hsts"), std::string::npos);
    const std::string cookies = platform::SecureCookiesFilePath();
    std::vector<std::string> remembered = Lines(cookies);  // each host set its own
    // Sorted because the order of the entries is not part of what is tested. A line holds the host
    // and the cookie's name, without its value, and forgetting the TLS policy leaves these in
    // place.
    std::sort(remembered.begin(), remembered.end());
    EXPECT_EQ(remembered, (std::vector<std::string>{"tls-origin.test sid", "www.tls-origin.test sid"}));
    struct stat st {};
    ASSERT_EQ(::stat(cookies.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Off, ruv is as it always was: redirects pass as they came, and https://
// request lines and CONNECT close without a word.
TEST_F(HttpsOrigins, SwitchedOffNothingIsRewrittenOrOverTls) {
    TlsOrigin site(Site({"tls-origin.test"}, Page("secret")));
    const std::string authority = "127.0.0.1:" + std::to_string(site.port());
    Origin plain(Page("<A HREF=\"https://" + authority + "/\">x</A>", "Location: https://" + authority + "/\r\n"));
    // The one setting that differs from the other tests; the origin and its links are of the same
    // kind.
    StartRuv("\"bHttpsOrigins\"=dword:00000000\n");
    const std::string answer = ruv_.Get(plain.port(), "/");
    EXPECT_NE(answer.find("Location: https://" + authority + "/\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("HREF=\"https://" + authority + "/\""), std::string::npos) << answer;
    bool closed = false;
    // An empty answer together with `closed` distinguishes a deliberate close from a connection
    // left waiting.
    EXPECT_EQ(ruv_.Exchange(Get("https://" + authority + "/", authority), &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(ruv_.Exchange("CONNECT " + authority + " HTTP/1.1\r\n\r\n", &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(site.Connections(), 0u);
    EXPECT_FALSE(std::filesystem::exists(platform::TlsOriginsFilePath()));
}

// OpenSSL comes with the TLS module, which ruv maps at the first https://
// origin: idle, or after plain pages alone, it carries neither library.
TEST_F(HttpsOrigins, OpenSslIsMappedAtTheFirstHttpsOrigin) {
    TlsOrigin site(Site({"other.test"}, Page("<P>" + kJapanese + "</P>")));
    Origin plain(Page("<P>" + kJapanese + "</P>"));
    StartRuv();
    // Linux lists the files mapped into a process here. It is read afresh for each check because
    // its content changes as libraries are loaded.
    const std::string maps = "/proc/" + std::to_string(ruv_.pid()) + "/maps";
    // The leading slash ties each match to the start of a file name, and stopping at ".so" lets a
    // version number follow.
    const char* const libraries[] = {"/ruvtls.so", "/libssl.so", "/libcrypto.so"};
    for (const char* library : libraries)
        EXPECT_EQ(testsupport::ReadFile(maps).find(library), std::string::npos) << library << " at start";
    EXPECT_NE(ruv_.Get(plain.port(), "/").find(kJapaneseRefs), std::string::npos);
    for (const char* library : libraries)
        EXPECT_EQ(testsupport::ReadFile(maps).find(library), std::string::npos) << library << " after a plain page";

    const std::string authority = "other.test:" + std::to_string(site.port());
    const std::string page = ruv_.Exchange(Get("https://" + authority + "/", "other.test"));
    EXPECT_NE(page.find(kJapaneseRefs), std::string::npos) << page;
    const std::string after = testsupport::ReadFile(maps);
    // The full path shows that the module came from the directory of the ruv under test.
    EXPECT_NE(after.find(RUV_BIN_DIR "/ruvtls.so"), std::string::npos) << after;
    for (const char* library : libraries) EXPECT_NE(after.find(library), std::string::npos) << library;
}

// A packager's tree without the module: ruv still serves, an https:// origin
// gets the page a failed TLS connect gets, and one line says why.
TEST_F(HttpsOrigins, NoTlsModuleGivesTheFailurePageAndOneLine) {
    testsupport::TempDir tree;
    for (const auto& entry : std::filesystem::directory_iterator(RUV_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "ruv" || (name.ends_with(".so") && name != "ruvtls.so"))
            std::filesystem::copy_file(entry.path(), tree.path() + "/" + name);
    }
    // Has to come before StartRuv, so that the copy in the incomplete tree is what runs.
    ruv_.UseProgram(tree.path() + "/ruv");
    TlsOrigin site(Site({"other.test"}, Page("secret")));
    Origin plain(Page("<P>" + kJapanese + "</P>"));
    StartRuv();
    const std::string url = "https://other.test:" + std::to_string(site.port()) + "/";
    // Asked twice, because each request must get the failure page while the explanation is printed
    // once.
    for (int i = 0; i < 2; ++i) {
        const std::string answer = ruv_.Exchange(Get(url, "other.test"));
        EXPECT_TRUE(answer.starts_with(kSecureFailed + "other.test")) << answer;
        EXPECT_NE(answer.find("TLS is not available"), std::string::npos) << answer;
    }
    EXPECT_NE(ruv_.Get(plain.port(), "/").find(kJapaneseRefs), std::string::npos);
    const std::string said = ruv_.Stderr();
    const std::string line = "ruv: no TLS to https:// origins (" + tree.path() + "/ruvtls.so: ";
    const std::size_t at = said.find(line);
    EXPECT_NE(at, std::string::npos) << said;
    // Searches on from the end of the first message, so a repeat anywhere later is found.
    EXPECT_EQ(said.find("no TLS", at + line.size()), std::string::npos) << "said twice:\n" << said;
}

// What a user sees: Chromium, asking only for http://, shows an https-only
// site's page through ruv.
TEST_F(HttpsOrigins, ChromiumShowsAnHttpsOnlySiteThroughRuv) {
    const std::string chromium = testsupport::FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    TlsOrigin site(Site({"tls-origin.test"},
                        Page("<HTML><HEAD><TITLE>TLS</TITLE></HEAD><BODY><P id=\"t\">" + kJapanese +
                             "</P><A id=\"l\" HREF=\"https://tls-origin.test/next.html\">next</A></BODY></HTML>"),
                        443));
    Origin plain(Origin::Script{{{Redirect("https://tls-origin.test/")}}, "\r\n\r\n", false, 80});
    StartRuv();
    testsupport::RunResult shown = testsupport::RunChromium(chromium, "http://tls-origin.test/", ruv_.port(), "--dump-dom");
    ASSERT_EQ(shown.exitCode, 0);
    // The dumped DOM holds characters, not references: Chromium has already decoded what ruv
    // wrote, so the original text is expected. Attribute names also come out in lower case, hence
    // href below.
    EXPECT_NE(shown.output.find(kJapanese), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("href=\"http://tls-origin.test:443/next.html\""), std::string::npos) << shown.output;
    // Only the request line is compared, as Chromium adds headers of its own.
    EXPECT_TRUE(site.Get(0).request.starts_with("GET / HTTP/1.0\r\n")) << site.Get(0).request;
}

}  // namespace
