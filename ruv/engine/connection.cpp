// A browser connection's thread: the checks at its connect, the request
// read and routed, and its response. The registry that counts it is in
// connection_registry.cpp.
#include "ruv/engine/connection.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "libruv.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "ruv/engine/access.h"
#include "ruv/engine/access_log.h"
#include "ruv/engine/browser_settings.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/form_charset.h"
#include "ruv/engine/local_reply.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/refusal.h"
#include "ruv/engine/relay.h"
#include "ruv/engine/request.h"
#include "ruv/engine/response_relay.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/status_page.h"
#include "ruv/engine/traffic.h"
#include "ruv/engine/upstream_connect.h"
#include "ruv/fileserver/fileserver.h"

namespace {
// The output form of this thread's connection, for its local file's
// converted reply, which the file server starts through a plain hook.
thread_local unicodeconv::OutputForm connectionForm;

std::unique_ptr<TextReply> StartConnectionText(int socket, ResponseState* response, RuvBuf* out,
                                               std::string_view header) {
    return StartLocalText(socket, response, out, header, connectionForm);
}

// What a local reply takes from this connection's side.
constexpr ReplyHooks kReplyHooks{ConnectionsEnding, StartConnectionText, SendPauseMs, NotePageSent};

// Where the pages a browser gets from an origin are remembered for its form data.
std::string FormKeyOf(const ClientPeer& peer, const RequestTarget& target) {
    if (!peer.address) return {};
    return FormCharsetKey(platform::FormatIpAddress(*peer.address), target.host, target.port);
}

// The form a checked szOutput names; the FONT form for any other text.
unicodeconv::OutputForm OutputFormOf(std::string_view text) {
    unicodeconv::OutputForm form;
    if (!unicodeconv::OutputFormNamed(text, form)) form = {};
    return form;
}

// Unpaced, what goes to the browser leaves in large blocks (libruv's
// gathering) from the request's end to the connection's: flushed before
// every wait for more and, at the latest, before the report counts it.
class GatheredSends {
public:
    explicit GatheredSends(int client) : client_(client), on_(SendPauseMs() == 0) {
        if (on_) GatherHttp(client_, 1);
    }
    ~GatheredSends() {
        if (on_) GatherHttp(client_, 0);
    }
    GatheredSends(const GatheredSends&) = delete;
    GatheredSends& operator=(const GatheredSends&) = delete;

private:
    int client_;
    bool on_;
};

// The report of one connection, from its admission to its end, when it is
// counted and logged: before the browser's socket closes, so the kernel
// still has its count of what went to the browser.
class ReportedConnection {
public:
    ReportedConnection(int client, const ClientPeer& peer) : client_(client), scope_(report_) {
        if (peer.address) report_.client = platform::FormatIpAddress(*peer.address);
    }
    ~ReportedConnection() {
        // The kernel's count covers every writer of the socket alike: the
        // relay, the packs through libruv, the file server and the fixed pages.
        report_.toBrowser = platform::BytesWritten(client_).value_or(0);
        CountEnded(report_);
        if (CopyServiceSettings().accessLog) WriteAccessLog(report_);
    }
    ReportedConnection(const ReportedConnection&) = delete;
    ReportedConnection& operator=(const ReportedConnection&) = delete;

private:
    int client_;
    ConnectionReport report_;
    ReportScope scope_;
};

// What a browser learns at its connect, before anything of its request is
// read: 403 when it is not let in. Without charset routing all content is
// the active pack's, so no pack means no service (500); with it, only
// content for the active pack is refused, where its converter is chosen (the
// relay's Convert, StartLocalText).
std::optional<Refusal> RefusedAtConnect(const ClientPeer& peer) {
    if (!ClientAllowedNow(peer)) return Refusal{Refusal::Page::ClientForbidden, peer.Text("this address")};
    if (!CharsetRouting() && !ActivePackHasEntry()) return Refusal{Refusal::Page::NoLanguagePack};
    return std::nullopt;
}

// The relay of a proxied request: the browser's further bytes (its message
// body) to the upstream and the response back, converted, until either side
// is done.
// Returns the refusal for the browser when asking again over TLS failed.
Refusal RelayUntilDone(int client, const ClientPeer& peer, ProxiedRequest& proxied, RuvBuf* out,
                       ResponseState* response, const BrowserSettings& browser) {
    ForwardedRequest& request = proxied.request;
    Upstream& upstream = proxied.upstream;
    IdleWatch idle;
    const ServiceSettings service = CopyServiceSettings();
    idle.limit = std::chrono::seconds(service.idleTimeoutS);
    for (;;) {
        ResponseRelay relay(client, *out, *response,
                            {HttpsOrigins() ? &request : nullptr, &idle, std::chrono::seconds(service.originTimeoutS), &browser,
                             OutputFormOf(browser.output), FormKeyOf(peer, request.target)});
        RelayStep step = RelayStep::More;
        while (!ConnectionsEnding()) {
            if (!RelayRequest(client, upstream.stream(), &request, &idle)) break;
            platform::YieldNow();
            if ((step = relay.Step(upstream.stream())) != RelayStep::More) break;
            if (!FlushHttp(client)) break;
            platform::YieldNow();
        }
        // Asked once more at most: the second asking is over TLS, where
        // a redirect to itself is the origin's own loop.
        if (step != RelayStep::AskAgainOverTls || ConnectionsEnding()) return {};
        Reached again = AskAgainOverTls(peer, request);
        if (!again.upstream.valid()) return again.refusal;
        upstream = std::move(again.upstream);
        *response = ResponseStateStart(CONTENT_RAW);
    }
}

// The file server's response; it takes the path zero-terminated, in its room.
void ServeLocal(int client, const LocalFile& file, RuvBuf* out, ResponseState* response) {
    char16_t path[kLocalPathRoom] = {};
    std::copy(file.path.begin(), file.path.end(), path);
    ServeLocalFile(client, path, response, out, kReplyHooks);
}

// The request and its response, once the browser has begun to send. Never
// inlined into ConnectionThread: its records and the request reader's
// buffers take several kilobytes of stack, which a connection that sends
// nothing yet then never touches.
[[gnu::noinline]] void ServeRequest(int client, const ClientPeer& peer, const RequestDeadline& deadline) {
    // The record the request's header chooses: the connection keeps its own
    // copy of the font name in it, so a change in the options dialog can
    // never hand a pack a name and length that disagree.
    BrowserSettings browser;
    bool chosen = false;
    BrowserScope scope;
    const bool profiles = !CopyProfiles().empty();
    RoutedRequest routed = ReadRoutedRequest(client, peer, deadline, [&](std::optional<std::string_view> userAgent) {
        browser = ChooseBrowserSettings(peer, userAgent);
        chosen = true;
        scope.Set(browser);
        if (ConnectionReport* report = ThisConnection(); report != nullptr && profiles) report->profile = browser.profile;
    });
    if (!chosen) browser = MainBrowserSettings();
    RuvBuf out = RuvBufStart(browser.fontName.c_str(), static_cast<std::int32_t>(browser.fontName.size()),
                             browser.fontSize);
    ResponseState response = ResponseStateStart(CONTENT_RAW);
    connectionForm = OutputFormOf(browser.output);

    // Nothing goes to the browser while its request is read: the gathering
    // begins at the pace the choice has put in force.
    GatheredSends gathered(client);
    Refusal refusal;
    if (Refusal* refused = std::get_if<Refusal>(&routed))
        refusal = std::move(*refused);
    else if (const OwnPage* own = std::get_if<OwnPage>(&routed))
        AnswerVisit(client, peer, own->line);
    else if (const LocalFile* file = std::get_if<LocalFile>(&routed))
        ServeLocal(client, *file, &out, &response);
    else
        refusal = RelayUntilDone(client, peer, std::get<ProxiedRequest>(routed), &out, &response, browser);
    SendRefusal(client, refusal);
}
}  // namespace

void TurnAwayThread(int clientFd, int limit) {
    platform::Socket client(clientFd);
    ShutdownOnEnd wake(client.get());
    SendRefusal(client.get(), Refusal{Refusal::Page::TooManyConnections, static_cast<std::size_t>(limit)});
}

int ConnectionThread(int clientFd) {
    platform::Socket client(clientFd);
    Admission admission(client.get());
    if (!admission.admitted()) return 0;
    // The request's time runs from the connect.
    const RequestDeadline deadline = RequestDeadline::FromNow();
    const ClientPeer peer = ClientPeer::Of(client.get());
    ReportedConnection reported(client.get(), peer);
    // A client that is refused learns only that; nothing of it is read.
    if (std::optional<Refusal> refused = RefusedAtConnect(peer)) {
        NoteRequestComplete();  // being responded to: no idle connect
        SendRefusal(client.get(), *refused);
        return 0;
    }
    AwaitRequestStart(client.get(), deadline);
    ServeRequest(client.get(), peer, deadline);
    return 0;
}
