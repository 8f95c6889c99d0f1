// Which converter a body gets, and what a missing pack refuses, through the
// real ruv program: one table of bodies, each proxied from a loopback origin
// or served as a local file, under four starts (the Japanese pack active or
// a pack file that is not there, charset routing on or off).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "packs/frame/html_convert.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using namespace std::string_literals;

constexpr std::string_view kNoPackPage =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";
constexpr std::string_view kFileStart = "HTTP/1.0 200 OK\r\nServer: Ruv 0.8\r\n";

// The starts, in the order of a row's outcomes.
struct Start {
    const char* name;
    const char* settings;
};
constexpr std::array<Start, 4> kStarts{{
    {"pack, routing", "\"tLangPack\"=\"ruvjpn.dll\"\n"},
    {"no pack, routing", "\"tLangPack\"=\"nopack.dll\"\n"},
    {"no pack, no routing", "\"tLangPack\"=\"nopack.dll\"\n\"bCharsetRouting\"=dword:00000000\n"},
    {"pack, no routing", "\"tLangPack\"=\"ruvjpn.dll\"\n\"bCharsetRouting\"=dword:00000000\n"},
}};

enum class Via { Origin, File, Ruv };

enum class Outcome {
    Utf8,       // the row's `utf8` text: Ruv's UTF-8 converter
    Pack,       // what the Japanese pack makes of the bytes, byte for byte
    Unchanged,  // the bytes as they are
    NoPack,     // the No Language Pack page alone
    Served,     // one of Ruv's own answers (a status page, a PAC file, a listing)
};
constexpr Outcome U = Outcome::Utf8, P = Outcome::Pack, R = Outcome::Unchanged, N = Outcome::NoPack,
                  S = Outcome::Served;

struct Row {
    const char* name;
    Via via;
    std::string where;  // the origin's Content-Type, the file's name, Ruv's own path
    std::string bytes;  // the body the origin sends or the file holds
    std::string utf8;   // for Utf8: the converted body (without a text file's wrapping)
    std::array<Outcome, 4> outcomes;
};

const std::string kTokyoUtf8 = "\xE6\x9D\xB1\xE4\xBA\xAC";  // 東京
const std::string kTokyoSjis = "\x93\x8C\x8B\x9E";
const std::string kTokyoRefs = "<FONT FACE=\"CEFONT\">&#26481;&#20140;</FONT>";
const std::string kMetaUtf8 = "<html><head><meta charset=\"utf-8\"></head><body><p>" + kTokyoUtf8 + "</p></body></html>";
const std::string kMetaUtf8Out = "<html><head><meta charset=\"utf-8\"></head><body><p>" + kTokyoRefs + "</p></body></html>";
const std::string kMetaSjis = "<html><head><meta charset=\"shift_jis\"></head><body><p>" + kTokyoSjis + "</p></body></html>";
const std::string kSjisPage = "<p>" + kTokyoSjis + "</p>";
const std::string kGif = "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00\x21\xF9"s;

const Row kRows[] = {
    {"UTF-8 page by meta", Via::Origin, "text/html", kMetaUtf8, kMetaUtf8Out, {U, U, N, P}},
    {"UTF-8 page by header", Via::Origin, "text/html; charset=utf-8", "<p>" + kTokyoUtf8 + "</p>", "<p>" + kTokyoRefs + "</p>", {U, U, N, P}},
    {"undeclared Shift_JIS page", Via::Origin, "text/html", kSjisPage, "", {P, N, N, P}},
    {"image", Via::Origin, "image/gif", kGif, "", {R, R, N, R}},
    {"UTF-8 file by meta", Via::File, "page.htm", kMetaUtf8, kMetaUtf8Out, {U, U, N, P}},
    {"UTF-8 text file", Via::File, "note.txt", kTokyoUtf8 + " <b>\n", kTokyoRefs + " &lt;b&gt;\n", {U, U, N, P}},
    {"UTF-8 file by order mark", Via::File, "mark.txt", "\xEF\xBB\xBF" + kTokyoUtf8 + "\n", kTokyoRefs + "\n", {U, U, N, P}},
    {"UTF-16 text file", Via::File, "wide.txt", "\xFF\xFE\x71\x67\x2C\x4E"s, "", {R, R, N, P}},
    {"undeclared Shift_JIS file", Via::File, "old.htm", kSjisPage, "", {P, N, N, P}},
    {"undeclared Shift_JIS text file", Via::File, "old.txt", kTokyoSjis + " <b>\n", "", {P, N, N, P}},
    // The declared charset's pack is loaded beside the active one, so only the
    // active pack's absence refuses.
    {"Shift_JIS file by meta", Via::File, "meta.htm", kMetaSjis, "", {P, P, N, P}},
    {"image file", Via::File, "a.gif", kGif, "", {R, R, N, R}},
    {"listing", Via::File, "list/", "", "", {S, S, N, S}},
    {"status page", Via::Ruv, "/", "", "", {S, S, N, S}},
    {"PAC file", Via::Ruv, "/proxy.pac", "", "", {S, S, N, S}},
};

