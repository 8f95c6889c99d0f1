/*
 * Builds and sends the answers a browser gets when it asks Ruv itself. AnswerVisit finds the
 * address the browser reached, AnswerForRuv splits the request line and picks a page by its path,
 * and Answer puts the HTTP/1.0 header before the body. The status page is put together from copies
 * and counters that other modules hand out, and outside text passes through Escaped on its way
 * into the HTML. The forget form takes two requests: the status page carries the token of this
 * run, and ForgetAnswer wants it back before it touches the known TLS origins.
 */
#include "ruv/engine/status_page.h"

#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "libruv.h"
#include "platform/address.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/access.h"
#include "ruv/engine/connection_registry.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/own_endpoints.h"
#include "ruv/engine/browser_settings.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/engine/traffic.h"
#include "ruv/texts/fixed_texts.h"

namespace {
constexpr std::string_view kProduct = "Ruv Ver.0.8";

// The views point into the request line handed to ReadAsked, so an Asked must not outlive that
// line.
struct Asked {
    bool head = false;
    std::string_view path;  // without its query
    std::string_view query; // after '?', up to the fragment or the version
};

// "GET /path HTTP/1.x" or "HEAD /path ...": a browser that visits Ruv.
std::optional<Asked> ReadAsked(std::string_view line) {
    Asked asked;
    if (line.starts_with("GET /")) {
        // Drops "GET " but keeps the slash, so the path starts with "/" as the comparisons in
        // AnswerForRuv expect.
        line.remove_prefix(4);
    } else if (line.starts_with("HEAD /")) {
        asked.head = true;
        line.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    asked.path = line.substr(0, line.find_first_of(" ?#\r\n"));
    // The size check comes first because the path may run to the end of the line, leaving no
    // character to look at. "/forget-tls?host=a HTTP/1.0" gives the path "/forget-tls" and the
    // query "host=a".
    if (asked.path.size() < line.size() && line[asked.path.size()] == '?') {
        std::string_view rest = line.substr(asked.path.size() + 1);
        asked.query = rest.substr(0, rest.find_first_of(" #\r\n"));
    }
    return asked;
}

std::string Escaped(std::string_view text) { return pages::EscapeHtml(text); }

// Escapes both cells itself, so callers pass plain text; text escaped beforehand would show its
// entities to the reader.
std::string Row(std::string_view name, std::string_view value) {
    return "<TR><TH ALIGN=LEFT>" + Escaped(name) + "</TH><TD>" + Escaped(value) + "</TD></TR>\n";
}

// "10.77.0.1:8000" → host "10.77.0.1", port "8000"; "[fd77::1]:8000" keeps
// its brackets in the host, as a URL and a PAC file want it.
std::pair<std::string, std::string> HostAndPort(const std::string& endpoint) {
    // The last colon is the one before the port, even where an IPv6 address has colons of its own.
    const std::size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return {endpoint, ""};
    return {endpoint.substr(0, colon), endpoint.substr(colon + 1)};
}

// The profiles in their order, and the one serving the visitor; nothing
// while the settings have none.
std::string ProfilesPart() {
    const std::vector<Profile> profiles = CopyProfiles();
    if (profiles.empty()) return {};
    const BrowserSettings* browser = ThisBrowser();
    // No record for this connection, or a record without a profile name, both mean that the main
    // settings serve it.
    const std::string serving = browser == nullptr || browser->profile.empty() ? std::string("the main settings")
                                                                              : "profile " + browser->profile;
    std::string b = "<H2>Profiles</H2>\n<P>This browser is served by <B>" + Escaped(serving) + "</B>.</P>\n";
    b += "<TABLE BORDER=1 CELLPADDING=4>\n";
    b += "<TR><TH ALIGN=LEFT>Profile</TH><TH ALIGN=LEFT>Serves</TH><TH ALIGN=LEFT>Sets</TH></TR>\n";
    for (const Profile& p : profiles)
        b += "<TR><TD>" + Escaped(p.name) + "</TD><TD>" + Escaped(ProfileConditions(p)) + "</TD><TD>" +
             Escaped(ProfileValues(p)) + "</TD></TR>\n";
    return b + "</TABLE>\n";
}

std::string StatusBody(const std::string& reached, bool local) {
    const ServiceSettings service = CopyServiceSettings();
    const Traffic traffic = TrafficSoFar();
    std::string listening;
    for (const std::string& address : ListeningEndpoints()) listening += (listening.empty() ? "" : ", ") + address;
    const std::string allowed =
        service.allowedClients.empty() ? std::string("loopback only") : "loopback, " + service.allowedClients;
    // The name is shown even when the pack has no entry to call, so the page tells which pack was
    // wanted.
    const std::string pack = ActivePackName() + (PackHasEntry(activePack) ? "" : " (not loaded)");

    std::string b = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<HTML><HEAD><TITLE>";
    b += Escaped(kProduct) + "</TITLE></HEAD>\n<BODY>\n<H1>" + Escaped(kProduct) + "</H1>\n";
    b += "<TABLE BORDER=1 CELLPADDING=4>\n";
    b += Row("Listening on", listening.empty() ? "-" : listening);
    b += Row("Allowed clients", allowed);
    b += Row("Language pack", pack);
    b += "</TABLE>\n<H2>Converters</H2>\n<TABLE BORDER=1 CELLPADDING=4>\n";
    b += "<TR><TH ALIGN=LEFT>Converter</TH><TH ALIGN=LEFT>Reads</TH><TH ALIGN=LEFT>State</TH></TR>\n";
    auto converter = [&](std::string_view name, std::string_view reads, std::string_view state) {
        b += "<TR><TD>" + Escaped(name) + "</TD><TD>" + Escaped(reads) + "</TD><TD>" + Escaped(state) + "</TD></TR>\n";
    };
    // This row asks japanesePack, not the active pack, so it can say "loaded" while another pack
    // is active. It is the one converter here that may be missing.
    converter("ruvjpn.dll", "Shift_JIS, ISO-2022-JP", PackHasEntry(japanesePack) ? "loaded" : "not found");
    converter("utf-8", "UTF-8", "built in");
    converter("gb18030", "GB18030, GBK, GB2312", "built in");
    converter("euc-kr", "EUC-KR", "built in");
    converter("euc-jp", "EUC-JP", "built in");
    converter("big5", "Big5, Big5-HKSCS", "built in");
    b += "</TABLE>\n";
    b += ProfilesPart();
    b += "<H2>Traffic</H2>\n<TABLE BORDER=1 CELLPADDING=4>\n";
    b += Row("Connections open", std::to_string(OpenConnections()));
    b += Row("Connections served", std::to_string(traffic.served));
    b += Row("Bytes from origins", std::to_string(traffic.fromOrigins));
    b += Row("Bytes to browsers", std::to_string(traffic.toBrowsers));
    b += "</TABLE>\n<H2>Settings problems</H2>\n";
    const std::vector<std::string> problems = SettingProblems();
    if (problems.empty()) b += "<P>None.</P>\n";
    else {
        b += "<UL>\n";
        // A browser on another machine learns what is wrong, not where this
        // user's files are.
        const std::string file = platform::SettingsFilePath();
        for (std::string problem : problems) {
            // Replaces every occurrence, as one problem may name the file more than once. The
            // check for an empty path is needed: an empty string is found at position 0 each time,
            // and the loop would never end.
            for (std::size_t at; !local && !file.empty() && (at = problem.find(file)) != std::string::npos;)
                problem.replace(at, file.size(), "the settings file");
            b += "<LI>" + Escaped(problem) + "\n";
        }
        b += "</UL>\n";
    }
    // The same two conditions guard /forget-tls in AnswerForRuv. Keep them alike, or the page
    // offers a form whose request ends in "Not Found".
    if (local && HttpsOrigins()) {
        b += "<H2>Forget a TLS origin</H2>\n<P>Ruv asks a site over TLS once the site itself said so (a redirect "
             "to its https:// self, Strict-Transport-Security). If that site now fails, enter its host name to "
             "have Ruv ask it over plain HTTP again.</P>\n";
        b += "<FORM ACTION=\"/forget-tls\" METHOD=GET><INPUT TYPE=HIDDEN NAME=token VALUE=\"" +
             Escaped(ForgetToken()) +
             "\">Host: <INPUT NAME=host SIZE=40> <INPUT TYPE=SUBMIT VALUE=\"Forget\"></FORM>\n";
    }
    const auto [host, port] = HostAndPort(reached);
    // Built from the address this browser used, so the link works from the browser's side even
    // when Ruv listens on several addresses.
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
    // The first five characters include the colon, which keeps "https:" from matching "http:".
    return "function FindProxyForURL(url, host) {\n"
           "    if (url.substring(0, 5).toLowerCase() == \"http:\")\n"
           "        return \"PROXY " + reached + "\";\n"
           "    return \"DIRECT\";\n"
           "}\n";
}

// "%41" and "+" as a form sends them; none for a broken escape.
std::optional<std::string> FormDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both hex digits must lie inside the text: in "%4" the index is 0 and the size 2, so
            // 0 + 2 >= 2 gives none, while "%41" with size 3 passes.
            if (i + 2 >= text.size()) return std::nullopt;
            int value = 0;
            for (std::size_t j = i + 1; j <= i + 2; ++j) {
                const char h = text[j];
                const int digit = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                if (digit < 0) return std::nullopt;
                // Each digit shifts the earlier one up by four bits: "41" gives 4, then 4 * 16 + 1
                // = 65, the letter A.
                value = value * 16 + digit;
            }
            out += static_cast<char>(value);
            // Steps over the two digits; the loop's own increment steps over the percent sign.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The value of `name` in a query, decoded; none when absent or broken.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    // Takes one pair off the front in each round. In "token=1&host=a" the first round leaves
    // "host=a". The first pair with the name decides, even if its value is broken, and a pair
    // without "=" is passed over.
    for (std::string_view rest = query; !rest.empty();) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name)
            return FormDecoded(pair.substr(equals + 1));
    }
    return std::nullopt;
}

