#include "ruv/engine/connection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "libruv.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "ruv/engine/access.h"
#include "ruv/engine/access_log.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/local_reply.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/relay.h"
#include "ruv/engine/request.h"
#include "ruv/engine/response_relay.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/traffic.h"
#include "ruv/fileserver/fileserver.h"
#include "ruv/fixed_texts.h"

namespace {
std::mutex registryMutex;
std::condition_variable registryChanged;
std::set<int> liveSockets;  // guarded by registryMutex
int liveConnections = 0;    // guarded by registryMutex
std::atomic<bool> ending{false};
// The connections whose request is not whole yet, by order of admission:
// the ones an idle connect may be evicted from.
struct Incomplete {
    int fd = -1;
    std::chrono::steady_clock::time_point admitted;
};
std::map<std::uint64_t, Incomplete> incomplete;  // guarded by registryMutex
// A browser's request may still be on its way just after the connect; one
// whose bytes wait unread is about to be read, not idle.
constexpr auto kEvictionGrace = std::chrono::milliseconds(250);
std::uint64_t admissions = 0;             // guarded by registryMutex
// This thread's key in `incomplete`; 0 outside a ConnectionThread.
thread_local std::uint64_t ownAdmission = 0;

// What a local reply takes from this connection's side.
constexpr ReplyHooks kReplyHooks{ConnectionsEnding, StartLocalText, SendPauseMs, NotePageSent};

// Counts one ConnectionThread for as long as it runs.
class ConnectionScope {
public:
    explicit ConnectionScope(int client) {
        std::lock_guard<std::mutex> lock(registryMutex);
        admitted_ = !ending.load();
        if (admitted_) {
            ++liveConnections;
            liveSockets.insert(client);
            client_ = client;
            ownAdmission = ++admissions;
            incomplete.emplace(ownAdmission, Incomplete{client, std::chrono::steady_clock::now()});
        }
    }
    ~ConnectionScope() {
        if (!admitted_) return;
        std::lock_guard<std::mutex> lock(registryMutex);
        // Before the socket closes: an eviction never meets a reused number.
        incomplete.erase(ownAdmission);
        ownAdmission = 0;
        liveSockets.erase(client_);
        --liveConnections;
        registryChanged.notify_all();
    }
    ConnectionScope(const ConnectionScope&) = delete;
    ConnectionScope& operator=(const ConnectionScope&) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
    int client_ = -1;
};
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
    explicit ReportedConnection(int client) : client_(client), scope_(report_) {
        if (std::optional<platform::IpAddress> peer = platform::PeerAddress(client))
            report_.client = platform::FormatIpAddress(*peer);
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
}  // namespace

ShutdownOnEnd::ShutdownOnEnd(int fd) : fd_(fd) {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.insert(fd_);
    if (ending.load()) platform::ShutdownBoth(fd_);
}

ShutdownOnEnd::~ShutdownOnEnd() {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.erase(fd_);
}

bool ConnectionsEnding() { return ending.load(); }

void NoteRequestComplete() {
    if (ownAdmission == 0) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    incomplete.erase(ownAdmission);
}

bool EvictOldestIncomplete() {
    const auto admittedBefore = std::chrono::steady_clock::now() - kEvictionGrace;
    std::lock_guard<std::mutex> lock(registryMutex);
    // Under the lock its owner can neither complete nor close it meanwhile.
    for (auto it = incomplete.begin(); it != incomplete.end() && it->second.admitted <= admittedBefore; ++it) {
        if (platform::WaitReadable(it->second.fd, 0) != platform::Wait::Timeout) continue;
        platform::ShutdownBoth(it->second.fd);
        incomplete.erase(it);
        return true;
    }
    return false;
}

int OpenConnections() {
    std::lock_guard<std::mutex> lock(registryMutex);
    return liveConnections;
}

bool EndConnections(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(registryMutex);
    ending.store(true);
    for (int fd : liveSockets) platform::ShutdownBoth(fd);
    return registryChanged.wait_for(lock, patience, [] { return liveConnections == 0; });
}

void TurnAwayThread(int clientFd, int limit) {
    platform::Socket client(clientFd);
    ShutdownOnEnd wake(client.get());
    const std::string page = pages::TooManyConnections(limit);
    SendHttp(client.get(), page.data(), static_cast<int>(page.size()));
}

namespace {
// The request and its answer, once the browser has begun to send. Never
// inlined into ConnectionThread: its records and the request reader's
// buffers take several kilobytes of stack, which a connection that sends
// nothing yet then never touches.
[[gnu::noinline]] void ServeRequest(int client, const RequestDeadline& deadline) {
    // The connection keeps its own copy of the font name, so a change in the
    // options dialog can never hand a pack a name and length that disagree.
    char fontName[SETTINGS_FONT_NAME_ROOM];
    const Settings now = CopySettings();
    std::memcpy(fontName, now.szFontName, sizeof fontName);
    fontName[sizeof fontName - 1] = 0;
    RuvBuf out = RuvBufStart(fontName, now.fontNameLength, now.iFontSize);
    ResponseState response = ResponseStateStart(CONTENT_RAW);
    char16_t localPath[kLocalPathRoom] = {};

    GatheredSends gathered(client);
    ProxiedRequest proxied = ReadRequest(client, localPath, deadline);
    if (proxied.upstream.valid()) {
        ForwardedRequest& request = proxied.request;
        Upstream& upstream = proxied.upstream;
        IdleWatch idle;
        const ServiceSettings service = CopyServiceSettings();
        idle.limit = std::chrono::seconds(service.idleTimeoutS);
        for (;;) {
            ResponseRelay relay(client, out, response,
                                {HttpsOrigins() ? &request : nullptr, &idle, std::chrono::seconds(service.originTimeoutS)});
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
            if (step != RelayStep::AskAgainOverTls || ConnectionsEnding()) break;
            upstream = AskAgainOverTls(client, request);
            if (!upstream.valid()) break;
            response = ResponseStateStart(CONTENT_RAW);
        }
    } else if (localPath[0] != 0) {
        ServeLocalFile(client, localPath, &response, &out, kReplyHooks);
    }
}
}  // namespace

int ConnectionThread(int clientFd) {
    platform::Socket client(clientFd);
    ConnectionScope scope(client.get());
    if (!scope.admitted()) return 0;
    // The request's time runs from the connect.
    const RequestDeadline deadline = RequestDeadline::FromNow();
    ReportedConnection reported(client.get());
    // A client that is not let in learns only that; nothing of it is read.
    if (!ClientAllowedNow(client.get())) {
        NoteRequestComplete();  // being answered: no idle connect
        std::optional<platform::IpAddress> peer = platform::PeerAddress(client.get());
        const std::string page = pages::ClientForbidden(peer ? platform::FormatIpAddress(*peer) : "this address");
        NotePageSent(page);
        SendHttp(client.get(), page.data(), static_cast<int>(page.size()));
        return 0;
    }

    // Without charset routing every body is the active pack's, so no pack
    // means no service. With it, only a body for the active pack is refused,
    // where its converter is chosen (the relay's Convert, StartLocalText).
    if (!CharsetRouting() && !ActivePackHasEntry()) {
        NoteRequestComplete();
        NotePageSent(pages::kNoLanguagePack);
        SendHttp(client.get(), pages::kNoLanguagePack.data(), static_cast<int>(pages::kNoLanguagePack.size()));
        return 0;
    }

    AwaitRequestStart(client.get(), deadline);
    ServeRequest(client.get(), deadline);
    return 0;
}
