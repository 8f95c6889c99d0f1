#include "ruv/engine/connection.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sys/socket.h>

#include "libruv.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/relay.h"
#include "ruv/engine/request.h"
#include "ruv/engine/settings.h"
#include "ruv/fileserver/fileserver.h"

namespace {
constexpr char kNoLanguagePack[] =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";
static_assert(sizeof kNoLanguagePack - 1 == 103);

std::mutex registryMutex;
std::condition_variable registryChanged;
std::set<int> liveSockets;  // guarded by registryMutex
int liveConnections = 0;    // guarded by registryMutex
std::atomic<bool> ending{false};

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
        }
    }
    ~ConnectionScope() {
        if (!admitted_) return;
        std::lock_guard<std::mutex> lock(registryMutex);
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
}  // namespace

ShutdownOnEnd::ShutdownOnEnd(int fd) : fd_(fd) {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.insert(fd_);
    if (ending.load()) ::shutdown(fd_, SHUT_RDWR);
}

ShutdownOnEnd::~ShutdownOnEnd() {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.erase(fd_);
}

bool ConnectionsEnding() { return ending.load(); }

int OpenConnections() {
    std::lock_guard<std::mutex> lock(registryMutex);
    return liveConnections;
}

bool EndConnections(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(registryMutex);
    ending.store(true);
    for (int fd : liveSockets) ::shutdown(fd, SHUT_RDWR);
    return registryChanged.wait_for(lock, patience, [] { return liveConnections == 0; });
}

int ConnectionThread(int clientFd) {
    platform::Socket client(clientFd);
    ConnectionScope scope(client.get());
    if (!scope.admitted()) return 0;

    // The connection keeps its own copy of the font name, so a change in the
    // options dialog can never hand a pack a name and length that disagree.
    char fontName[SETTINGS_FONT_NAME_ROOM];
    RuvBuf out{};
    ResponseState response{};
    {
        Settings now = CopySettings();
        std::memcpy(fontName, now.szFontName, sizeof fontName);
        fontName[sizeof fontName - 1] = 0;
        out.fontNameLength = now.fontNameLength;
        out.fontSize = now.iFontSize;
    }
    out.decodeState = 1;
    out.detectedEncoding = 0;
    out.fontState = 1;
    out.fontName = fontName;
    out.bufferFill = 0;
    out.inTag = 0;
    out.spaceEmitted = 0;
    response.inHeader = 1;
    response.lineLength = 0;
    response.contentLength = 0;
    response.mode = CONTENT_RAW;
    response.bodyCount = 0;
    response.firstBody = 1;
    char16_t localPath[kLocalPathRoom] = {};

    if (!ActivePackHasEntry()) {
        SendHttp(client.get(), kNoLanguagePack, static_cast<int>(sizeof kNoLanguagePack - 1));
        return 0;
    }

    UpstreamSocket upstream = ReadRequest(client.get(), localPath);
    if (upstream.valid()) {
        RelayTrack track;
        while (!ConnectionsEnding()) {
            if (!RelayRequest(client.get(), upstream.get())) break;
            platform::YieldNow();
            if (!RelayResponse(upstream.get(), client.get(), &out, &response, &track)) break;
            platform::YieldNow();
        }
    } else if (localPath[0] != 0) {
        ServeLocalFile(client.get(), localPath, &response, &out);
    }
    return 0;
}
