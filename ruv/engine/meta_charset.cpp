// Rewriting the charset a page names: Content-Type values and <meta> tags,
// read as browsers read them (attribute syntax loosely, the charset within
// a content value as the "extract a character encoding" steps find it).
#include "ruv/engine/meta_charset.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "ruv/engine/charset.h"

namespace {

// Puts one given charset name into header text and into HTML that arrives in pieces, leaving the
// bytes around each change alone. Header text is cut into lines, and a content-type value is
// rebuilt from its parameters. For HTML, Feed finds each meta tag and its end, the attribute scan
// gives offsets into that tag, and the label is spliced there. A tag cut off at the end of a piece
// is held in held_ and joined to the next piece, so pieces must come in order and Finish last.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// The parameters of a value at its top-level semicolons (a quoted string
// may hold one).
std::vector<std::string_view> SplitParameters(std::string_view value) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash inside quotes takes the next character with it, so \" does not end the
        // quoted string.
        if (quoted && value[i] == '\\') {
            ++i;
        } else if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ';' && !quoted) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last semicolon is a part too, so even an empty value yields one part.
    parts.push_back(value.substr(start));
    return parts;
}

bool IsCharsetParameter(std::string_view parameter) {
    parameter = Trimmed(parameter);
    const std::size_t eq = parameter.find('=');
    return eq != std::string_view::npos && platform::EqualsNoCase(Trimmed(parameter.substr(0, eq)), "charset");
}

struct Attribute {
    std::string_view name;
    // An offset rather than a view, because the caller cuts the tag at this position to put the
    // new label in.
    std::size_t valueAt = 0;  // offset of the value in the tag, past any quote
    std::size_t valueLength = 0;
    // Tells charset="" (a value of length 0, which can be filled in) from a bare charset, which
    // has no place for one.
    bool hasValue = false;
};

// The attributes of a start tag, as the tokenizer splits them.
std::vector<Attribute> Attributes(std::string_view tag) {
    std::vector<Attribute> found;
    std::size_t i = 1;
    while (i < tag.size() && !Blank(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;  // the tag name
    for (;;) {
        while (i < tag.size() && (Blank(tag[i]) || tag[i] == '/')) ++i;
        if (i >= tag.size() || tag[i] == '>') return found;
        Attribute a;
        const std::size_t nameAt = i;
        // This step also guarantees progress: every round consumes at least one character.
        ++i;  // a name's first character may be '='
        while (i < tag.size() && !Blank(tag[i]) && tag[i] != '/' && tag[i] != '>' && tag[i] != '=') ++i;
        a.name = tag.substr(nameAt, i - nameAt);
        // Looks past blanks with j only, so "charset = x" is one attribute, while without a '='
        // the scan resumes right after the name.
        std::size_t j = i;
        while (j < tag.size() && Blank(tag[j])) ++j;
        if (j < tag.size() && tag[j] == '=') {
            i = j + 1;
            while (i < tag.size() && Blank(tag[i])) ++i;
            a.hasValue = true;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                const char quote = tag[i++];
                const std::size_t end = tag.find(quote, i);
                a.valueAt = i;
                a.valueLength = (end == std::string_view::npos ? tag.size() : end) - i;
                // Past the closing quote. With no closing quote this is one beyond the tag's size,
                // which the bounds checks above take as the end.
                i = a.valueAt + a.valueLength + 1;
            } else {
                a.valueAt = i;
                while (i < tag.size() && !Blank(tag[i]) && tag[i] != '>') ++i;
                a.valueLength = i - a.valueAt;
            }
        }
        found.push_back(a);
    }
}

bool MetaTagStart(std::string_view s) {
    // The sixth character must end the name, so "<metadata" is not taken for a meta tag.
    return s.size() >= 6 && platform::EqualsNoCase(s.substr(0, 5), "<meta") && (Blank(s[5]) || s[5] == '/');
}

// Where a tag that begins at `at` ends (its '>', outside quoted values
// being read), or npos.
std::size_t TagEnd(std::string_view s, std::size_t at) {
    char quote = 0;
    bool afterEquals = false;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '>') {
            return i;
        } else if ((c == '"' || c == '\'') && afterEquals) {
            quote = c;
        }
        // A quote opens a value only when the last non-blank character before it was '='. In
        // content="a>b" the inner '>' is therefore passed over, while a stray quote elsewhere
        // hides nothing.
        if (quote == 0 && !Blank(c)) afterEquals = c == '=';
    }
    return std::string_view::npos;
}

}  // namespace

// Drops every charset parameter and appends the new one last: "text/html; Charset=big5; x=1"
// becomes "text/html; x=1; charset=" and the name.
std::string TypeWithCharset(std::string_view value, std::string_view charset) {
    std::string out;
    for (std::string_view part : SplitParameters(value)) {
        if (IsCharsetParameter(part)) continue;
        if (!out.empty()) out += ';';
        out += out.empty() ? Trimmed(part) : part;
    }
    while (!out.empty() && Blank(out.back())) out.pop_back();
    return out.append("; charset=").append(charset);
}

