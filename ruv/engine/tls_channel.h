// TLS as a module of its own, ruvtls.so beside the packs: OpenSSL is linked
// into it alone, and ruv maps it, and through it libssl and libcrypto, at the
// first https:// origin, so that a proxy that never meets one never carries
// them. tls::Session (tls.h) is the engine's view; this is what lies between
// it and the module.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tls {

// What one read of plaintext brought. Again: nothing to read yet (wait for
// the socket and ask again). End: the origin closed, cleanly or not, or the
// session failed; what came before is all there is.
enum class Got { Data, Again, End };
struct Received {
    Got got;
    std::size_t count;  // bytes written to the caller's buffer on Data
};

// One established TLS session inside the module, with tls::Session's
// (tls.h) contracts for Receive, SendAll and HasPending; deleting it sends
// close_notify when it can without waiting and frees the session.
class Channel {
public:
    virtual ~Channel() = default;
    virtual Received Receive(char* data, std::size_t size) = 0;
    virtual bool SendAll(std::string_view bytes, bool (*stop)()) = 0;
    virtual bool HasPending() const = 0;
};

}  // namespace tls

// Looked up as the packs are (platform::LoadLibrary): beside the executable,
// or in the installed pack directory.
inline constexpr char kTlsModule[] = "ruvtls.so";
inline constexpr char kTlsEntry[] = "RuvTlsOpen";

extern "C" {
// The module's one export: tls::Session::Open's contract, with `host` as
// `hostSize` bytes; the caller owns the channel.
tls::Channel* RuvTlsOpen(int fd, const char* host, std::size_t hostSize, bool (*stop)(), std::string* reason);
}

namespace tls {

using OpenFunction = decltype(&RuvTlsOpen);

// The module's entry, loaded by the first call in the process whichever
// thread makes it (later calls wait for it and share the result). Null when
// the module or its entry cannot be loaded; the first call then says why in
// one line on standard error and in the debug log. A loaded module is never
// unloaded.
OpenFunction ModuleEntry();

}  // namespace tls
