// Transcoding form data to the charset of the page that held the form,
// and the bounded memory of which charset that was.
#include "ruv/engine/form_charset.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "packs/frame/output.h"
#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/iso2022jp_decoder.h"
#include "packs/unicode/legacy_encoder.h"
#include "packs/unicode/shiftjis_decoder.h"
#include "platform/text.h"
#include "ruv/engine/request_header.h"
#include "packs/unicode/link_host.h"

namespace {
using unicodeconv::LegacyCharset;

struct StringSink {
    std::string* out;
    bool Append(const char* bytes, int n) {
        out->append(bytes, static_cast<std::size_t>(n));
        return true;
    }
    bool Push() { return true; }
};

template <class Decoder>
std::u32string DecodeWith(std::string_view bytes) {
    std::u32string out;
    typename Decoder::State state{};
    auto emit = [&](char32_t cp, const unsigned char*, int) { out.push_back(cp); };
    for (char c : bytes) Decoder::Feed(state, static_cast<unsigned char>(c), emit);
    Decoder::Finish(state, emit);
    return out;
}

std::u32string DecodeBrowser(std::string_view bytes, LegacyCharset charset) {
    switch (charset) {
    case LegacyCharset::kShiftJis: return DecodeWith<unicodeconv::ShiftJisDecoder>(bytes);
    case LegacyCharset::kEucJp: return DecodeWith<unicodeconv::EucJpDecoder>(bytes);
    case LegacyCharset::kIso2022Jp: return DecodeWith<unicodeconv::Iso2022JpDecoder>(bytes);
    case LegacyCharset::kGbk: return DecodeWith<unicodeconv::Gb18030Decoder>(bytes);
    case LegacyCharset::kBig5: return DecodeWith<unicodeconv::Big5Decoder>(bytes);
    case LegacyCharset::kEucKorean: return DecodeWith<unicodeconv::EucKrDecoder>(bytes);
    }
    return {};
}

// The page's encoding as the encoder that writes it; none for UTF-8.
std::optional<LegacyCharset> EncoderOf(UnicodeEncoding page) {
    switch (page) {
    case UnicodeEncoding::ShiftJis: return LegacyCharset::kShiftJis;
    case UnicodeEncoding::EucJp: return LegacyCharset::kEucJp;
    case UnicodeEncoding::Iso2022Jp: return LegacyCharset::kIso2022Jp;
    case UnicodeEncoding::Gb18030: return LegacyCharset::kGbk;  // four-byte codes become references
    case UnicodeEncoding::Big5: return LegacyCharset::kBig5;
    case UnicodeEncoding::EucKr: return LegacyCharset::kEucKorean;
    case UnicodeEncoding::Utf8: break;
    }
    return std::nullopt;
}

std::string EncodePage(const std::u32string& text, UnicodeEncoding page) {
    std::string out;
    const std::optional<LegacyCharset> charset = EncoderOf(page);
    if (!charset) {
        for (char32_t cp : text) {
            char utf8[4];
            out.append(utf8, static_cast<std::size_t>(unicodeconv::Utf8Of(cp, utf8)));
        }
        return out;
    }
    StringSink sink{&out};
    char room[packframe::Output<StringSink>::kRoomBytes];
    packframe::Output<StringSink> run(sink, room);
    unicodeconv::LegacyEncoderState state{};
    unicodeconv::WithLegacyEncoder(*charset, run, state, [&](auto& encoder) {
        for (char32_t cp : text)
            if (!encoder.Put(cp)) return false;
        return encoder.Finish();
    });
    run.Flush();
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view part) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const int high = part[i] == '%' && i + 2 < part.size() ? HexValue(part[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(part[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            out.push_back(static_cast<char>(high << 4 | low));
            i += 2;
        } else {
            out.push_back(part[i]);
        }
    }
    return out;
}

// As the application/x-www-form-urlencoded serializer writes a byte.
void PercentEncode(std::string_view bytes, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '*' ||
                           b == '-' || b == '.' || b == '_';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
}

bool AsciiAlone(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0x1B) return false;
    return true;
}

struct Memory {
    mutable std::mutex mutex;
    std::list<std::pair<std::string, FormCharset>> order;  // most recently served first
    std::unordered_map<std::string, std::list<std::pair<std::string, FormCharset>>::iterator> byKey;
};

Memory& TheMemory() {
    static Memory memory;
    return memory;
}
}  // namespace

std::string FormCharsetKey(std::string_view clientAddress, std::string_view host, std::string_view port) {
    std::string key(clientAddress);
    return key.append(" ").append(host).append(":").append(port);
}

void FormCharsets::Remember(const std::string& key, FormCharset charset) {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (auto found = m.byKey.find(key); found != m.byKey.end()) {
        found->second->second = charset;
        m.order.splice(m.order.begin(), m.order, found->second);
        return;
    }
    m.order.emplace_front(key, charset);
    m.byKey[key] = m.order.begin();
    if (m.order.size() > kMost) {
        m.byKey.erase(m.order.back().first);
        m.order.pop_back();
    }
}

std::optional<FormCharset> FormCharsets::Find(const std::string& key) const {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto found = m.byKey.find(key);
    if (found == m.byKey.end()) return std::nullopt;
    return found->second->second;
}

void FormCharsets::Clear() {
    Memory& m = TheMemory();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.order.clear();
    m.byKey.clear();
}

FormCharsets& KnownFormCharsets() {
    static FormCharsets charsets;
    return charsets;
}

std::string TranscodeFormText(std::string_view text, const FormCharset& charset) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '&' && text[i] != '=' && text[i] != '+') continue;
        const std::string_view part = text.substr(from, i - from);
        const std::string bytes = PercentDecoded(part);
        if (AsciiAlone(bytes)) {
            out.append(part);
        } else {
            PercentEncode(EncodePage(DecodeBrowser(bytes, charset.browser), charset.page), out);
        }
        if (i < text.size()) out.push_back(text[i]);
        from = i + 1;
    }
    return out;
}

void ReviseFormData(std::string_view clientAddress, RequestTarget& target, RequestHead& head,
                    const ReceiveMore& receive) {
    const std::optional<FormCharset> charset =
        KnownFormCharsets().Find(FormCharsetKey(clientAddress, target.host, target.port));
    if (!charset) return;
    if (const std::size_t query = target.path.find('?'); query != std::string::npos)
        target.path = target.path.substr(0, query + 1) + TranscodeFormText(target.path.substr(query + 1), *charset);
    const std::optional<std::uint64_t> length = head.header.contentLength();
    bool urlencoded = false;
    for (const std::string& line : head.header.lines()) {
        if (std::optional<std::string_view> type = HeaderValue(line, "content-type"))
            urlencoded = platform::StartsWithNoCase(*type, "application/x-www-form-urlencoded");
    }
    if (!urlencoded || !length || *length > kFormBodyMost || head.header.chunked()) return;
    std::string body = head.after;
    char chunk[4096];
    while (body.size() < *length) {
        const std::optional<std::size_t> n = receive(chunk, sizeof chunk);
        if (!n) return;  // the body goes on as it came, what came of it already
        const std::size_t taken = head.body.Take({chunk, *n});
        body.append(chunk, taken);
        head.after.append(chunk, taken);
        if (taken == 0) break;
    }
    if (body.size() != *length) return;
    head.after = TranscodeFormText(body, *charset);
    head.header.SetContentLength(head.after.size());
}