std::string HeaderWithCharset(std::string_view header, std::string_view charset) {
    std::string out;
    while (!header.empty()) {
        const std::size_t nl = header.find('\n');
        // The line keeps its newline, so copied lines stay byte for byte; a last line without one
        // is taken whole.
        const std::string_view line = header.substr(0, nl == std::string_view::npos ? header.size() : nl + 1);
        header.remove_prefix(line.size());
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !platform::EqualsNoCase(Trimmed(line.substr(0, colon)), "content-type")) {
            out += line;
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        // "\r\n" is tested first; otherwise Trimmed would drop the '\r' and the line would end in
        // a bare newline.
        std::string_view ending = value.ends_with("\r\n") ? "\r\n" : value.ends_with("\n") ? "\n" : "";
        value.remove_suffix(ending.size());
        out.append(line.substr(0, colon + 1)).append(" ").append(TypeWithCharset(Trimmed(value), charset));
        out += ending;
    }
    return out;
}

std::optional<std::string> MetaTagWithCharset(std::string_view tag, std::string_view charset) {
    const std::vector<Attribute> attributes = Attributes(tag);
    const Attribute* named = nullptr;
    const Attribute* content = nullptr;
    bool contentType = false;
    for (const Attribute& a : attributes) {
        // The first of each name counts, as the tokenizer drops the others.
        if (platform::EqualsNoCase(a.name, "charset") && named == nullptr && a.hasValue) named = &a;
        if (platform::EqualsNoCase(a.name, "content") && content == nullptr) content = &a;
        if (platform::EqualsNoCase(a.name, "http-equiv") && a.hasValue)
            contentType = platform::EqualsNoCase(Trimmed(tag.substr(a.valueAt, a.valueLength)), "content-type");
    }
    std::size_t at = 0, length = 0;
    // A charset attribute wins over content. In <meta charset=utf-8> the value is at 14 with
    // length 5, and only those five bytes are replaced.
    if (named != nullptr) {
        at = named->valueAt;
        length = named->valueLength;
    } else if (contentType && content != nullptr && content->hasValue) {
        auto where = charset::CharsetLabelInContent(tag.substr(content->valueAt, content->valueLength));
        if (!where) return std::nullopt;
        // The label's offset counts from the start of the content value: 19 within a value at 41
        // is 60 in the tag.
        at = content->valueAt + where->at;
        length = where->length;
    } else {
        return std::nullopt;
    }
    std::string out(tag.substr(0, at));
    out.append(charset).append(tag.substr(at + length));
    return out;
}

// The result views either the caller's data or scratch, so both must outlive its use. It is empty
// when everything had to be held.
std::string_view MetaCharsetRewriter::Feed(std::string_view data, std::string& scratch) {
    std::string joined;
    if (!held_.empty()) {
        joined = std::move(held_);
        held_.clear();
        joined.append(data);
        data = joined;
    }
    std::string& out = scratch;
    out.clear();
    // With held bytes joined in, data views the local string, which must not be returned; starting
    // as changed forces the copy into scratch.
    bool changed = !joined.empty();
    std::size_t from = 0;
    for (std::size_t lt = data.find('<'); lt != std::string_view::npos; lt = data.find('<', lt + 1)) {
        const std::string_view rest = data.substr(lt);
        if (rest.size() < 6 && platform::StartsWithNoCase("<meta", rest.substr(0, std::min<std::size_t>(rest.size(), 5)))) {
            // Too few bytes to tell: the rest waits.
            out.append(data.substr(from, lt - from));
            held_.assign(rest);
            return out;
        }
        if (!MetaTagStart(rest)) continue;
        const std::size_t end = TagEnd(data, lt);
        if (end == std::string_view::npos) {
            // This bounds what is held: an unfinished tag waits only while fewer than kTagMost
            // bytes follow from its '<'. Since from stays put, the passed-over bytes are still
            // copied later.
            if (rest.size() >= kTagMost) continue;  // no tag Ruv rewrites: as it came
            out.append(data.substr(from, lt - from));
            held_.assign(rest);
            return out;
        }
        const std::string_view tag = data.substr(lt, end + 1 - lt);
        if (std::optional<std::string> rewritten = MetaTagWithCharset(tag, charset_)) {
            out.append(data.substr(from, lt - from)).append(*rewritten);
            from = end + 1;
            changed = true;
        }
        // The search resumes after the tag, so a '<' inside one of its quoted values starts
        // nothing.
        lt = end;
    }
    if (!changed) return data;
    out.append(data.substr(from));
    return out;
}

// Hands back an unfinished tag unchanged and leaves held_ empty, so a second call returns nothing.
std::string MetaCharsetRewriter::Finish() { return std::exchange(held_, {}); }
