// Fuzzes the request line: assembled from chunks cut as recv might cut
// them, then matched, split and rewritten. Nothing may crash, and every line
// that is accepted must come out within the room the rest of Ruv gives it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ruv/engine/request_line.h"

namespace {
void Require(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte is the chunk size, the rest is what the browser sends.
    const std::size_t step = 1 + data[0] % 512;
    std::span<const char> bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestLineReader reader;
    RequestLineReader::State state = RequestLineReader::State::NeedMore;
    while (!bytes.empty() && state == RequestLineReader::State::NeedMore) {
        std::span<const char> chunk = bytes.first(std::min(step, bytes.size()));
        RequestLineReader::Progress p = reader.Take(chunk);
        Require(p.used <= chunk.size());
        state = p.state;
        bytes = bytes.subspan(chunk.size());
    }
    if (state != RequestLineReader::State::Complete) return 0;

    std::string_view line = reader.line();
    Require(line.size() <= kRequestLineRoom && line.ends_with('\n'));
    std::optional<RequestTarget> target = ParseRequestLine(line);
    if (!target) return 0;
    Require(!target->host.empty() && target->host.size() <= kHostRoom);
    Require(!target->port.empty() && target->port.size() <= kPortRoom);
    Require(target->path.starts_with('/') && target->path.size() <= kPathRoom);
    for (const std::string* part : {&target->host, &target->port, &target->path})
        Require(part->find_first_of(std::string_view("\0 \n", 3)) == std::string::npos);
    for (bool viaProxy : {false, true}) {
        std::string rewritten = RewriteRequestLine(*target, viaProxy);
        Require(rewritten.ends_with(" HTTP/1.0\r\n") && rewritten.size() <= line.size() + 14);
    }
    std::optional<std::uint16_t> port = PortNumber(target->port);
    Require(!port || *port != 0);
    (void)IsLocalHost(target->host);
    return 0;
}
