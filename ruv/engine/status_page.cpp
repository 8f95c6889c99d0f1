/*
 * Answers a browser that visits Ruv directly instead of through the proxy. AnswerRequestForRuv
 * checks the setting, finds the local address the client connected to and lets AnswerForRuv build
 * the complete response as one string, which it then notes and sends. AnswerForRuv itself touches
 * no socket: it parses the request line, picks a page by its path and wraps the body in headers.
 * An empty string means the line was no visit, and the caller gets false with nothing sent.
 */
#include "ruv/engine/status_page.h"

#include <optional>
#include <vector>

#include "libruv.h"
#include "platform/address.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/traffic.h"
#include "ruv/fixed_texts.h"

namespace {
constexpr std::string_view kProduct = "Ruv Ver.0.8";

struct Asked {
    bool head = false;
    // Points into the request line given to ReadAsked, so it is valid only as long as that text.
    std::string_view path;  // without its query
};

// "GET /path HTTP/1.x" or "HEAD /path ...": a browser that visits Ruv.
std::optional<Asked> ReadAsked(std::string_view line) {
    Asked asked;
    if (line.starts_with("GET /")) {
        // Drops the method and its space but keeps the slash, so "GET /proxy.pac?x=1 HTTP/1.0"
        // ends up as the path "/proxy.pac".
        line.remove_prefix(4);
    } else if (line.starts_with("HEAD /")) {
        asked.head = true;
        line.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    // If none of these characters occurs, the search gives npos and the path is the whole rest of
    // the line.
    asked.path = line.substr(0, line.find_first_of(" ?#\r\n"));
    return asked;
}

std::string Escaped(std::string_view text) { return pages::EscapeHtml(text); }

std::string Row(std::string_view name, std::string_view value) {
    return "<TR><TH ALIGN=LEFT>" + Escaped(name) + "</TH><TD>" + Escaped(value) + "</TD></TR>\n";
}

// "10.77.0.1:8000" → host "10.77.0.1", port "8000"; "[fd77::1]:8000" keeps
// its brackets in the host, as a URL and a PAC file want it.
std::pair<std::string, std::string> HostAndPort(const std::string& endpoint) {
    // The last colon is the one before the port; an IPv6 address has others inside its brackets.
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return {endpoint, ""};
    return {endpoint.substr(0, colon), endpoint.substr(colon + 1)};
}

std::string StatusBody(const std::string& reached) {
    // Settings and traffic are copied once, before this answer is noted or sent, so the page's
    // totals leave out its own bytes.
    const ServiceSettings service = CopyServiceSettings();
    const Traffic traffic = TrafficSoFar();
    std::string listening;
    for (const std::string& address : ListeningEndpoints()) listening += (listening.empty() ? "" : ", ") + address;
    const std::string allowed =
        service.allowedClients.empty() ? std::string("loopback only") : "loopback, " + service.allowedClients;
    const std::string pack = ActivePackName() + (ActivePackHasEntry() ? "" : " (not loaded)");

    std::string b = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<HTML><HEAD><TITLE>";
    b += Escaped(kProduct) + "</TITLE></HEAD>\n<BODY>\n<H1>" + Escaped(kProduct) + "</H1>\n";
    b += "<TABLE BORDER=1 CELLPADDING=4>\n";
    b += Row("Listening on", listening.empty() ? "-" : listening);
    b += Row("Allowed clients", allowed);
    b += Row("Language pack", pack);
    b += "</TABLE>\n<H2>Converters</H2>\n<TABLE BORDER=1 CELLPADDING=4>\n";
    b += "<TR><TH ALIGN=LEFT>Converter</TH><TH ALIGN=LEFT>Reads</TH><TH ALIGN=LEFT>State</TH></TR>\n";
    // Writes a three-cell row. It escapes its arguments itself, so callers pass plain text, as
    // they do with Row.
    auto converter = [&](std::string_view name, std::string_view reads, std::string_view state) {
        b += "<TR><TD>" + Escaped(name) + "</TD><TD>" + Escaped(reads) + "</TD><TD>" + Escaped(state) + "</TD></TR>\n";
    };
    converter("ruvjpn.dll", "Shift_JIS, EUC-JP, ISO-2022-JP", PackHasEntry(japanesePack) ? "loaded" : "not found");
    converter("ruvbig5.dll", "Big5", PackHasEntry(big5Pack) ? "loaded" : "not found");
    converter("utf-8", "UTF-8", "built in");
    converter("gb18030", "GB18030, GBK, GB2312", "built in");
    converter("euc-kr", "EUC-KR", "built in");
    b += "</TABLE>\n<H2>Traffic</H2>\n<TABLE BORDER=1 CELLPADDING=4>\n";
    b += Row("Connections open", std::to_string(OpenConnections()));
    b += Row("Connections served", std::to_string(traffic.served));
    b += Row("Bytes from origins", std::to_string(traffic.fromOrigins));
    b += Row("Bytes to browsers", std::to_string(traffic.toBrowsers));
    b += "</TABLE>\n<H2>Settings problems</H2>\n";
    const std::vector<std::string> problems = SettingProblems();
    if (problems.empty()) b += "<P>None.</P>\n";
    else {
        b += "<UL>\n";
        for (const std::string& problem : problems) b += "<LI>" + Escaped(problem) + "\n";
        b += "</UL>\n";
    }
    // The setup section uses the address this browser reached, not the configured list, which may
    // hold several addresses or one this browser cannot use.
    const auto [host, port] = HostAndPort(reached);
    const std::string pac = "http://" + reached + "/proxy.pac";
    b += "<H2>Setting up a browser</H2>\n";
    b += "<P>Manual proxy configuration: HTTP proxy <B>" + Escaped(host) + "</B>, port <B>" + Escaped(port) +
         "</B>. Leave the other protocols empty.</P>\n";
    b += "<P>Automatic proxy configuration URL: <A HREF=\"" + Escaped(pac) + "\">" + Escaped(pac) + "</A></P>\n";
    b += "<HR>Ruv</BODY></HTML>\n";
    return b;
}

// Sends http: URLs to Ruv at the address the browser reached it by, and
// everything else straight: Ruv takes no other scheme from a browser.
std::string PacBody(const std::string& reached) {
    return "function FindProxyForURL(url, host) {\n"
           "    if (url.substring(0, 5).toLowerCase() == \"http:\")\n"
           "        return \"PROXY " + reached + "\";\n"
           "    return \"DIRECT\";\n"
           "}\n";
}

std::string Answer(std::string_view type, const std::string& body, bool head) {
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: ";
    // The length is that of the full body even for HEAD, so both methods give the same headers.
    answer.append(type).append("\r\nContent-Length: ").append(std::to_string(body.size()));
    answer += "\r\nPragma: no-cache\r\n\r\n";
    if (!head) answer += body;
    return answer;
}
}  // namespace

std::string AnswerForRuv(std::string_view line, const std::string& reached) {
    std::optional<Asked> asked = ReadAsked(line);
    if (!asked) return {};
    if (asked->path == "/" || asked->path == "/index.html")
        return Answer("text/html", StatusBody(reached), asked->head);
    if (asked->path == "/proxy.pac" || asked->path == "/wpad.dat")
        return Answer("application/x-ns-proxy-autoconfig", PacBody(reached), asked->head);
    const std::string_view notFound = pages::kNotFound;
    // For HEAD the text is cut just after the blank line; the 4 is the length of "\r\n\r\n", which
    // must stay to end the headers.
    return std::string(asked->head ? notFound.substr(0, notFound.find("\r\n\r\n") + 4) : notFound);
}

bool AnswerRequestForRuv(int client, std::string_view line) {
    // Checked before the line is parsed: with the page off, a visit gets false just like a proxy
    // request, and the caller decides what happens to it.
    if (!CopyServiceSettings().statusPage) return false;
    const std::string answer = AnswerForRuv(line, platform::LocalEndpoint(client).value_or(""));
    if (answer.empty()) return false;
    NotePageSent(answer);
    SendHttp(client, answer.data(), static_cast<int>(answer.size()));
    return true;
}