// Compares in time that depends on the lengths alone, so the token cannot
// be guessed byte by byte.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned differ = 0;
    // A differing byte leaves bits set that no later byte can clear: 'a' ^ 'b' is 3, and differ
    // stays nonzero to the end.
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// The host of what a user may type: "host", "host:port" or a URL.
std::string_view HostTyped(std::string_view typed) {
    typed = platform::TrimBlanks(typed);
    for (std::string_view scheme : {"http://", "https://"})
        if (platform::StartsWithNoCase(typed, scheme)) typed.remove_prefix(scheme.size());
    typed = typed.substr(0, typed.find_first_of("/?#"));
    // An IPv6 address is full of colons, so a bracketed host ends at its bracket instead. Without
    // a closing bracket the text is passed on as it is, for MakeHttpOrigin to judge.
    if (typed.starts_with('[')) {
        const std::size_t close = typed.find(']');
        return close == std::string_view::npos ? typed : typed.substr(0, close + 1);
    }
    return typed.substr(0, typed.find(':'));
}

// Escapes the title but inserts the body as HTML, so the caller must escape whatever it puts there
// from outside.
std::string SmallPage(std::string_view title, const std::string& body) {
    return "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n<HTML><HEAD><TITLE>" + Escaped(title) +
           "</TITLE></HEAD>\n<BODY>\n<H1>" + Escaped(title) + "</H1>\n<P>" + body +
           "</P>\n<P><A HREF=\"/\">Back to the status page</A></P>\n<HR>Ruv</BODY></HTML>\n";
}

