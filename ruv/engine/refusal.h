// Why a browser's request is not served, as a value: which of Ruv's fixed
// error pages answers it, with what that page names, or none at all. Every
// step of a request (its reading, its route, its connect) records its
// failure so; the one sender below turns it into the page.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

struct Refusal {
    enum class Page {
        None,                    // the connection closes without a word
        BadRequest,              // 400: `text` is what was wrong
        RequestTimeout,          // 408: `number` is iRequestTimeoutS
        HeaderTooLarge,          // 431: `number` is the room in bytes
        ClientForbidden,         // 403: `text` is the client's address
        DestinationForbidden,    // 403: `text` names the destination
        NotFound,                // 404: the origin's name is not found
        NoTunnel,                // 501: CONNECT where Ruv reaches https:// origins itself
        NoResponse,              // 500: the origin or upstream proxy gives no response
        InternalError,           // 500: no socket for the connect
        NoLanguagePack,          // 500: no pack converts the response's content
        SecureConnectionFailed,  // 502: `text` is the host, `reason` why TLS failed
        RememberedTlsFailed,     // 502: as SecureConnectionFailed, for a remembered TLS origin
        TooManyConnections,      // 503: `number` is iMaxConnections
    };
    Page page = Page::None;
    std::string text;
    std::string reason;
    std::size_t number = 0;

    Refusal() = default;
    Refusal(Page p, std::string pageText = {}, std::string why = {})
        : page(p), text(std::move(pageText)), reason(std::move(why)) {}
    Refusal(Page p, std::size_t pageNumber) : page(p), number(pageNumber) {}

    bool silent() const { return page == Page::None; }
};

// The whole page for `refusal`, status line and header section included; empty for
// Page::None.
std::string RefusalPage(const Refusal& refusal);

// Sends the page for `refusal` to `client` (nothing for Page::None) and notes
// its status for the connection's report.
void SendRefusal(int client, const Refusal& refusal);
