// The local file server against a directory tree built by each test, through
// the running proxy as a browser on loopback sees it: exact replies, byte for
// byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/text.h"
#include "platform/thread.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/fileserver/fileserver.h"
#include "ruv/fileserver/replies.h"
#include "ruv/texts/fixed_texts.h"
#include "testsupport/peers.h"
#include "testsupport/proxy_fixture.h"
#include "testsupport/support.h"

namespace {
using pages::kForbidden;
using fileserver::kHtmlReplyStart;
using fileserver::kListingEnd;
using pages::kNotFound;
using fileserver::kReplyStart;

// One request for `path` (as the browser writes it after the host), sent
// to the running proxy the way a browser sends it.
class Request {
public:
    // Connects to the port the running proxy listens on. `connect` can be replaced so that a test
    // can come from another loopback address or as another user; the request itself stays the
    // same, so only the peer decides the answer.
    explicit Request(const std::string& path, int (*connect)(std::uint16_t) = testsupport::ConnectLoopback)
        : browser_(connect(platform::LocalPort(listenSocket.load()))) {
        EXPECT_TRUE(browser_.valid());
        EXPECT_TRUE(testsupport::WriteAll(browser_.get(), "GET http://localhost" + path + " HTTP/1.0\r\n\r\n"));
    }

    int client() const { return browser_.get(); }

    // The reply from here to its end; the connection has ended then.
    std::string Rest() {
        // Reads to the end of the stream, then checks that the connection really ended. A reply
        // that merely went quiet would otherwise pass as complete.
        std::string rest = testsupport::ReadAll(client());
        EXPECT_TRUE(testsupport::PeerClosed(client(), 1000)) << "the reply did not end";
        return rest;
    }

private:
    platform::Socket browser_;
};

// The temporary Request lives until the full expression ends, so the browser's socket stays open
// while Rest() reads.
std::string Fetch(const std::string& path) { return Request(path).Rest(); }

// The converter these tests run with upper-cases the body, tags included: "<p>first</p>" arrives
// as "<P>FIRST</P>". Upper-case output therefore proves that a reply went through conversion, and
// unchanged lower case that it went out raw.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

class FileServer : public ::testing::Test {
protected:
    void SetUp() override { proxy_.Start(); }
    void TearDown() override { proxy_.Stop(); }

    // Absolute path of `rel` (which starts with "/") in the test's tree.
    std::string At(const std::string& rel) const { return root_.path() + rel; }
    void File(const std::string& rel, std::string_view content) { testsupport::WriteFile(At(rel), content); }
    void Dir(const std::string& rel) { std::filesystem::create_directories(At(rel)); }

    // `shownPath` goes in as it stands, so a caller whose path holds '<', '>', '&' or '"' must
    // pass the entity form.
    std::string Heading(const std::string& shownPath) const {
        return "<HTML><BODY><H1>Index of " + shownPath + "</H1><HR><PRE>";
    }
    // `location` must already carry its closing slash and its plain, decoded spaces.
    std::string Redirect(const std::string& location) const {
        return "HTTP/1.0 301 MOVED\r\nLocation: http://localhost" + location + "\r\n\r\n";
    }

