// The de-chunker's state table and the zlib and brotli decoders behind
// ContentDecoder.
#include "ruv/engine/body_decoding.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include <brotli/decode.h>
#include <zlib.h>

#include "platform/text.h"

// ---- Chunked framing ------------------------------------------------------

namespace {
constexpr std::uint64_t kMaxChunkSize = std::uint64_t{1} << 60;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Dechunker::State Dechunker::Feed(std::span<const char> in, std::string& out) {
    std::size_t i = 0;
    while (i < in.size() && step_ != Step::Done && step_ != Step::Malformed) {
        if (step_ == Step::Data) {
            // The body itself goes over in one piece per call, not byte by byte.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - i));
            out.append(in.data() + i, n);
            i += n;
            left_ -= n;
            if (left_ == 0) step_ = Step::DataCr;
            continue;
        }
        const char c = in[i++];
        if (step_ <= Step::SizeLf) SizeLineByte(c);
        else FramingByte(c);
    }
    if (step_ == Step::Done) return State::Done;
    if (step_ == Step::Malformed) return State::Malformed;
    return State::Body;
}

void Dechunker::SizeLineByte(char c) {
    // The size line has ended: a zero size is the last chunk, and the trailer section follows.
    auto sizeLineDone = [this] { step_ = left_ == 0 ? Step::TrailerStart : Step::Data; };
    switch (step_) {
    case Step::Size:
        if (int v = HexValue(c); v >= 0) {
            const auto digit = static_cast<std::uint64_t>(v);
            // Checked before the shift, which would wrap past 64 bits.
            if (left_ > (kMaxChunkSize - digit) / 16) step_ = Step::Malformed;
            left_ = left_ * 16 + digit;
            digits_ = true;
            break;
        }
        if (!digits_) step_ = Step::Malformed;
        else if (platform::IsBlank(c)) step_ = Step::SizeEnd;
        else if (c == ';') step_ = Step::Extension;
        else if (c == '\r') step_ = Step::SizeLf;
        else if (c == '\n') sizeLineDone();
        else step_ = Step::Malformed;
        break;
    case Step::SizeEnd:
        if (c == ';') step_ = Step::Extension;
        else if (c == '\r') step_ = Step::SizeLf;
        else if (c == '\n') sizeLineDone();
        else if (!platform::IsBlank(c)) step_ = Step::Malformed;
        break;
    case Step::Extension:
        if (c == '\n') sizeLineDone();
        break;
    case Step::SizeLf:
        if (c == '\n') sizeLineDone();
        else step_ = Step::Malformed;
        break;
    default: break;
    }
}

void Dechunker::FramingByte(char c) {
    switch (step_) {
    case Step::DataCr:
    case Step::DataLf:
        if (c == '\r' && step_ == Step::DataCr) {
            step_ = Step::DataLf;
        } else if (c == '\n') {
            step_ = Step::Size;
            digits_ = false;
        } else {
            step_ = Step::Malformed;
        }
        break;
    case Step::TrailerStart:
        if (c == '\r') step_ = Step::TrailerEndLf;
        else if (c == '\n') step_ = Step::Done;
        else step_ = Step::TrailerLine;
        break;
    case Step::TrailerLine:
        if (c == '\n') step_ = Step::TrailerStart;
        break;
    case Step::TrailerEndLf:
        // The whole body has come by now, so whatever follows the CR
        // ends the answer without a loss.
        step_ = Step::Done;
        break;
    default: break;
    }
}

// ---- Content-Encoding -----------------------------------------------------

namespace {
using State = ContentDecoder::State;

constexpr std::size_t kStep = ContentDecoder::kStep;

std::atomic<std::uint64_t> decodedInProcess{0};

// Each decoder writes into this much scratch at a time and hands what it got
// to its sink before it decodes more, up to the limit: kMaxDecoded bytes may
// come out, one more is TooLarge.
class OutputBudget {
public:
    unsigned char* Room() { return scratch_.data(); }
    static constexpr std::size_t RoomSize() { return kStep; }
    // Hands the `got` bytes written into Room() to `sink`: TooLarge when they
    // go past the limit (what fits is handed over), Stopped when the sink
    // refuses them, else More.
    State Take(std::size_t got, const PieceSink& sink) {
        const std::size_t left = ContentDecoder::kMaxDecoded - produced_;
        const std::size_t taken = std::min(got, left);
        produced_ += taken;
        if (taken > 0) {
            decodedInProcess.fetch_add(taken, std::memory_order_relaxed);
            if (!sink(std::string_view(reinterpret_cast<const char*>(scratch_.data()), taken))) return State::Stopped;
        }
        return taken == got ? State::More : State::TooLarge;
    }

private:
    std::array<unsigned char, kStep> scratch_{};
    std::size_t produced_ = 0;
};

// gzip (members one after another) and deflate (zlib-wrapped or raw).
class ZlibDecoder final : public ContentDecoder {
public:
    enum class Wrap { Gzip, Deflate };
    explicit ZlibDecoder(Wrap wrap) : wrap_(wrap) {
        if (wrap_ == Wrap::Gzip) Start(16 + MAX_WBITS);
    }
    ~ZlibDecoder() override {
        if (started_) inflateEnd(&z_);
    }
    ZlibDecoder(const ZlibDecoder&) = delete;
    ZlibDecoder& operator=(const ZlibDecoder&) = delete;

