// The one place where a refusal becomes a page on the wire.
#include "ruv/engine/refusal.h"

#include "libruv.h"
#include "ruv/engine/connection_report.h"
#include "ruv/texts/fixed_texts.h"

// Turns a refusal into the page the browser gets and sends it. SendRefusal drops silent refusals,
// has RefusalPage pick or build the text from the record's page kind, then notes that text and
// writes it to the client socket.
std::string RefusalPage(const Refusal& r) {
    const int number = static_cast<int>(r.number);
    switch (r.page) {
    case Refusal::Page::None: return {};
    case Refusal::Page::BadRequest: return pages::BadRequest(r.text);
    case Refusal::Page::RequestTimeout: return pages::RequestTimeout(number);
    // Takes r.number unconverted, while the timeout and connection-count pages get it narrowed to
    // int.
    case Refusal::Page::HeaderTooLarge: return pages::HeaderTooLarge(r.number);
    case Refusal::Page::ClientForbidden: return pages::ClientForbidden(r.text);
    case Refusal::Page::DestinationForbidden: return pages::DestinationForbidden(r.text);
    case Refusal::Page::NotFound: return std::string(pages::kNotFound);
    case Refusal::Page::NoTunnel: return std::string(pages::kNoTunnel);
    case Refusal::Page::NoResponse: return std::string(pages::kNoResponse);
    case Refusal::Page::InternalError: return std::string(pages::kInternalError);
    case Refusal::Page::NoLanguagePack: return std::string(pages::kNoLanguagePack);
    case Refusal::Page::SecureConnectionFailed: return pages::SecureConnectionFailed(r.text, r.reason);
    case Refusal::Page::RememberedTlsFailed: return pages::RememberedTlsFailed(r.text, r.reason);
    case Refusal::Page::TooManyConnections: return pages::TooManyConnections(number);
    }
    // Reached only by a value that matches no case; it yields an empty page, as None does.
    return {};
}

void SendRefusal(int client, const Refusal& refusal) {
    if (refusal.silent()) return;
    const std::string page = RefusalPage(refusal);
    // Noted before the send, whose result is not looked at here, so the note does not depend on
    // delivery.
    NotePageSent(page);
    SendHttp(client, page.data(), static_cast<int>(page.size()));
}
