#include "ruv/engine/upstream.h"

#include "libruv.h"
#include "platform/thread.h"
#include "ruv/engine/service_settings.h"

bool PlainStream::Send(std::string_view bytes) {
    return bytes.empty() || SendHttp(fd_, bytes.data(), static_cast<int>(bytes.size())) != 0;
}

UpstreamRead PlainStream::Receive(char* data, std::size_t size) {
    std::optional<std::size_t> n = platform::Receive(fd_, data, size);
    // No result and a count of zero both become End; a plain stream never answers Again.
    if (!n || *n == 0) return {UpstreamRead::Got::End, 0};
    return {UpstreamRead::Got::Data, *n};
}

bool TlsStream::Send(std::string_view bytes) {
    if (bytes.empty()) return true;
    // The debug log holds the request as it is meant, as for a plain origin.
    WriteLogFile(bytes.data(), static_cast<int>(bytes.size()));
    // The result is kept until after the pause, which is made even when the send failed.
    const bool sent = session_->SendAll(bytes, ConnectionsEnding);
    // The pause SendHttp makes after each send, kept for TLS so that both
    // kinds of upstream are paced alike.
    if (const int pause = SendPauseMs(); pause > 0) platform::Pause(std::chrono::milliseconds(pause));
    return sent;
}

UpstreamRead TlsStream::Receive(char* data, std::size_t size) {
    tls::Session::Received r = session_->Receive(data, size);
    switch (r.got) {
    case tls::Session::Got::Data: return {UpstreamRead::Got::Data, r.count};
    case tls::Session::Got::Again: return {UpstreamRead::Got::Again, 0};
    case tls::Session::Got::End: break;
    }
    return {UpstreamRead::Got::End, 0};
}

UpstreamSocket::UpstreamSocket(platform::Socket socket)
    : socket_(std::move(socket)), wake_(socket_.get()) {}

UpstreamSocket& UpstreamSocket::operator=(UpstreamSocket&& other) noexcept {
    if (this != &other) {
        wake_ = ShutdownOnEnd();
        socket_.reset();
        socket_ = std::move(other.socket_);
        wake_ = std::move(other.wake_);
    }
    return *this;
}

Upstream::Upstream(UpstreamSocket socket)
    : socket_(std::move(socket)), stream_(std::make_unique<PlainStream>(socket_.get())) {}

Upstream::Upstream(UpstreamSocket socket, std::unique_ptr<tls::Session> session)
    : socket_(std::move(socket)), stream_(std::make_unique<TlsStream>(std::move(session))) {}

Upstream& Upstream::operator=(Upstream&& other) noexcept {
    if (this != &other) {
        // Assigning `socket_` first would close the old socket under a TLS session still using it.
        stream_.reset();
        socket_ = std::move(other.socket_);
        stream_ = std::move(other.stream_);
    }
    return *this;
}