    State Feed(std::span<const char> in, PieceSink sink) override {
        if (state_ != State::More || in.empty()) return state_;
        seenInput_ = true;
        auto bytes = reinterpret_cast<const unsigned char*>(in.data());
        std::size_t count = in.size();
        if (wrap_ == Wrap::Deflate && !started_) {
            // deflate's two wrappings are told apart by the zlib header
            // (RFC 1950: method 8, window at most 32K, check bits), so its
            // first two bytes are held until both have come.
            while (headCount_ < head_.size() && count > 0) {
                head_[headCount_++] = *bytes++;
                --count;
            }
            if (headCount_ < head_.size()) return state_;
            const unsigned cmf = head_[0], flg = head_[1];
            const bool zlibHeader = (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
            if (!Start(zlibHeader ? MAX_WBITS : -MAX_WBITS)) return state_ = State::Corrupt;
            state_ = Inflate(head_.data(), head_.size(), sink);
            if (state_ != State::More) return state_;
        }
        return state_ = Inflate(bytes, count, sink);
    }

    State Finish() override {
        if (state_ != State::More) return state_;
        // Nothing at all is an empty answer; a gzip body may end between members.
        const bool complete = !seenInput_ || (wrap_ == Wrap::Gzip && betweenMembers_);
        return state_ = complete ? State::Done : State::Corrupt;
    }

private:
    bool Start(int windowBits) {
        z_ = z_stream{};
        if (inflateInit2(&z_, windowBits) != Z_OK) return false;
        started_ = true;
        return true;
    }

    State Inflate(const unsigned char* bytes, std::size_t count, const PieceSink& sink) {
        if (!started_) return State::Corrupt;
        while (true) {
            if (z_.avail_in == 0) {
                if (count == 0 && !outputFull_) return State::More;
                // zlib counts in uInt; a recv never hands over that much, but stay exact.
                const std::size_t n = std::min<std::size_t>(count, std::numeric_limits<uInt>::max());
                z_.next_in = const_cast<unsigned char*>(bytes);
                z_.avail_in = static_cast<uInt>(n);
                bytes += n;
                count -= n;
            }
            if (betweenMembers_ && z_.avail_in == 0) return State::More;
            if (betweenMembers_) {
                // Only a new member's magic byte goes on; anything else is
                // padding after the body and ignored.
                if (*z_.next_in != 0x1f) return State::Done;
                if (inflateReset(&z_) != Z_OK) return State::Corrupt;
                betweenMembers_ = false;
            }
            const std::size_t room = budget_.RoomSize();
            z_.next_out = budget_.Room();
            z_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (const State taken = budget_.Take(room - z_.avail_out, sink); taken != State::More) return taken;
            outputFull_ = z_.avail_out == 0;
            if (rc == Z_STREAM_END) {
                outputFull_ = false;
                if (wrap_ == Wrap::Deflate) return State::Done;
                betweenMembers_ = true;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return State::Corrupt;
            }
        }
    }

    Wrap wrap_;
    z_stream z_{};
    bool started_ = false;
    bool seenInput_ = false;
    bool betweenMembers_ = false;
    std::array<unsigned char, 2> head_{};  // deflate's first bytes, until the wrapping is known
    std::size_t headCount_ = 0;
    bool outputFull_ = false;  // the last inflate filled its room: output may still be pending
    State state_ = State::More;
    OutputBudget budget_;
};

class BrotliDecoder final : public ContentDecoder {
public:
    State Feed(std::span<const char> in, PieceSink sink) override {
        if (state_ != State::More || in.empty()) return state_;
        if (!decoder_) return state_ = State::Corrupt;
        seenInput_ = true;
        auto next = reinterpret_cast<const std::uint8_t*>(in.data());
        std::size_t available = in.size();
        while (true) {
            std::size_t room = budget_.RoomSize();
            std::uint8_t* to = budget_.Room();
            const std::size_t before = room;
            const BrotliDecoderResult r =
                BrotliDecoderDecompressStream(decoder_.get(), &available, &next, &room, &to, nullptr);
            if (const State taken = budget_.Take(before - room, sink); taken != State::More) return state_ = taken;
            switch (r) {
            case BROTLI_DECODER_RESULT_SUCCESS: return state_ = State::Done;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: return state_;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            case BROTLI_DECODER_RESULT_ERROR: return state_ = State::Corrupt;
            }
        }
    }

    State Finish() override {
        if (state_ != State::More) return state_;
        return state_ = seenInput_ ? State::Corrupt : State::Done;
    }

private:
    struct Destroy {
        void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
    };
    std::unique_ptr<BrotliDecoderState, Destroy> decoder_{BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)};
    bool seenInput_ = false;
    State state_ = State::More;
    OutputBudget budget_;
};

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        return x == y;
    });
}
}  // namespace

std::uint64_t ContentDecoder::DecodedInProcess() { return decodedInProcess.load(std::memory_order_relaxed); }

std::unique_ptr<ContentDecoder> ContentDecoder::For(std::string_view contentEncoding) {
    while (!contentEncoding.empty() && platform::IsBlank(contentEncoding.front())) contentEncoding.remove_prefix(1);
    while (!contentEncoding.empty() && platform::IsBlank(contentEncoding.back())) contentEncoding.remove_suffix(1);
    if (SameName(contentEncoding, "gzip") || SameName(contentEncoding, "x-gzip"))
        return std::make_unique<ZlibDecoder>(ZlibDecoder::Wrap::Gzip);
    if (SameName(contentEncoding, "deflate")) return std::make_unique<ZlibDecoder>(ZlibDecoder::Wrap::Deflate);
    if (SameName(contentEncoding, "br")) return std::make_unique<BrotliDecoder>();
    return nullptr;
}
