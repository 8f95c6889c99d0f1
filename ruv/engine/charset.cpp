/*
 * Decides which converter a text body gets from its first bytes. Choose tries a byte-order mark,
 * the declared label, the META prescan, a UTF-8 sniff and last the active pack, and answers "wait"
 * while more bytes could still change the step it is at. Labels from the header and from META both
 * go through ForLabel, and ForEncoding turns the encoding into a converter. The prescan drives a
 * tag scanner over the head, with MetaSteps collecting attributes through its hooks. Nothing is
 * kept between calls, so after a wait the caller passes the head again from its first byte, only
 * longer.
 */
#include "ruv/engine/charset.h"

#include <algorithm>
#include <string>
#include <utility>

#include "packs/frame/html_scan.h"
#include "platform/text.h"

namespace charset {
namespace {

// Tests the five characters by hand, so the answer never depends on the locale as isspace does; a
// vertical tab is not among them.
bool IsAsciiSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

struct Label {
    std::string_view name;
    Encoding encoding;
};

// Every label of the encodings Ruv treats apart, and of the single-byte
// encodings a browser shows itself (Other).
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", Encoding::Utf8}, {"unicode11utf8", Encoding::Utf8}, {"unicode20utf8", Encoding::Utf8},
    {"utf-8", Encoding::Utf8}, {"utf8", Encoding::Utf8}, {"x-unicode20utf8", Encoding::Utf8},
    {"unicodefffe", Encoding::Utf16Be}, {"utf-16be", Encoding::Utf16Be},
    {"csunicode", Encoding::Utf16Le}, {"iso-10646-ucs-2", Encoding::Utf16Le}, {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le}, {"unicodefeff", Encoding::Utf16Le}, {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"csshiftjis", Encoding::ShiftJis}, {"ms932", Encoding::ShiftJis}, {"ms_kanji", Encoding::ShiftJis},
    {"shift-jis", Encoding::ShiftJis}, {"shift_jis", Encoding::ShiftJis}, {"sjis", Encoding::ShiftJis},
    {"windows-31j", Encoding::ShiftJis}, {"x-sjis", Encoding::ShiftJis},
    {"cseucpkdfmtjapanese", Encoding::EucJp}, {"euc-jp", Encoding::EucJp}, {"x-euc-jp", Encoding::EucJp},
    {"csiso2022jp", Encoding::Iso2022Jp}, {"iso-2022-jp", Encoding::Iso2022Jp},
    {"big5", Encoding::Big5}, {"big5-hkscs", Encoding::Big5}, {"cn-big5", Encoding::Big5}, {"csbig5", Encoding::Big5},
    {"x-x-big5", Encoding::Big5},
    {"chinese", Encoding::Gbk}, {"csgb2312", Encoding::Gbk}, {"csiso58gb231280", Encoding::Gbk},
    {"gb2312", Encoding::Gbk}, {"gb_2312", Encoding::Gbk}, {"gb_2312-80", Encoding::Gbk}, {"gbk", Encoding::Gbk},
    {"iso-ir-58", Encoding::Gbk}, {"x-gbk", Encoding::Gbk},
    {"gb18030", Encoding::Gb18030},
    {"cseuckr", Encoding::EucKr}, {"csksc56011987", Encoding::EucKr}, {"euc-kr", Encoding::EucKr},
    {"iso-ir-149", Encoding::EucKr}, {"korean", Encoding::EucKr}, {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr}, {"ksc5601", Encoding::EucKr}, {"ksc_5601", Encoding::EucKr},
    {"windows-949", Encoding::EucKr},
    {"csiso2022kr", Encoding::Replacement}, {"hz-gb-2312", Encoding::Replacement},
    {"iso-2022-cn", Encoding::Replacement}, {"iso-2022-cn-ext", Encoding::Replacement},
    {"iso-2022-kr", Encoding::Replacement}, {"replacement", Encoding::Replacement},
    {"x-user-defined", Encoding::XUserDefined},
    // IBM866
    {"866", Encoding::Other}, {"cp866", Encoding::Other}, {"csibm866", Encoding::Other}, {"ibm866", Encoding::Other},
    // ISO-8859-2 .. -16
    {"csisolatin2", Encoding::Other}, {"iso-8859-2", Encoding::Other}, {"iso-ir-101", Encoding::Other},
    {"iso8859-2", Encoding::Other}, {"iso88592", Encoding::Other}, {"iso_8859-2", Encoding::Other},
    {"iso_8859-2:1987", Encoding::Other}, {"l2", Encoding::Other}, {"latin2", Encoding::Other},
    {"csisolatin3", Encoding::Other}, {"iso-8859-3", Encoding::Other}, {"iso-ir-109", Encoding::Other},
    {"iso8859-3", Encoding::Other}, {"iso88593", Encoding::Other}, {"iso_8859-3", Encoding::Other},
    {"iso_8859-3:1988", Encoding::Other}, {"l3", Encoding::Other}, {"latin3", Encoding::Other},
    {"csisolatin4", Encoding::Other}, {"iso-8859-4", Encoding::Other}, {"iso-ir-110", Encoding::Other},
    {"iso8859-4", Encoding::Other}, {"iso88594", Encoding::Other}, {"iso_8859-4", Encoding::Other},
    {"iso_8859-4:1988", Encoding::Other}, {"l4", Encoding::Other}, {"latin4", Encoding::Other},
    {"csisolatincyrillic", Encoding::Other}, {"cyrillic", Encoding::Other}, {"iso-8859-5", Encoding::Other},
    {"iso-ir-144", Encoding::Other}, {"iso8859-5", Encoding::Other}, {"iso88595", Encoding::Other},
    {"iso_8859-5", Encoding::Other}, {"iso_8859-5:1988", Encoding::Other},
    {"arabic", Encoding::Other}, {"asmo-708", Encoding::Other}, {"csiso88596e", Encoding::Other},
    {"csiso88596i", Encoding::Other}, {"csisolatinarabic", Encoding::Other}, {"ecma-114", Encoding::Other},
    {"iso-8859-6", Encoding::Other}, {"iso-8859-6-e", Encoding::Other}, {"iso-8859-6-i", Encoding::Other},
    {"iso-ir-127", Encoding::Other}, {"iso8859-6", Encoding::Other}, {"iso88596", Encoding::Other},
    {"iso_8859-6", Encoding::Other}, {"iso_8859-6:1987", Encoding::Other},
    {"csisolatingreek", Encoding::Other}, {"ecma-118", Encoding::Other}, {"elot_928", Encoding::Other},
    {"greek", Encoding::Other}, {"greek8", Encoding::Other}, {"iso-8859-7", Encoding::Other},
    {"iso-ir-126", Encoding::Other}, {"iso8859-7", Encoding::Other}, {"iso88597", Encoding::Other},
    {"iso_8859-7", Encoding::Other}, {"iso_8859-7:1987", Encoding::Other}, {"sun_eu_greek", Encoding::Other},
    {"csiso88598e", Encoding::Other}, {"csisolatinhebrew", Encoding::Other}, {"hebrew", Encoding::Other},
    {"iso-8859-8", Encoding::Other}, {"iso-8859-8-e", Encoding::Other}, {"iso-ir-138", Encoding::Other},
    {"iso8859-8", Encoding::Other}, {"iso88598", Encoding::Other}, {"iso_8859-8", Encoding::Other},
    {"iso_8859-8:1988", Encoding::Other}, {"visual", Encoding::Other},
    {"csiso88598i", Encoding::Other}, {"iso-8859-8-i", Encoding::Other}, {"logical", Encoding::Other},
    {"csisolatin6", Encoding::Other}, {"iso-8859-10", Encoding::Other}, {"iso-ir-157", Encoding::Other},
    {"iso8859-10", Encoding::Other}, {"iso885910", Encoding::Other}, {"l6", Encoding::Other},
    {"latin6", Encoding::Other},
    {"iso-8859-13", Encoding::Other}, {"iso8859-13", Encoding::Other}, {"iso885913", Encoding::Other},
    {"iso-8859-14", Encoding::Other}, {"iso8859-14", Encoding::Other}, {"iso885914", Encoding::Other},
    {"csisolatin9", Encoding::Other}, {"iso-8859-15", Encoding::Other}, {"iso8859-15", Encoding::Other},
    {"iso885915", Encoding::Other}, {"iso_8859-15", Encoding::Other}, {"l9", Encoding::Other},
    {"iso-8859-16", Encoding::Other},
    // KOI8, Macintosh
    {"cskoi8r", Encoding::Other}, {"koi", Encoding::Other}, {"koi8", Encoding::Other}, {"koi8-r", Encoding::Other},
    {"koi8_r", Encoding::Other}, {"koi8-ru", Encoding::Other}, {"koi8-u", Encoding::Other},
    {"csmacintosh", Encoding::Other}, {"mac", Encoding::Other}, {"macintosh", Encoding::Other},
    {"x-mac-roman", Encoding::Other}, {"x-mac-cyrillic", Encoding::Other}, {"x-mac-ukrainian", Encoding::Other},
    // windows-874 .. windows-1258
    {"dos-874", Encoding::Other}, {"iso-8859-11", Encoding::Other}, {"iso8859-11", Encoding::Other},
    {"iso885911", Encoding::Other}, {"tis-620", Encoding::Other}, {"windows-874", Encoding::Other},
    {"cp1250", Encoding::Other}, {"windows-1250", Encoding::Other}, {"x-cp1250", Encoding::Other},
    {"cp1251", Encoding::Other}, {"windows-1251", Encoding::Other}, {"x-cp1251", Encoding::Other},
    {"ansi_x3.4-1968", Encoding::Other}, {"ascii", Encoding::Other}, {"cp1252", Encoding::Other},
    {"cp819", Encoding::Other}, {"csisolatin1", Encoding::Other}, {"ibm819", Encoding::Other},
    {"iso-8859-1", Encoding::Other}, {"iso-ir-100", Encoding::Other}, {"iso8859-1", Encoding::Other},
    {"iso88591", Encoding::Other}, {"iso_8859-1", Encoding::Other}, {"iso_8859-1:1987", Encoding::Other},
    {"l1", Encoding::Other}, {"latin1", Encoding::Other}, {"us-ascii", Encoding::Other},
    {"windows-1252", Encoding::Other}, {"x-cp1252", Encoding::Other},
    {"cp1253", Encoding::Other}, {"windows-1253", Encoding::Other}, {"x-cp1253", Encoding::Other},
    {"cp1254", Encoding::Other}, {"csisolatin5", Encoding::Other}, {"iso-8859-9", Encoding::Other},
    {"iso-ir-148", Encoding::Other}, {"iso8859-9", Encoding::Other}, {"iso88599", Encoding::Other},
    {"iso_8859-9", Encoding::Other}, {"iso_8859-9:1989", Encoding::Other}, {"l5", Encoding::Other},
    {"latin5", Encoding::Other}, {"windows-1254", Encoding::Other}, {"x-cp1254", Encoding::Other},
    {"cp1255", Encoding::Other}, {"windows-1255", Encoding::Other}, {"x-cp1255", Encoding::Other},
    {"cp1256", Encoding::Other}, {"windows-1256", Encoding::Other}, {"x-cp1256", Encoding::Other},
    {"cp1257", Encoding::Other}, {"windows-1257", Encoding::Other}, {"x-cp1257", Encoding::Other},
    {"cp1258", Encoding::Other}, {"windows-1258", Encoding::Other}, {"x-cp1258", Encoding::Other},
};

// Moves only the ends of the view: the result points into the caller's bytes and lives no longer
// than they do. Input that is all whitespace comes back empty.
std::string_view TrimAscii(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Returns nothing both when the value holds no label and when its label is unknown, so the caller
// cannot tell the two apart and treats them alike.
std::optional<Encoding> CharsetInContent(std::string_view s) {
    const std::optional<LabelSpan> span = CharsetLabelInContent(s);
    if (!span) return std::nullopt;
    return ForLabel(s.substr(span->at, span->length));
}

}  // namespace

// Finds "charset", then '=', then the label, with optional whitespace between them, and returns
// offsets into `s`. In "text/html; charset=euc-kr" the word starts at 11 and '=' is at 18, so the
// span is {19, 6}. The word is matched anywhere, even inside a longer one.
std::optional<LabelSpan> CharsetLabelInContent(std::string_view s) {
    std::size_t pos = 0;
    for (;;) {
        std::size_t found = std::string::npos;
        // Written as i + 7 <= size because size - 7 would wrap around for a value shorter than
        // seven bytes.
        for (std::size_t i = pos; i + 7 <= s.size(); ++i) {
            if (platform::EqualsNoCase(s.substr(i, 7), "charset")) {
                found = i;
                break;
            }
        }
        if (found == std::string::npos) return std::nullopt;
        pos = found + 7;
        while (pos < s.size() && IsAsciiSpace(s[pos])) ++pos;
        // The word without '=' after it is not a declaration, so the search resumes behind it: in
        // "charset charset=gbk" the second one is taken. `pos` has grown by at least seven, so the
        // loop ends.
        if (pos >= s.size() || s[pos] != '=') continue;
        ++pos;
        while (pos < s.size() && IsAsciiSpace(s[pos])) ++pos;
        // After "charset=" with nothing behind it there is no label, which differs from the
        // zero-length span that "charset=;" gives.
        if (pos >= s.size()) return std::nullopt;
        if (s[pos] == '"' || s[pos] == '\'') {
            // The label must be closed by the same kind of quote that opened it, so the other kind
            // may appear inside.
            std::size_t close = s.find(s[pos], pos + 1);
            // An unclosed quote yields no label at all; the rest of the value is not taken in its
            // place.
            if (close == std::string::npos) return std::nullopt;
            return LabelSpan{pos + 1, close - pos - 1};
        }
        std::size_t end = pos;
        while (end < s.size() && !IsAsciiSpace(s[end]) && s[end] != ';') ++end;
        return LabelSpan{pos, end - pos};
    }
}

namespace {

using Scanner = packframe::TagScanner<packframe::kPrescanDialect>;

// The encoding sniffing prescan's steps for each META start tag, fed by
// the tag scanner: its attributes as they end (each name counts once,
// only its first occurrence), the charset they name at the tag's '>'.
// Values are views of the bytes scanned, compared without case.
class MetaSteps : public packframe::ScanHooks {
public:
    // The byte the scanner takes next.
    void At(const char* at) { at_ = at; }
    // Empty until a META tag that names a usable encoding has ended; Scan asks after every byte it
    // feeds.
    std::optional<Encoding> found() const { return found_; }