bool IsText(const Row& row) { return row.where.ends_with(".txt"); }

// The Japanese pack's output for `bytes` as one body in `mode`.
std::string PackOutput(const std::string& bytes, ContentMode mode) {
    RuvBuf out = testsupport::NewRuvBuf("CEFONT");
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(mode);
    packframe::ConvertRun<ruvjpn::Pack, testsupport::MemorySink>(
        sink, response, out, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return sink.sent;
}

// The whole answer a row should get.
std::string Expected(const Row& row, Outcome outcome) {
    if (outcome == Outcome::NoPack) return std::string(kNoPackPage);
    const bool text = IsText(row);
    std::string body = outcome == Outcome::Utf8      ? row.utf8
                       : outcome == Outcome::Pack    ? PackOutput(row.bytes, text ? CONTENT_PLAIN : CONTENT_HTML)
                                                     : row.bytes;
    if (row.via == Via::Origin) return "HTTP/1.0 200 OK\r\nContent-Type: " + row.where + "\r\n\r\n" + body;
    if (row.where.ends_with(".gif"))
        return std::string(kFileStart) + "Content-Length: " + std::to_string(row.bytes.size()) +
               "\r\nContent-Type: image/gif\r\n\r\n" + body;
    // A text file left unchanged loses its plain-text wrapping, as a proxied one does.
    const std::string type = text ? "text/plain" : "text/html";
    if (text && outcome != Outcome::Unchanged) body = "<HTML><PRE>" + body + "</PRE></HTML>";
    return std::string(kFileStart) + "Content-Type: " + type + "\r\n\r\n" + body;
}

TEST(PackChoiceProgram, PagesAndFilesShareConverterAndRefusal) {
    testsupport::TempHome home;
    testsupport::TempDir files;
    for (const Row& row : kRows) {
        if (row.via != Via::File) continue;
        if (row.where.ends_with("/")) {
            std::filesystem::create_directories(files.path() + "/" + row.where);
            testsupport::WriteFile(files.path() + "/" + row.where + "entry.bin", "x");
        } else {
            testsupport::WriteFile(files.path() + "/" + row.where, row.bytes);
        }
    }
    testsupport::RunningRuv ruv;
    for (std::size_t s = 0; s < kStarts.size(); ++s) {
        SCOPED_TRACE(kStarts[s].name);
        ruv.Start(kStarts[s].settings);
        for (const Row& row : kRows) {
            SCOPED_TRACE(row.name);
            const Outcome outcome = row.outcomes[s];
            std::string answer;
            if (row.via == Via::Origin) {
                testsupport::Origin origin("HTTP/1.0 200 OK\r\nContent-Type: " + row.where + "\r\n\r\n" + row.bytes);
                answer = ruv.Get(origin.port());
            } else if (row.via == Via::File) {
                answer = ruv.Exchange("GET http://localhost" + files.path() + "/" + row.where + " HTTP/1.0\r\n\r\n");
            } else {
                answer = ruv.Exchange("GET " + row.where + " HTTP/1.0\r\n\r\n");
            }
            if (outcome == Outcome::Served) {
                EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 ") || answer.starts_with("HTTP/1.1 200 ")) << answer;
                EXPECT_EQ(answer.find("No Language Pack"), std::string::npos) << answer;
            } else {
                EXPECT_EQ(answer, Expected(row, outcome));
            }
        }
    }
    ruv.Stop();
}

}  // namespace
