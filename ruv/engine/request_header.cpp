#include "ruv/engine/request_header.h"

#include <algorithm>
#include <charconv>

#include "platform/text.h"
#include "ruv/engine/request_line.h"

namespace {
using platform::IsBlank;

std::string_view WithoutLineEnd(std::string_view s) {
    if (s.ends_with('\n')) s.remove_suffix(1);
    if (s.ends_with('\r')) s.remove_suffix(1);
    return s;
}


// A Content-Length value: one length, or a list of equal ones. None when it
// is no such thing.
std::optional<std::uint64_t> LengthOf(std::string_view value) {
    std::optional<std::uint64_t> length;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view item = platform::TrimBlanks(value.substr(0, comma));
        std::uint64_t n = 0;
        if (item.empty() || !std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), n);
        if (error != std::errc() || end != item.data() + item.size()) return std::nullopt;
        if (length && *length != n) return std::nullopt;
        length = n;
        if (comma == std::string_view::npos) return length;
        value.remove_prefix(comma + 1);
    }
}
}  // namespace

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' || !platform::StartsWithNoCase(line, name))
        return std::nullopt;
    return platform::TrimBlanks(WithoutLineEnd(line.substr(name.size() + 1)));
}

namespace {
std::optional<std::string_view> ConnectionValue(std::string_view line) {
    if (std::optional<std::string_view> v = HeaderValue(line, "connection")) return v;
    return HeaderValue(line, "proxy-connection");
}
}  // namespace

bool RequestHeaderReader::IsHopByHop(std::string_view line) const {
    if (ConnectionValue(line) || HeaderValue(line, "keep-alive")) return true;
    for (const std::string& name : named_)
        if (HeaderValue(line, name)) return true;
    return false;
}

RequestHeaderReader::State RequestHeaderReader::Refuse(std::string why) {
    why_ = std::move(why);
    return State::Bad;
}

RequestHeaderReader::State RequestHeaderReader::Check(const std::string& line) {
    const std::string_view text = WithoutLineEnd(line);
    if (text.empty()) {
        if (transfer_ && length_) return Refuse("The request names both a length and a transfer coding.");
        if (transfer_ && !chunked_) return Refuse("The request's transfer coding does not end in chunked.");
        return State::Complete;
    }
    for (char c : text)
        if (IsForbiddenControl(static_cast<unsigned char>(c))) return Refuse("A header line holds a control character.");
    if (IsBlank(text.front())) return Refuse("A header line is folded onto the next.");
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return Refuse("A header line has no name.");
    if (std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), IsBlank))
        return Refuse("A header name holds a blank.");

    if (std::optional<std::string_view> value = HeaderValue(text, "content-length")) {
        std::optional<std::uint64_t> length = LengthOf(*value);
        if (!length || (length_ && *length_ != *length)) return Refuse("The request's lengths disagree.");
        length_ = length;
    } else if (std::optional<std::string_view> tokens = ConnectionValue(text)) {
        for (std::string_view rest = *tokens; !rest.empty();) {
            const std::size_t comma = rest.find(',');
            const std::string_view token = platform::TrimBlanks(rest.substr(0, comma));
            if (!token.empty()) {
                named_.push_back(platform::AsciiLowered(token));
            }
            rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
        }
    } else if (std::optional<std::string_view> codings = HeaderValue(text, "transfer-encoding")) {
        transfer_ = true;
        std::string_view last = *codings;
        if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
        last = platform::TrimBlanks(last);
        chunked_ = last.size() == 7 && platform::StartsWithNoCase(last, "chunked");
    }
    return State::NeedMore;
}

RequestHeaderReader::Progress RequestHeaderReader::Take(std::span<const char> chunk) {
    if (state_ != State::NeedMore) return {state_, 0};
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        partial_ += chunk[i];
        if (++size_ > kRoom) {
            why_ = "The request's header is larger than Ruv takes.";
            state_ = State::TooLarge;
            return {state_, i + 1};
        }
        if (chunk[i] != '\n') continue;
        lines_.push_back(std::move(partial_));
        partial_.clear();
        state_ = Check(lines_.back());
        if (state_ != State::NeedMore) return {state_, i + 1};
    }
    return {State::NeedMore, chunk.size()};
}

void RequestHeaderReader::SetContentLength(std::uint64_t length) {
    for (std::string& line : lines_)
        if (HeaderValue(line, "content-length")) line = "Content-Length: " + std::to_string(length) + "\r\n";
    length_ = length;
}

RequestBody::RequestBody(const RequestHeaderReader& header) {
    if (header.chunked()) {
        kind_ = Kind::Chunked;
    } else {
        kind_ = Kind::Length;
        left_ = header.contentLength().value_or(0);
    }
}

RequestBody RequestBody::None() {
    RequestBody none;
    none.kind_ = Kind::Length;
    return none;
}

std::size_t RequestBody::Take(std::span<const char> bytes) {
    switch (kind_) {
    case Kind::Unbounded: return bytes.size();
    case Kind::Length: {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bytes.size()));
        left_ -= n;
        return n;
    }
    case Kind::Chunked: {
        // Byte by byte, so the body's last byte is known exactly; chunked
        // uploads are rare and small.
        std::size_t n = 0;
        std::string unused;
        while (!ended_ && n < bytes.size()) {
            const Dechunker::State s = chunks_.Feed(bytes.subspan(n, 1), unused);
            unused.clear();
            ++n;
            if (s != Dechunker::State::Body) ended_ = true;
        }
        return n;
    }
    }
    return 0;
}