    // Starts a fresh element for each META start tag, so attributes of an earlier META cannot mix
    // with this one. For other tags and for end tags meta_ is false, which keeps the later hooks
    // from recording anything.
    void TagName(const Scanner& s, bool endTag) {
        meta_ = !endTag && s.IsName("meta");
        if (meta_) element_ = {};
        pending_ = kNone;
    }
    void AttributeName(const Scanner& s) {
        if (!meta_) return;
        // Closes the previous attribute if it had no value. If it had one, ValueEnd has already
        // set pending_ to kNone and this does nothing. It must run before pending_ is overwritten
        // below.
        Complete({});
        pending_ = s.IsName("http-equiv") ? kHttpEquiv : s.IsName("content") ? kContent
                   : s.IsName("charset")  ? kCharset
                                          : kOther;
    }
    void ValueBegin(const Scanner&, packframe::Quote quote) {
        // For a quoted value at_ is still on the opening quote, so the value begins one byte
        // later; an unquoted value begins at at_ itself.
        valueAt_ = at_ + (quote != packframe::Quote::kNone ? 1 : 0);
    }
    // at_ is now on the byte that ended the value, so the difference is its length without that
    // byte. This needs the whole value to lie in one contiguous buffer, as it does in Scan.
    void ValueEnd(const Scanner&) { Complete(std::string_view(valueAt_, static_cast<std::size_t>(at_ - valueAt_))); }
    void TagEnd(const Scanner&) {
        if (!meta_) return;
        // The last attribute may have no value and no name after it to close it, as in <meta
        // charset>, so it is closed here, before Charset() reads the element.
        Complete({});
        meta_ = false;
        found_ = element_.Charset();
    }

private:
    // kOther must stay last: it is also the size of Element::seen, whose indexes are the names
    // before it. Complete keeps kNone and kOther away from Take.
    enum Name : std::uint8_t { kNone, kHttpEquiv, kContent, kCharset, kOther };

