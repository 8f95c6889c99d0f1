// The upstream side of one connection: a plain socket to the origin server
// or the upstream proxy, or TLS over one. The relay speaks to both alike;
// what goes to either is logged and paced the same way.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/socket.h"
#include "ruv/engine/connection_registry.h"
#include "ruv/engine/tls.h"

// What one receive from the upstream brought.
struct UpstreamRead {
    enum class Got { Data, Again, End };
    Got got;
    std::size_t count;  // bytes on Data
};

// A byte stream to the upstream that somebody else owns.
class UpstreamStream {
public:
    virtual ~UpstreamStream() = default;
    virtual int fd() const = 0;
    // Every byte, logged first and paced like SendHttp. True when all went.
    virtual bool Send(std::string_view bytes) = 0;
    virtual UpstreamRead Receive(char* data, std::size_t size) = 0;
    // Bytes wait that the socket itself no longer shows (decrypted ones).
    virtual bool HasPending() const { return false; }
    // The origin is reached over TLS.
    virtual bool Secure() const { return false; }
};

// The plain socket `fd`, not owned.
class PlainStream final : public UpstreamStream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}
    int fd() const override { return fd_; }
    bool Send(std::string_view bytes) override;
    UpstreamRead Receive(char* data, std::size_t size) override;

private:
    int fd_;
};

// TLS over a socket that somebody else owns.
class TlsStream final : public UpstreamStream {
public:
    explicit TlsStream(std::unique_ptr<tls::Session> session) : session_(std::move(session)) {}
    int fd() const override { return session_->fd(); }
    bool Send(std::string_view bytes) override;
    UpstreamRead Receive(char* data, std::size_t size) override;
    bool HasPending() const override { return session_->HasPending(); }
    bool Secure() const override { return true; }

private:
    std::unique_ptr<tls::Session> session_;
};

// The upstream socket of one connection, or none (get() is -1). From before
// its connect until it is closed it is registered with EndConnections, so a
// connection blocked in connect, in a send or in the relay is woken at exit.
class UpstreamSocket {
public:
    UpstreamSocket() = default;
    // Takes `socket` and registers it.
    explicit UpstreamSocket(platform::Socket socket);
    UpstreamSocket(UpstreamSocket&&) = default;
    // Unregisters and closes the old socket before it takes the new one.
    UpstreamSocket& operator=(UpstreamSocket&& other) noexcept;

    int get() const { return socket_.get(); }
    bool valid() const { return socket_.valid(); }

private:
    platform::Socket socket_;
    // Declared after socket_, so it is unregistered before the socket closes.
    ShutdownOnEnd wake_;
};

// An upstream socket with the stream spoken over it.
class Upstream {
public:
    Upstream() = default;
    explicit Upstream(UpstreamSocket socket);  // plain
    Upstream(UpstreamSocket socket, std::unique_ptr<tls::Session> session);
    Upstream(Upstream&&) = default;
    Upstream& operator=(Upstream&& other) noexcept;

    // The origin or upstream proxy is spoken to over TLS.
    bool secure() const { return stream_ && stream_->Secure(); }

    bool valid() const { return socket_.valid(); }
    int get() const { return socket_.get(); }
    UpstreamStream& stream() { return *stream_; }

private:
    UpstreamSocket socket_;
    // Declared after the socket, so it goes first: a TLS session says goodbye
    // on an open socket.
    std::unique_ptr<UpstreamStream> stream_;
};