// Declared ahead because ForgetAnswer uses it before its definition.
std::string Answer(std::string_view type, const std::string& body, bool head);

std::string ForgetAnswer(std::string_view query) {
    std::optional<std::string> token = QueryValue(query, "token");
    // Checked before the host is even read, so a request without the right token changes nothing.
    // A missing token and a wrong one get the same 403.
    if (!token || !SameSecret(*token, ForgetToken()))
        return pages::ErrorPage("403", "Forbidden",
                                "This form has expired or did not come from Ruv's status page. Open the status page "
                                "again and use its form.");
    std::optional<std::string> typed = QueryValue(query, "host");
    // The host is a view into typed, which therefore has to stay alive until the origin is made.
    // Without a host field it is empty.
    const std::string_view host = typed ? HostTyped(*typed) : std::string_view();
    // The port only completes the origin; Forget is given the host alone.
    std::optional<HttpOrigin> checked = MakeHttpOrigin(host, 443);
    std::string body;
    if (!checked) {
        body = "That is not a host name: " + Escaped(typed.value_or("")) + ".";
    } else if (KnownTlsOrigins().Forget(checked->host)) {
        body = "Ruv forgot " + Escaped(checked->host) +
               " as a TLS origin on every port, its Strict-Transport-Security included. Its http:// URLs go over "
               "plain HTTP again until the site redirects to https:// or sends Strict-Transport-Security again; "
               "http://" + Escaped(checked->host) + ":443/ URLs still go over TLS.";
    } else {
        body = "Ruv did not remember " + Escaped(checked->host) + " as a TLS origin.";
    }
    return Answer("text/html", SmallPage("Forget a TLS origin", body), false);
}