    // What one META tag has declared so far. The result is judged only at the tag's end, since
    // http-equiv may come after the content that depends on it.
    struct Element {
        bool seen[kOther] = {};
        bool gotPragma = false;
        // Empty: nothing named an encoding. True: it came from content, which counts only beside
        // http-equiv=content-type. False: it came from the charset attribute, which stands alone.
        std::optional<bool> needPragma;
        std::optional<Encoding> charset;
        // Set when a charset attribute held an unknown label. It keeps a later content attribute
        // from supplying an encoding, so <meta charset=bogus content="text/html; charset=big5"
        // http-equiv=content-type> names none.
        bool charsetFailed = false;

        void Take(Name name, std::string_view value) {
            if (seen[name]) return;
            seen[name] = true;
            if (name == kHttpEquiv) {
                // Any other value, such as "refresh", leaves gotPragma false, and an encoding from
                // content is then dropped in Charset().
                if (platform::EqualsNoCase(value, "content-type")) gotPragma = true;
            } else if (charset || charsetFailed) {
                return;
            } else if (name == kContent) {
                // Content without a known label changes nothing, so a charset attribute after it
                // can still decide.
                if (std::optional<Encoding> e = CharsetInContent(value)) {
                    charset = e;
                    needPragma = true;
                }
            } else {
                charset = ForLabel(value);
                charsetFailed = !charset;
                needPragma = false;
            }
        }

