// tls::Session over the TLS module: the engine's side, which links no
// OpenSSL; where the module's entry comes from is ModuleEntry's business.
#include "ruv/engine/tls.h"

#include "ruv/engine/tls_channel.h"

namespace tls {

struct Session::State {
    std::unique_ptr<Channel> channel;
};

Session::Session(int fd, std::unique_ptr<State> state) : fd_(fd), state_(std::move(state)) {}

Session::~Session() = default;

std::unique_ptr<Session> Session::Open(int fd, std::string_view host, bool (*stop)(), std::string* reason) {
    OpenFunction open = ModuleEntry();
    if (open == nullptr) {
        // As when the library cannot make a context: the browser's page says so.
        if (reason != nullptr) *reason = "TLS is not available";
        return nullptr;
    }
    std::unique_ptr<Channel> channel(open(fd, host.data(), host.size(), stop, reason));
    if (!channel) return nullptr;
    return std::unique_ptr<Session>(new Session(fd, std::make_unique<State>(State{std::move(channel)})));
}

Session::Received Session::Receive(char* data, std::size_t size) { return state_->channel->Receive(data, size); }

bool Session::SendAll(std::string_view bytes, bool (*stop)()) { return state_->channel->SendAll(bytes, stop); }

bool Session::HasPending() const { return state_->channel->HasPending(); }

}  // namespace tls