std::string Answer(std::string_view type, const std::string& body, bool head) {
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: ";
    // The length is that of the body even when head leaves the body out, so HEAD reports the same
    // header as GET.
    answer.append(type).append("\r\nContent-Length: ").append(std::to_string(body.size()));
    answer += "\r\nPragma: no-cache\r\n\r\n";
    if (!head) answer += body;
    return answer;
}
}  // namespace

const std::string& ForgetToken() {
    // A local static is initialised once, even when several connection threads come first
    // together, so the form and the later check see the same token.
    static const std::string token = [] {
        std::random_device random;
        std::string hex;
        for (int i = 0; i < 4; ++i) {
            // Room for eight hex digits and the terminating zero. The zero padding in the format
            // keeps every part at eight, so the token has 4 * 8 = 32 characters.
            char part[9];
            std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
            hex += part;
        }
        return hex;
    }();
    return token;
}

std::string AnswerForRuv(std::string_view line, const std::string& reached, bool localClient) {
    std::optional<Asked> asked = ReadAsked(line);
    if (!asked) return {};
    if (asked->path == "/" || asked->path == "/index.html")
        return Answer("text/html", StatusBody(reached, localClient), asked->head);
    // A visitor from another machine, a HEAD request, or Ruv with HTTPS origins off falls through
    // to the not-found page, as if the path did not exist.
    if (asked->path == "/forget-tls" && localClient && !asked->head && HttpsOrigins())
        return ForgetAnswer(asked->query);
    if (asked->path == "/proxy.pac" || asked->path == "/wpad.dat")
        return Answer("application/x-ns-proxy-autoconfig", PacBody(reached), asked->head);
    const std::string_view notFound = pages::kNotFound;
    // For HEAD the fixed page is cut just after its header; the 4 is the length of the blank
    // line's "\r\n\r\n", which has to stay.
    return std::string(asked->head ? notFound.substr(0, notFound.find("\r\n\r\n") + 4) : notFound);
}

void AnswerVisit(int client, const ClientPeer& peer, std::string_view line) {
    // The address comes from Ruv's own end of this connection, not from a Host header, so the PAC
    // file names what the browser really connected to.
    const std::string answer = AnswerForRuv(line, platform::LocalEndpoint(client).value_or(""), peer.local());
    NotePageSent(answer);
    SendHttp(client, answer.data(), static_cast<int>(answer.size()));
}