        std::optional<Encoding> Charset() const {
            if (!needPragma || (*needPragma && !gotPragma) || !charset) return std::nullopt;
            // The tag was just read as single ASCII bytes, which UTF-16 text would not allow, so a
            // UTF-16 label here is taken to mean UTF-8.
            if (*charset == Encoding::Utf16Be || *charset == Encoding::Utf16Le) return Encoding::Utf8;
            if (*charset == Encoding::XUserDefined) return Encoding::Other;  // windows-1252
            return charset;
        }
    };

    // The attribute whose name was read last ends with `value` (empty for
    // one without a value, at the next name or the tag's end).
    void Complete(std::string_view value) {
        // Take indexes seen[] with the name, so kOther would reach past its end. Clearing pending_
        // afterwards makes a second call for the same attribute harmless.
        if (pending_ != kNone && pending_ != kOther) element_.Take(pending_, value);
        pending_ = kNone;
    }

    // Set by Scan before each Feed. The hooks run inside Feed and have no other way to know where
    // in the buffer they are.
    const char* at_ = nullptr;
    const char* valueAt_ = nullptr;
    bool meta_ = false;
    Name pending_ = kNone;
    Element element_;
    std::optional<Encoding> found_;
};

// The prescan over `bytes`, all there is of them: an encoding, or none
// when no META start tag that the bytes hold whole names one.
std::optional<Encoding> Scan(std::span<const char> bytes) {
    // Scanner and steps are new for each call, so a longer head is scanned again from its start;
    // PrescanMeta's cap keeps that to kPrescanBytes at a time.
    Scanner scanner;
    MetaSteps steps;
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = at + bytes.size();
    while (at < end) {
        at = scanner.Skip(at, end);
        if (at == end) break;
        // Must follow Skip, which may have moved `at`, and precede Feed, whose hooks measure
        // values from this address. The increment in Feed's argument does not affect it.
        steps.At(reinterpret_cast<const char*>(at));
        scanner.Feed(*at++, steps);
        // Checked after every byte, so the scan stops at the '>' of the first META that names an
        // encoding, and later ones have no say.
        if (steps.found()) return steps.found();
    }
    return std::nullopt;
}

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

enum class Sniff : std::uint8_t { Utf8, NotUtf8 };

// At least one non-ASCII character and every sequence well formed (a
// sequence cut by the end of the look counts when more bytes follow it).
Sniff SniffUtf8(std::span<const char> head, bool cutShort) {
    bool nonAscii = false;
    const std::size_t n = head.size();
    for (std::size_t i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(head[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t length;
        // The range allowed for the second byte, narrowed below for four lead bytes; later bytes
        // only have to be continuations.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms. They end in the
        // last branch, as do stray continuation bytes and everything above 0xF4.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above
            // 0x9F would encode a surrogate, U+D800 to U+DFFF.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            // After 0xF0 a second byte below 0x90 would be an overlong form; after 0xF4 one above
            // 0x8F would lie beyond U+10FFFF.
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return Sniff::NotUtf8;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // The sequence runs past the look. With 0xE6 at index 1023 of 1024 bytes, k = 1
            // already lands on 1024: that is UTF-8 if the look cut it, but malformed if the body
            // ended there. Bytes before the cut have been checked by then.
            if (i + k >= n) return cutShort ? (nonAscii ? Sniff::Utf8 : Sniff::NotUtf8) : Sniff::NotUtf8;
            const auto t = static_cast<unsigned char>(head[i + k]);
            if (k == 1 ? (t < low || t > high) : !IsContinuation(t)) return Sniff::NotUtf8;
        }
        i += length;
    }
    // Pure ASCII is no evidence of UTF-8, so it counts as NotUtf8 and the body goes to the active
    // pack.
    return nonAscii ? Sniff::Utf8 : Sniff::NotUtf8;
}

// Several encodings share a converter: GBK goes through the GB18030 one, which covers it. UTF-16,
// Replacement, XUserDefined and Other fall to the default and are relayed as they are.
Converter ForEncoding(Encoding e) {
    switch (e) {
    case Encoding::Utf8: return Converter::Utf8;
    case Encoding::ShiftJis:
    case Encoding::Iso2022Jp: return Converter::Japanese;
    case Encoding::EucJp: return Converter::EucJp;
    case Encoding::Big5: return Converter::Big5;
    case Encoding::Gbk:
    case Encoding::Gb18030: return Converter::Gb18030;
    case Encoding::EucKr: return Converter::EucKr;
    default: return Converter::Unchanged;
    }
}

// Only `decided` means anything here; the converter and skip are fillers that a caller must not
// act on.
constexpr Choice kWait{false, Converter::ActivePack, 0};

}  // namespace

// The whole trimmed label must equal a table name: "shift_jis2" and "utf 8" match none, and
// neither does an empty label.
std::optional<Encoding> ForLabel(std::string_view label) {
    label = TrimAscii(label);
    for (const Label& l : kLabels)
        if (platform::EqualsNoCase(label, l.name)) return l.encoding;
    return std::nullopt;
}

// Walks the parameters after the media type; at the top of each round `pos` is on a ';'. The
// result is a view into `type`, and an empty value ("charset=") is returned as empty, not as
// nothing.
std::optional<std::string_view> CharsetParameter(std::string_view type) {
    std::size_t pos = type.find(';');
    while (pos != std::string_view::npos && pos < type.size()) {
        ++pos;
        while (pos < type.size() && IsAsciiSpace(type[pos])) ++pos;
        std::size_t nameEnd = pos;
        while (nameEnd < type.size() && type[nameEnd] != '=' && type[nameEnd] != ';') ++nameEnd;
        const std::string_view name = TrimAscii(type.substr(pos, nameEnd - pos));
        // A parameter without '=' has no value. The walk goes on from its ';', or ends when the
        // text does.
        if (nameEnd >= type.size() || type[nameEnd] == ';') {
            pos = nameEnd;
            continue;
        }
        std::size_t valueAt = nameEnd + 1;
        std::string_view value;
        std::size_t next;
        // A quoted value is skipped as a whole, so a ';' inside it does not start a parameter:
        // note="a;charset=b" declares no charset.
        if (valueAt < type.size() && type[valueAt] == '"') {
            std::size_t close = type.find('"', valueAt + 1);
            // Without a closing quote the value runs to the end of the text, and the search for
            // the next ';' then finds none.
            if (close == std::string_view::npos) close = type.size();
            value = type.substr(valueAt + 1, close - valueAt - 1);
            next = type.find(';', close);
        } else {
            next = type.find(';', valueAt);
            value = TrimAscii(type.substr(valueAt, (next == std::string_view::npos ? type.size() : next) - valueAt));
        }
        // Compared as a whole name, so "mycharset" does not match. Returning here makes the first
        // charset parameter win.
        if (platform::EqualsNoCase(name, "charset")) return value;
        pos = next;
    }
    return std::nullopt;
}

Prescan PrescanMeta(std::span<const char> head, bool complete) {
    const bool full = head.size() >= kPrescanBytes;
    // Cut to kPrescanBytes, so the answer is the same however much more the caller has gathered.
    // The Other returned below is a filler, not a finding.
    if (std::optional<Encoding> e = Scan(head.first(std::min(head.size(), kPrescanBytes)))) return {Look::Found, *e};
    return {full || complete ? Look::NotFound : Look::NeedMore, Encoding::Other};
}

Choice Choose(std::span<const char> head, bool ended, bool html, std::optional<std::string_view> declared) {
    // A byte-order mark outranks every declaration.
    static constexpr std::pair<std::string_view, Converter> kMarks[] = {
        {"\xEF\xBB\xBF", Converter::Utf8}, {"\xFE\xFF", Converter::Unchanged}, {"\xFF\xFE", Converter::Unchanged}};
    // Three bytes suffice for the longest mark. An empty head gives an empty view, which is a
    // prefix of every mark and so waits unless the body has ended.
    const std::string_view start(head.data(), std::min<std::size_t>(head.size(), 3));
    for (const auto& [mark, converter] : kMarks) {
        // The three bytes of a UTF-8 mark are skipped, while a UTF-16 body is relayed with its
        // mark in place.
        if (start.starts_with(mark)) return {true, converter, converter == Converter::Utf8 ? mark.size() : 0};
        // The bytes so far may be the start of a mark: EF BB waits for a third byte. Once the body
        // has ended they are ordinary content and the later steps decide.
        if (!ended && mark.starts_with(start)) return kWait;
    }
    if (declared) {
        // An unknown label is treated as if none had been declared. A known one settles the
        // matter, even when it means Unchanged, and META is not consulted.
        if (std::optional<Encoding> e = ForLabel(*declared)) return {true, ForEncoding(*e), 0};
    }
    const bool full = head.size() >= kPrescanBytes;
    if (html) {
        Prescan p = PrescanMeta(head, ended);
        if (p.look == Look::Found) return {true, ForEncoding(p.encoding), 0};
        if (p.look == Look::NeedMore) return kWait;
    }
    // The sniff's verdict could change with more bytes, so it needs a full look or the whole body.
    // HTML that gets here has met that already, since PrescanMeta would have said NeedMore.
    if (!full && !ended) return kWait;
    const std::span<const char> look = head.first(std::min(head.size(), kPrescanBytes));
    if (SniffUtf8(look, full) == Sniff::Utf8) return {true, Converter::Utf8, 0};
    return {true, Converter::ActivePack, 0};
}

}  // namespace charset
