// What Ruv itself writes to a browser, shared by the proxy engine and the
// local file server: the fixed error pages (byte for byte, sent with their
// exact length) and the wrapping of a converted plain-text body.
#pragma once

#include <string>
#include <string_view>

#include "libruv.h"
#include "ruv_records.h"

namespace pages {

constexpr std::string_view kNoLanguagePack =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";
constexpr std::string_view kInternalError =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>Internal error</B><HR>Ruv</BODY></HTML>";
constexpr std::string_view kNoResponse =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>No Response</B><HR>Ruv</BODY></HTML>";
constexpr std::string_view kForbidden =
    "HTTP/1.0 403 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>Forbidden</B><HR>Ruv</BODY></HTML>";
constexpr std::string_view kNotFound =
    "HTTP/1.0 404 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>Not Found</B><HR>Ruv</BODY></HTML>";

// The answer to CONNECT where Ruv fetches https:// origins itself.
constexpr std::string_view kNoTunnel =
    "HTTP/1.0 501 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>Not Implemented</B><BR>Ruv does not tunnel connections. "
    "Ask for http:// URLs through Ruv: it fetches https:// sites for you.<HR>Ruv</BODY></HTML>";

// Text for the body of a page: markup characters become references.
inline std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The form every page below shares: status, a bold title, then `body`
// (already HTML).
inline std::string ErrorPage(std::string_view status, std::string_view title, std::string_view body) {
    std::string page = "HTTP/1.0 ";
    page.append(status).append(" Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>").append(title);
    page.append("</B><BR>").append(body).append("<HR>Ruv</BODY></HTML>");
    return page;
}

// A TLS origin that could not be reached safely: which one and why. Ruv
// then never asks it over plain HTTP instead.
inline std::string SecureConnectionFailed(std::string_view host, std::string_view reason) {
    return ErrorPage("502", "Secure Connection Failed",
                     EscapeHtml(host) + ": " + EscapeHtml(reason) +
                         "<BR>Ruv does not ask this site over plain HTTP instead.");
}

// A request that is not what it seems (a user in its address, a host that
// is none, control bytes, lengths that disagree): nothing of it went on.
inline std::string BadRequest(std::string_view why) {
    return ErrorPage("400", "Bad Request", EscapeHtml(why) + " Ruv has passed nothing of it on.");
}

// A TLS origin Ruv went to only because it remembered it as one (its own
// redirect to https://, its Strict-Transport-Security, a link to its TLS
// port), failed: which one, why, and how the memory of it is cleared.
inline std::string RememberedTlsFailed(std::string_view host, std::string_view reason) {
    return ErrorPage("502", "Secure Connection Failed",
                     EscapeHtml(host) + ": " + EscapeHtml(reason) +
                         "<BR>Ruv asked this site over TLS because it remembered it as a TLS origin (the site "
                         "redirected to https:// or sent Strict-Transport-Security, or a link named its TLS port). "
                         "Ruv does not ask it over plain HTTP instead.<BR>To have Ruv forget it, open Ruv's status "
                         "page (Ruv's own address, for example http://127.0.0.1:8000/) in a browser on the machine "
                         "Ruv runs on and use \"Forget a TLS origin\".");
}

// A request header that did not come whole within iRequestTimeoutS, or
// that is larger than Ruv takes: nothing of it went on.
inline std::string RequestTimeout(int seconds) {
    return ErrorPage("408", "Request Timeout",
                     "The request did not come whole within " + std::to_string(seconds) +
                         " seconds (iRequestTimeoutS). Ruv has passed nothing of it on.");
}
// A header section past the `room` Ruv takes: `whose` it is, then `after`,
// what became of the message.
inline std::string PastRoom(std::string_view status, std::string_view title, std::string_view whose,
                            std::size_t room, std::string_view after) {
    std::string body(whose);
    body.append(" is larger than the ").append(std::to_string(room / 1024)).append(" KB Ruv takes").append(after);
    return ErrorPage(status, title, body);
}
inline std::string HeaderTooLarge(std::size_t room) {
    return PastRoom("431", "Request Header Fields Too Large", "The request's header", room,
                    ". Ruv has passed nothing of it on.");
}

// An origin that sent no byte of its answer in time, and one whose answer
// header has no end Ruv would wait for.
inline std::string GatewayTimeout(int seconds) {
    return ErrorPage("504", "Gateway Timeout",
                     "The site did not answer within " + std::to_string(seconds) + " seconds (iOriginTimeoutS).");
}
inline std::string OriginHeaderTooLarge(std::size_t room) {
    return PastRoom("502", "Bad Gateway", "The site's answer header", room, "; Ruv has passed nothing of it on.");
}

// A browser beyond iMaxConnections: it is told the limit and where it is set.
inline std::string TooManyConnections(int limit) {
    return ErrorPage("503", "Too Many Connections",
                     "Ruv serves " + std::to_string(limit) + " connections at once (iMaxConnections). Try again shortly.");
}

// A client that szAllowedClients does not name: which address was refused,
// and how to let it in.
inline std::string ClientForbidden(std::string_view address) {
    return ErrorPage("403", "Forbidden",
                     "Ruv does not serve " + EscapeHtml(address) + ". Add this address to szAllowedClients to let it in.");
}

// A destination that would take a client from elsewhere into the machine
// Ruv runs on.
inline std::string DestinationForbidden(std::string_view destination) {
    return ErrorPage("403", "Forbidden",
                     EscapeHtml(destination) + ": Ruv does not connect other machines to the machine it runs on.");
}

static_assert(kNoLanguagePack.size() == 103 && kInternalError.size() == 101 && kNoResponse.size() == 98);
static_assert(kForbidden.size() == 96 && kNotFound.size() == 96);

}  // namespace pages

// SetRuvBuf with a text; its result, like SetRuvBuf's.
inline int AppendText(int client, RuvBuf* out, std::string_view text) {
    return SetRuvBuf(client, out, text.data(), static_cast<int>(text.size()));
}

// The plain-text wrapping, appended only in CONTENT_PLAIN mode: the browser
// shows the converted text as it is, markup included.
inline void BeginPlainText(int client, ResponseState* response, RuvBuf* out) {
    if (response->mode != CONTENT_PLAIN) return;
    AppendText(client, out, "<HTML>");
    AppendText(client, out, "<PRE>");
}

inline void EndPlainText(int client, ResponseState* response, RuvBuf* out) {
    if (response->mode != CONTENT_PLAIN) return;
    AppendText(client, out, "</PRE>");
    AppendText(client, out, "</HTML>");
}
