// Fuzzes what a browser sends: the request line assembled from chunks cut as
// recv might cut them, its target parsed by the URL library and normalized,
// then the header lines and the body's framing. Nothing may crash; a line
// that is accepted must come out within the room the rest of Ruv gives it,
// with a host in its one form, and no header that passes may carry a control
// byte or two framings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ruv/engine/request_header.h"
#include "ruv/engine/request_line.h"

namespace {
void Require(bool ok) {
    if (!ok) std::abort();
}

void CheckTarget(std::string_view line, const RequestTarget& target) {
    Require(!target.host.empty() && target.host.size() <= kHostRoom);
    Require(!target.port.empty() && target.port.size() <= kPortRoom);
    Require(target.port.find_first_not_of("0123456789") == std::string::npos);
    Require(target.path.starts_with('/') && target.path.size() <= kPathRoom);
    // What Ruv connects to and checks is never the browser's spelling of it.
    Require(target.host.find_first_of(std::string_view("@%/?# \0\r\n\\", 11)) == std::string::npos);
    // Lower case, but for a host that begins with a digit: the address
    // parser takes that one as it came.
    const bool digitFirst = target.host[0] >= '0' && target.host[0] <= '9';
    for (char c : target.host) Require(static_cast<unsigned char>(c) < 0x80 && (digitFirst || !(c >= 'A' && c <= 'Z')));
    for (char c : target.path) Require(!IsForbiddenControl(static_cast<unsigned char>(c)) && c != ' ');
    for (bool viaProxy : {false, true}) {
        std::string rewritten = RewriteRequestLine(target, viaProxy);
        Require(rewritten.ends_with(" HTTP/1.0\r\n"));
        // The line grows by the proxy form's port and a root path at most;
        // an IDNA A-label may be longer than the Unicode name it stands for.
        Require(rewritten.size() <= line.size() + 14 + kHostRoom);
    }
    std::optional<std::uint16_t> port = PortNumber(target.port);
    Require(!port || *port != 0);
    (void)IsLocalHost(target.rawHost);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte is the chunk size, the rest is what the browser sends.
    const std::size_t step = 1 + data[0] % 512;
    std::span<const char> bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    RequestLineReader reader;
    RequestLineReader::State state = RequestLineReader::State::NeedMore;
    std::span<const char> after;
    while (!bytes.empty() && state == RequestLineReader::State::NeedMore) {
        std::span<const char> chunk = bytes.first(std::min(step, bytes.size()));
        RequestLineReader::Progress p = reader.Take(chunk);
        Require(p.used <= chunk.size());
        state = p.state;
        after = chunk.subspan(p.used);
        bytes = bytes.subspan(chunk.size());
    }
    if (state != RequestLineReader::State::Complete) return 0;

    std::string_view line = reader.line();
    Require(line.size() <= kRequestLineRoom && line.ends_with('\n'));
    for (bool https : {false, true}) {
        ParsedRequestLine parsed = ParseRequestLine(line, https);
        if (parsed.verdict == LineVerdict::BadRequest) Require(!parsed.why.empty());
        if (parsed.verdict == LineVerdict::Accepted) CheckTarget(line, parsed.target);
    }

    // The header from the bytes that followed the line, in the same cuts.
    std::string rest(after.begin(), after.end());
    rest.append(bytes.begin(), bytes.end());
    RequestHeaderReader header;
    RequestHeaderReader::Progress p{RequestHeaderReader::State::NeedMore, 0};
    std::size_t at = 0;
    while (at < rest.size() && p.state == RequestHeaderReader::State::NeedMore) {
        std::string_view chunk = std::string_view(rest).substr(at, step);
        p = header.Take(chunk);
        Require(p.used <= chunk.size());
        at += p.used;
    }
    if (p.state == RequestHeaderReader::State::Bad) Require(!header.why().empty());
    if (p.state != RequestHeaderReader::State::Complete) return 0;
    Require(!(header.chunked() && header.contentLength()));
    std::size_t headerBytes = 0;
    for (const std::string& l : header.lines()) {
        Require(l.ends_with('\n'));
        headerBytes += l.size();
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
            const auto c = static_cast<unsigned char>(l[i]);
            Require(!IsForbiddenControl(c) || (c == '\r' && i + 2 == l.size()));
        }
    }
    Require(headerBytes <= RequestHeaderReader::kRoom);
    RequestBody body(header);
    const std::string_view tail = std::string_view(rest).substr(at);
    Require(body.Take({tail.data(), tail.size()}) <= tail.size());
    return 0;
}