    // Members are destroyed in reverse order, so proxy_ goes before the directory tree it serves
    // from.
    testsupport::TempHome home_;
    testsupport::TempDir root_;
    RunningProxy proxy_;
};

TEST_F(FileServer, OnlyTheSameUserOn127001IsServed) {
    File("/a.txt", "x");
    // A converted reply has no Content-Length, and its Content-Type still says text/plain although
    // the body is wrapped as HTML.
    EXPECT_EQ(Fetch(At("/a.txt")),
              std::string(kReplyStart) + "Content-Type: text/plain\r\n\r\n<HTML><PRE>X</PRE></HTML>");

    Request other(At("/a.txt"), [](std::uint16_t port) { return testsupport::ConnectLoopbackFrom(0x7F000002, port); });
    EXPECT_EQ(other.Rest(), kForbidden);

    // The skip leaves the test at this point, so the checks that need no root have to come before
    // it.
    if (::getuid() != 0) GTEST_SKIP() << "another user's socket needs root to make";
    Request nobody(At("/a.txt"), [](std::uint16_t port) { return testsupport::ConnectLoopbackAsUser(65534, 65534, port); });
    EXPECT_EQ(nobody.Rest(), kForbidden);
}

TEST_F(FileServer, OnlyTheSpaceAndTheListingsOwnFormsAreDecoded) {
    Dir("/My Documents");
    File("/My Documents/a  b", "two spaces");
    File("/x%2Fy%41%2", "kept");

    std::string listing = Fetch(At("/My%20Documents/"));
    // Only the front of the listing is compared: the entry line after it carries the file's own
    // time. The heading must show the decoded path, with a space for "%20".
    EXPECT_EQ(listing.substr(0, kHtmlReplyStart.size() + Heading(At("/My Documents/")).size()),
              std::string(kHtmlReplyStart) + Heading(At("/My Documents/")));
    // Both "%20" are decoded and neither space is dropped, otherwise the name with two spaces
    // would not be found.
    EXPECT_EQ(Fetch(At("/My%20Documents/a%20%20b")),
              std::string(kReplyStart) + "Content-Length: 10\r\nContent-Type: application/octet-stream\r\n\r\ntwo spaces");
    // The file's name holds these percent signs literally. Decoding "%2F" would turn it into a
    // path with another directory, and the cut "%2" at the end must not be read past.
    EXPECT_EQ(Fetch(At("/x%2Fy%41%2")),
              std::string(kReplyStart) + "Content-Length: 4\r\nContent-Type: application/octet-stream\r\n\r\nkept");
}

TEST_F(FileServer, DirectoriesAnswerWithTheirFirstIndexFile) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;
        std::string body;
    };
    // Each case takes away the name that won the case before, which shows the order of preference.
    // In the last one the empty index.htm still wins: it opens, so the reply is the header alone
    // and no listing.
    const Case cases[] = {
        {{{"index.htm", "<p>first</p>"}, {"index.html", "second"}, {"default.htm", "third"}}, "<P>FIRST</P>"},
        {{{"index.html", "second"}, {"default.htm", "third"}}, "SECOND"},
        {{{"default.htm", "third"}}, "THIRD"},
        {{{"index.htm", ""}}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A directory of its own for each case, d1 to d4, keeps one case's index files out of the
        // next.
        std::string dir = "/d" + std::to_string(++n);
        Dir(dir);
        for (const auto& [name, content] : c.files) File(dir + "/" + name, content);
        EXPECT_EQ(Fetch(At(dir + "/")), std::string(kHtmlReplyStart) + c.body) << dir;
    }
}

TEST_F(FileServer, EmptyAndMissingDirectories) {
    Dir("/empty");
    // With no entry at all the reply stops after the heading; kListingEnd is sent only behind a
    // listing that has lines.
    EXPECT_EQ(Fetch(At("/empty/")), std::string(kHtmlReplyStart) + Heading(At("/empty/")));
    EXPECT_EQ(Fetch(At("/nodir/")), kNotFound);
    File("/plain", "x");
    // A plain file asked for with a slash is no directory: no index name opens below it and it
    // cannot be scanned.
    EXPECT_EQ(Fetch(At("/plain/")), kNotFound);
}

TEST_F(FileServer, NonFilesAreRedirectedWithTheirSlash) {
    Dir("/My Documents");
    EXPECT_EQ(Fetch(At("/My%20Documents")), Redirect(At("/My Documents/")));
    // A missing file is redirected just like a directory, because ServeFile only knows that
    // nothing opened. The request with the slash then ends in "Not Found", so the browser is not
    // sent round in a loop.
    EXPECT_EQ(Fetch(At("/nosuchfile.htm")), Redirect(At("/nosuchfile.htm/")));
    EXPECT_EQ(Fetch(At("/nosuchfile.htm/")), kNotFound);
    // The pipe has no writer. It must count as not opened, since a reply that waited for one would
    // never end.
    ASSERT_EQ(::mkfifo(At("/pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(Fetch(At("/pipe.txt")), Redirect(At("/pipe.txt/")));
}

TEST_F(FileServer, TextBeyondItsWorkingAreaIsNotFound) {
    // With an index name the path passes 259 characters.
    std::string deep = std::string("/").append(258 - At("/").size() - 8, 'd').append("/");
    Dir(deep);
    File(deep + "listed", "x");
    // The root's length cancels out: At(deep) has 251 characters. "index.htm" adds 9 and makes
    // 260, which leaves no room for the terminator in 260 units, so the answer is "Not Found"
    // although the directory exists and has an entry.
    ASSERT_LT(At(deep).size(), 260u);
    EXPECT_EQ(Fetch(At(deep)), kNotFound);

    // The redirect would pass 511 bytes once converted.
    std::string wide;
    // 160 characters of three bytes are 480 bytes. The redirect's fixed text adds 46 before the
    // path and 5 after it, so the limit is passed whatever the root's length. In UTF-16 units the
    // same text would still fit, so it is the byte limit that refuses it.
    for (int i = 0; i < 160; ++i) wide += "\xE6\x97\xA5";
    EXPECT_EQ(Fetch(At("/" + wide)), kNotFound);
}

TEST_F(FileServer, ContentTypesFollowTheExtension) {
    {
        // The lock covers this one write and is released before the first request. README.TXT
        // below is still converted: ServeFile takes the mode from the path alone.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.bConvertPlainText = 0;
    }
    // 1100 bytes take three reads (512, 512 and 76), so the larger bodies also show that chunks
    // are joined without loss. The zero bytes in the JPEG would expose any handling of a raw body
    // as a C string.
    const std::string html(1100, 'h');
    const std::string jpeg = "\xFF\xD8" + std::string(1100, '\0') + "\xFF\xD9";
    struct Case {
        std::string path, content, header, body;
    };
    const std::string raw = std::string(kReplyStart) + "Content-Length: ";
    // HTML is converted and carries no length, while raw types announce theirs, even a length of
    // 0. Extensions match in either case, only the last one counts, and the dot in "dir.old"
    // belongs to the directory, so "file" has none.
    const Case cases[] = {
        {"/page.htm", html, "Content-Type: text/html\r\n\r\n", Upper(html)},
        {"/page.HTML", "x", "Content-Type: text/html\r\n\r\n", "X"},
        {"/a.JPEG", jpeg, "Content-Length: 1104\r\nContent-Type: image/jpeg\r\n\r\n", jpeg},
        {"/b.jpg", "j", "Content-Length: 1\r\nContent-Type: image/jpeg\r\n\r\n", "j"},
        {"/c.gif", "g", "Content-Length: 1\r\nContent-Type: image/gif\r\n\r\n", "g"},
        {"/archive.tar.gz", "z", "Content-Length: 1\r\nContent-Type: application/octet-stream\r\n\r\n", "z"},
        {"/Makefile", "all:", "Content-Length: 4\r\nContent-Type: application/octet-stream\r\n\r\n", "all:"},
        {"/dir.old/file", "f", "Content-Length: 1\r\nContent-Type: application/octet-stream\r\n\r\n", "f"},
        {"/empty.gif", "", "Content-Length: 0\r\nContent-Type: image/gif\r\n\r\n", ""},
    };
    Dir("/dir.old");
    for (const Case& c : cases) {
        File(c.path, c.content);
        EXPECT_EQ(Fetch(At(c.path)), std::string(kReplyStart) + c.header + c.body) << c.path;
    }

    File("/README.TXT", "read me");
    std::string text = Fetch(At("/README.TXT"));
    std::string header = std::string(kReplyStart) + "Content-Type: text/plain\r\n\r\n";
    EXPECT_EQ(text, header + "<HTML><PRE>READ ME</PRE></HTML>");
}

TEST_F(FileServer, ListingLines) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    const std::string dir = "/list";
    Dir(dir);
    const std::string tricky = "<b>\"quoted\" & more.txt";
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt";  // 7 characters, 13 bytes
    for (std::string name : {"abcdefghij", "abcdefghijklmn", "ABCDEFGHIJKLMNO", "a<b>&\"c", tricky.c_str(), japanese.c_str()})
        File(dir + "/" + name, "12345");
    File(dir + "/big", "");
    // Extending the file by truncation gives it an eight-digit size without writing the bytes. The
    // listing must show all the digits.
    ASSERT_EQ(::truncate(At(dir + "/big").c_str(), 12345678), 0);
    Dir(dir + "/Program Files");
    // Its link would pass 259 characters with the spaces encoded.
    File(dir + "/" + std::string(100, ' ') + "x", "");
    // The times are set last because creating or writing a file would renew them.
    for (const auto& e : std::filesystem::directory_iterator(At(dir))) {
        timespec times[2] = {{947909100, 0}, {947909100, 0}};  // 2000-01-15 04:05 UTC, 13:05 in JST
        ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    const std::string t = " 20000115 13:05";
    // The name takes 16 columns, counted in characters as displayed, not in entities or bytes: 10
    // letters get 6 spaces, and the 7 Japanese characters get 9. A name of 15 or more is cut to 14
    // and "..", while its link keeps the whole name. The name of a hundred spaces is absent, as
    // its entry is left out.
    const std::set<std::string> expected = {
        "<A HREF=\"abcdefghij\">abcdefghij</A>      " + t + "       5",
        "<A HREF=\"abcdefghijklmn\">abcdefghijklmn</A>  " + t + "       5",
        "<A HREF=\"ABCDEFGHIJKLMNO\">ABCDEFGHIJKLMN..</A>" + t + "       5",
        "<A HREF=\"a%3Cb%3E%26%22c\">a&lt;b&gt;&amp;&quot;c</A>         " + t + "       5",
        "<A HREF=\"%3Cb%3E%22quoted%22%20%26%20more.txt\">&lt;b&gt;&quot;quoted&quot; &amp; ..</A>" + t + "       5",
        "<A HREF=\"" + japanese + "\">" + japanese + "</A>" + std::string(9, ' ') + t + "       5",
        "<A HREF=\"big\">big</A>             " + t + " 12345678",
        "<A HREF=\"Program%20Files/\">Program Files</A>   " + t + " &ltDIR&gt",
    };

    std::string reply = Fetch(At(dir + "/"));
    std::string start = std::string(kHtmlReplyStart) + Heading(At(dir + "/"));
    ASSERT_EQ(reply.substr(0, start.size()), start);
    // Guards the subtraction below, which would wrap around if heading and closing overlapped in a
    // short reply.
    ASSERT_GE(reply.size(), start.size() + kListingEnd.size());
    ASSERT_EQ(reply.substr(reply.size() - kListingEnd.size()), kListingEnd);
    std::string lines = reply.substr(start.size(), reply.size() - start.size() - kListingEnd.size());
    std::set<std::string> got;
    // A directory yields its entries in no fixed order, so the lines are collected into a set
    // before comparing.
    for (std::size_t pos = 0, br; (br = lines.find("<BR>", pos)) != std::string::npos; pos = br + 4)
        got.insert(lines.substr(pos, br - pos));
    EXPECT_EQ(got, expected);
    // The loop above ignores text that no "<BR>" follows; this makes sure the last "<BR>" ends the
    // lines.
    ASSERT_EQ(lines.size() - lines.rfind("<BR>"), 4u) << "text after the last line";

    // Each escaped name links to itself.
    EXPECT_EQ(Fetch(At(dir + "/a%3Cb%3E%26%22c")),
              std::string(kReplyStart) + "Content-Length: 5\r\nContent-Type: application/octet-stream\r\n\r\n12345");
}

TEST_F(FileServer, HeadingShowsADirectoryNameAsText) {
    Dir("/<i>&\"");
    EXPECT_EQ(Fetch(At("/%3Ci%3E%26%22/")), std::string(kHtmlReplyStart) + Heading(At("/&lt;i&gt;&amp;&quot;/")));
}

TEST_F(FileServer, AFileThatShrinksWhileSentEndsTheReply) {
    std::string content;
    // The letters repeat every 26 bytes, which does not divide 512, so a chunk that was skipped or
    // sent twice breaks the comparison.
    for (int i = 0; i < 4096; ++i) content += static_cast<char>('a' + i % 26);
    File("/shrinks.bin", content);
    std::string header = std::string(kReplyStart) + "Content-Length: 4096\r\nContent-Type: application/octet-stream\r\n\r\n";

    Request request(At("/shrinks.bin"));
    ASSERT_EQ(testsupport::ReadExactly(request.client(), header.size()), header);
    // The header is pushed out before the first read of the file, so the cut falls while the eight
    // paced reads are under way.
    ASSERT_EQ(::truncate(At("/shrinks.bin").c_str(), 600), 0);
    std::string body = request.Rest();
    // How much was sent before the cut depends on timing, so no exact size is expected: the body
    // must be shorter than announced and match the start of the old content.
    EXPECT_LT(body.size(), content.size());
    EXPECT_EQ(body, content.substr(0, body.size()));
}

// Every pause the connection threads ask platform::Pause for, in order.
std::mutex pausesMutex;
std::vector<std::chrono::milliseconds> pausesSeen;  // guarded by pausesMutex

// Runs on the connection threads while the test reads the list on its own, hence the mutex.
void RecordPause(std::chrono::milliseconds time) {
    std::lock_guard<std::mutex> lock(pausesMutex);
    pausesSeen.push_back(time);
}

TEST_F(FileServer, Pauses50MsBeforeEveryReadAndLaterEntry) {
    Dir("/d");
    Dir("/i");
    File("/d/raw.bin", std::string(1100, 'r'));  // three reads of at most 512 bytes
    File("/d/text.txt", std::string(513, 't'));  // two, converted
    File("/d/empty.bin", "");                    // none
    File("/i/index.htm", std::string(512, 'h')); // one
    struct Case {
        std::string path;
        std::size_t pauses;
    };
    // "/d/" lists three entries and pauses twice, as the first goes out at once.
    const Case cases[] = {
        {"/d/raw.bin", 3}, {"/d/text.txt", 2}, {"/d/empty.bin", 0}, {"/d/", 2}, {"/i/", 1},
    };
    platform::WatchPauses(RecordPause);
    for (const Case& c : cases) {
        {
            // Released before Fetch: held across it, the lock would block RecordPause on the
            // connection's thread while this one waits for the reply.
            std::lock_guard<std::mutex> lock(pausesMutex);
            pausesSeen.clear();
        }
        // "Not Found" needs no pause either, so without this check the case that expects none
        // could pass without the file being served.
        EXPECT_NE(Fetch(At(c.path)), kNotFound) << c.path;
        std::lock_guard<std::mutex> lock(pausesMutex);
        EXPECT_EQ(pausesSeen, std::vector<std::chrono::milliseconds>(c.pauses, std::chrono::milliseconds(50))) << c.path;
    }
    platform::WatchPauses(nullptr);
}

// iSendPauseMs sets the file server's pause too; 0 leaves it out.
TEST_F(FileServer, PausesAsLongAsTheSendPauseSays) {
    Dir("/d");
    File("/d/raw.bin", std::string(1100, 'r'));
    File("/d/text.txt", std::string(513, 't'));
    platform::WatchPauses(RecordPause);
    for (int pause : {20, 0}) {
        ServiceSettings v;
        v.sendPauseMs = pause;
        SetServiceSettings(v);
        for (const auto& [path, pauses] : {std::pair{"/d/raw.bin", 3}, {"/d/text.txt", 2}, {"/d/", 1}}) {
            {
                std::lock_guard<std::mutex> lock(pausesMutex);
                pausesSeen.clear();
            }
            EXPECT_NE(Fetch(At(path)), kNotFound) << path;
            std::lock_guard<std::mutex> lock(pausesMutex);
            // At 0 FilePause makes no call at all, so the list must be empty rather than hold
            // pauses of zero length.
            const std::size_t expected = pause == 0 ? 0u : static_cast<std::size_t>(pauses);
            EXPECT_EQ(pausesSeen, std::vector<std::chrono::milliseconds>(expected, std::chrono::milliseconds(pause)))
                << path << " at " << pause << " ms";
        }
    }
    // Puts the default settings back, so the changed pause does not outlast this test.
    SetServiceSettings(ServiceSettings{});
    platform::WatchPauses(nullptr);
}

}  // namespace
