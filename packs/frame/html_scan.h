// The one scanner of HTML tags and attributes: it follows tags, attribute
// names and values, comments and the raw text elements byte by byte, fed
// in pieces of any size (its whole state is a few bytes, copied anywhere,
// so any split of a body scans alike), and tells its user of the points
// that matter through hooks. Its users read HTML with different eyes, so a
// dialect names where they part: which elements hold raw text, whether an
// end tag has attributes, and the legacy view of a tag as everything from
// a '<' to the next '>'.
//
// Hooks are member functions of the handler passed to Feed, each given the
// scanner; ScanHooks has them all as no-ops, to derive from:
//   TagName(s, endTag)  a tag's name is whole (s.IsName and s.Named see it)
//   AttributeName(s)    an attribute's name is whole
//   BeforeValue(s)      the '=' after an attribute name
//   ValueBegin(s, q)    the byte that opens an attribute value: its quote,
//                       or (Quote::kNone) the value's own first byte
//   ValueEnd(s)         the byte after the value: its closing quote, or
//                       the blank or '>' that ends an unquoted one
//   TagEnd(s)           the '>' that ends a tag, after the element it
//                       opens (if any) is entered
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace packframe {

#if !defined(RUV_INLINE)
#define RUV_INLINE [[gnu::always_inline]] inline
#endif

// The elements whose content runs to the end tag that names them,
// whatever stands between: TITLE and TEXTAREA hold text shown literally,
// SCRIPT and STYLE code.
enum class Element : int32_t { kNone = 0, kTitle = 1, kTextarea = 2, kScript = 3, kStyle = 4 };

enum class ScanState : int32_t {
    kData = 0,           // text, or an element's content
    kTagOpen,            // after '<' in text
    kEndTagOpen,         // after "</" in text
    kTagName,            // a start tag's name
    kEndTagName,         // an end tag's name
    kBeforeAttrName,     // in a tag, between attributes
    kAttrName,
    kAfterAttrName,
    kBeforeAttrValue,
    kValueDouble,        // "..."
    kValueSingle,        // '...'
    kValueUnquoted,
    kMarkupDeclaration,  // after "<!"
    kCommentStartDash,   // after "<!-"
    kComment,
    kCommentDash,        // '-' in a comment
    kCommentDashDash,    // "--" in a comment
    kBogusComment,       // "<?..." or "<!..." up to '>'
    kRawLessThan,        // '<' in an element's content
    kRawEndTagOpen,      // "</" in an element's content
    kRawEndTagName,      // the name after it
    kLegacyTag,          // the legacy view: the rest of a tag, up to '>'
};

enum class Quote : uint8_t { kNone, kDouble, kSingle };

// Which elements hold raw text.
enum class RawElements : uint8_t { kNone, kScriptStyle, kAll };

struct ScanDialect {
    bool attributes;          // false: the legacy view, where a '<' in a tag begins another
    RawElements raw;
    bool endTagAttributes;    // false: an end tag, as a bogus comment, runs to its '>'
    bool questionComment;     // "<?" opens a bogus comment; else its '<' is text
    bool shortComment;        // "<!-->" and "<!--->" end the comment they open
    bool slashEndsMetaOnly;   // a '/' ends a start tag's name only after "meta"
};

// The Unicode converters: attributes, all four elements.
inline constexpr ScanDialect kConverterDialect{true, RawElements::kAll, true, true, false, false};
// The packs' legacy view of tags.
inline constexpr ScanDialect kLegacyDialect{false, RawElements::kAll, true, true, false, false};
// The https-link rewriter: SCRIPT and STYLE alone hold raw text, and it
// needs nothing from an end tag or "<?".
inline constexpr ScanDialect kLinkDialect{true, RawElements::kScriptStyle, false, false, false, false};
// The encoding sniffing prescan, which knows no raw text element and reads
// a tag name up to a blank or '>' (a '/' ends only "<meta/").
inline constexpr ScanDialect kPrescanDialect{true, RawElements::kNone, true, true, true, true};

// A tag or attribute name is kept as its first bytes, lower case; a longer
// one is no name the scanner knows.
inline constexpr int kScanNameRoom = 12;

constexpr bool IsBlank(unsigned char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r';
}
constexpr bool IsLetter(unsigned char byte) { return static_cast<unsigned char>((byte | 0x20) - 'a') < 26; }

constexpr std::string_view ElementName(Element element) {
    switch (element) {
    case Element::kTitle: return "title";
    case Element::kTextarea: return "textarea";
    case Element::kScript: return "script";
    case Element::kStyle: return "style";
    default: return {};
    }
}

// The attributes whose value is a URL: the converters write a character
// there in the server's own bytes, and the link rewriter rewrites an
// https:// URL that opens one.
inline constexpr std::string_view kUrlAttributes[] = {"href", "src", "action", "background", "data",
                                                     "codebase", "cite", "longdesc", "usemap"};

struct ScanHooks {
    template <class S> void TagName(const S&, bool) {}
    template <class S> void AttributeName(const S&) {}
    template <class S> void BeforeValue(const S&) {}
    template <class S> void ValueBegin(const S&, Quote) {}
    template <class S> void ValueEnd(const S&) {}
    template <class S> void TagEnd(const S&) {}
};

template <ScanDialect kDialect>
class TagScanner {
public:
    TagScanner() = default;
    TagScanner(ScanState state, Element element, Element tagElement, int32_t nameLength, const char* name)
        : state_(state), element_(element), tagElement_(tagElement), nameLength_(nameLength) {
        std::memcpy(name_, name, sizeof name_);
    }

    ScanState state() const { return state_; }
    Element element() const { return element_; }      // the raw text element being read
    Element tagElement() const { return tagElement_; }  // the one the start tag being read names
    int32_t nameLength() const { return nameLength_; }
    const char* name() const { return name_; }

    // Whether the name just read is `name` (lower case).
    bool IsName(std::string_view name) const {
        return !name.empty() && static_cast<std::size_t>(nameLength_) == name.size() &&
               std::memcmp(name_, name.data(), name.size()) == 0;
    }
    bool IsUrlAttribute() const {
        for (std::string_view name : kUrlAttributes)
            if (IsName(name)) return true;
        return false;
    }

    // One byte; a byte beyond ASCII is taken as any other byte no rule names.
    template <class H>
    RUV_INLINE void Feed(unsigned char byte, H& h) {
        for (;;) {
            if (Step(byte, h)) return;  // false: the byte is taken again in the state reached
        }
    }

    // Where in [at, end) the next byte is that can move the scanner from
    // where it is (`end` when none): text, a comment and a quoted value wait
    // for one byte, found by memchr. Elsewhere `at` itself.
    RUV_INLINE const unsigned char* Skip(const unsigned char* at, const unsigned char* end) const {
        constexpr uint32_t kWaiting = Bit(ScanState::kData) | Bit(ScanState::kComment) | Bit(ScanState::kBogusComment) |
                                      Bit(ScanState::kValueDouble) | Bit(ScanState::kValueSingle);
        if ((kWaiting >> static_cast<uint32_t>(state_) & 1) == 0) return at;  // one test for the states between
        int target;
        switch (state_) {
        case ScanState::kData: target = '<'; break;
        case ScanState::kComment: target = '-'; break;
        case ScanState::kBogusComment: target = '>'; break;
        case ScanState::kValueDouble: target = '"'; break;
        case ScanState::kValueSingle: target = '\''; break;
        default: return at;
        }
        const void* found = std::memchr(at, target, static_cast<std::size_t>(end - at));
        return found != nullptr ? static_cast<const unsigned char*>(found) : end;
    }

    // The '<' of a tag in text and its name, when [at, end) holds all of
    // the name: taken as Feed would take them, answering how many bytes; 0
    // leaves them to Feed.
    template <class H>
    RUV_INLINE int TakeTag(const unsigned char* at, const unsigned char* end, H& h) {
        const unsigned char* p = at + 1;
        const bool endTag = p < end && *p == '/';
        p += endTag ? 1 : 0;
        if (p >= end || !IsLetter(*p)) return 0;
        const unsigned char* name = p;
        while (p < end && (IsLetter(*p) || static_cast<unsigned char>(*p - '0') < 10)) ++p;
        if (p == end || !(IsBlank(*p) || *p == '/' || *p == '>')) return 0;
        if (endTag && !kDialect.endTagAttributes) return 0;
        nameLength_ = 0;
        for (const unsigned char* n = name; n < p && nameLength_ <= kScanNameRoom; ++n) AddName(*n);
        tagElement_ = endTag ? Element::kNone : NamedElement();
        state_ = kDialect.attributes ? ScanState::kBeforeAttrName : ScanState::kLegacyTag;
        h.TagName(*this, endTag);
        return static_cast<int>(p - at);
    }

    // The legacy view: an angle bracket its user took without Feed, '<'
    // (`opens`) of a tag that names no element of interest, or '>'.
    void LegacyBracket(bool opens) {
        tagElement_ = Element::kNone;
        state_ = opens ? ScanState::kLegacyTag : ScanState::kData;
    }

    // A character beyond ASCII, of whatever length, as one unit: moves the
    // state where a browser would.
    void Character() {
        switch (state_) {
        case ScanState::kTagOpen:
        case ScanState::kRawLessThan:
        case ScanState::kRawEndTagOpen:
        case ScanState::kRawEndTagName: state_ = ScanState::kData; break;
        case ScanState::kEndTagOpen:
        case ScanState::kMarkupDeclaration: state_ = ScanState::kBogusComment; break;
        case ScanState::kCommentStartDash:
        case ScanState::kCommentDash:
        case ScanState::kCommentDashDash: state_ = ScanState::kComment; break;
        case ScanState::kTagName:
        case ScanState::kEndTagName:
        case ScanState::kAttrName: nameLength_ = kScanNameRoom + 1; break;  // no name this scanner knows
        case ScanState::kBeforeAttrName:
        case ScanState::kAfterAttrName:
            if constexpr (kDialect.attributes) {
                state_ = ScanState::kAttrName;
                nameLength_ = kScanNameRoom + 1;
            }
            break;
        case ScanState::kBeforeAttrValue: state_ = ScanState::kValueUnquoted; break;
        default: break;
        }
    }

private:
    static constexpr uint32_t Bit(ScanState state) { return uint32_t{1} << static_cast<uint32_t>(state); }

    // Takes `byte` in the current state; false when it is to be taken again
    // in the state this step moved to.
    template <class H>
    RUV_INLINE bool Step(unsigned char byte, H& h) {
        switch (state_) {
        case ScanState::kData: return Data(byte);
        case ScanState::kTagOpen: return TagOpen(byte);
        case ScanState::kEndTagOpen: return EndTagOpen(byte);
        case ScanState::kTagName:
        case ScanState::kEndTagName: return TagName(byte, h);
        case ScanState::kLegacyTag: return byte == '>' ? EndTag(h) : Restart(byte);
        case ScanState::kBeforeAttrName: return BeforeAttrName(byte, h);
        case ScanState::kAttrName: return AttrName(byte, h);
        case ScanState::kAfterAttrName: return AfterAttrName(byte, h);
        case ScanState::kBeforeAttrValue: return BeforeAttrValue(byte, h);
        case ScanState::kValueDouble: return QuotedValue(byte, '"', h);
        case ScanState::kValueSingle: return QuotedValue(byte, '\'', h);
        case ScanState::kValueUnquoted: return UnquotedValue(byte, h);
        case ScanState::kMarkupDeclaration: return MarkupDeclaration(byte);
        case ScanState::kCommentStartDash: return CommentStartDash(byte);
        case ScanState::kComment: return Comment(byte);
        case ScanState::kCommentDash: return CommentDash(byte);
        case ScanState::kCommentDashDash: return CommentDashDash(byte);
        case ScanState::kBogusComment: return BogusComment(byte);
        case ScanState::kRawLessThan: return RawLessThan(byte);
        case ScanState::kRawEndTagOpen: return RawEndTagOpen(byte);
        case ScanState::kRawEndTagName: return RawEndTagName(byte, h);
        }
        state_ = ScanState::kData;  // not a state of this scanner: start over in text
        return true;
    }

    RUV_INLINE bool Data(unsigned char byte) {
        if (byte == '<') state_ = element_ == Element::kNone ? ScanState::kTagOpen : ScanState::kRawLessThan;
        return true;
    }

    RUV_INLINE bool TagOpen(unsigned char byte) {
        if (IsLetter(byte)) {
            BeginName(byte);
            state_ = ScanState::kTagName;
        } else if (byte == '/') {
            state_ = kDialect.endTagAttributes ? ScanState::kEndTagOpen : ScanState::kBogusComment;
        } else if (byte == '!') {
            state_ = ScanState::kMarkupDeclaration;
        } else if (byte == '?' && kDialect.questionComment) {
            state_ = ScanState::kBogusComment;
        } else {
            state_ = ScanState::kData;
            return false;
        }
        return true;
    }

    RUV_INLINE bool EndTagOpen(unsigned char byte) {
        if (IsLetter(byte)) {
            BeginName(byte);
            state_ = ScanState::kEndTagName;
        } else {
            // "</" and no name is a comment up to the next '>', whatever
            // tag seems to stand inside, as a browser reads it.
            state_ = byte == '>' ? ScanState::kData : ScanState::kBogusComment;
        }
        return true;
    }

    template <class H>
    RUV_INLINE bool TagName(unsigned char byte, H& h) {
        if (!kDialect.attributes && byte == '<') return Restart(byte);
        const bool start = state_ == ScanState::kTagName;
        if (IsBlank(byte) || byte == '>' || (byte == '/' && SlashEndsName(start))) {
            tagElement_ = start ? NamedElement() : Element::kNone;
            state_ = kDialect.attributes ? ScanState::kBeforeAttrName : ScanState::kLegacyTag;
            h.TagName(*this, !start);
            return byte != '>' ? true : EndTag(h);
        }
        AddName(byte);
        return true;
    }

    bool SlashEndsName(bool start) const {
        if constexpr (kDialect.slashEndsMetaOnly) return start && IsName("meta");
        return true;
    }

    template <class H>
    RUV_INLINE bool BeforeAttrName(unsigned char byte, H& h) {
        if (byte == '>') return EndTag(h);
        if (!IsBlank(byte) && byte != '/') {
            BeginName(byte);
            state_ = ScanState::kAttrName;
        }
        return true;
    }

    template <class H>
    RUV_INLINE bool AttrName(unsigned char byte, H& h) {
        if (IsBlank(byte) || byte == '/' || byte == '>' || byte == '=') {
            h.AttributeName(*this);
            if (byte == '>') return EndTag(h);
            if (byte == '=') return BeginValue(h);
            state_ = byte == '/' ? ScanState::kBeforeAttrName : ScanState::kAfterAttrName;
            return true;
        }
        AddName(byte);
        return true;
    }

    template <class H>
    RUV_INLINE bool AfterAttrName(unsigned char byte, H& h) {
        if (byte == '=') return BeginValue(h);
        if (byte == '/') state_ = ScanState::kBeforeAttrName;
        else if (byte == '>') return EndTag(h);
        else if (!IsBlank(byte)) {
            BeginName(byte);
            state_ = ScanState::kAttrName;
        }
        return true;
    }

    template <class H>
    RUV_INLINE bool BeforeAttrValue(unsigned char byte, H& h) {
        if (byte == '"' || byte == '\'') {
            state_ = byte == '"' ? ScanState::kValueDouble : ScanState::kValueSingle;
            h.ValueBegin(*this, byte == '"' ? Quote::kDouble : Quote::kSingle);
        } else if (byte == '>') {
            return EndTag(h);
        } else if (!IsBlank(byte)) {
            state_ = ScanState::kValueUnquoted;
            h.ValueBegin(*this, Quote::kNone);
        }
        return true;
    }

    template <class H>
    RUV_INLINE bool QuotedValue(unsigned char byte, unsigned char quote, H& h) {
        if (byte == quote) EndValue(h);
        return true;
    }

    template <class H>
    RUV_INLINE bool UnquotedValue(unsigned char byte, H& h) {
        if (IsBlank(byte)) {
            EndValue(h);
        } else if (byte == '>') {
            h.ValueEnd(*this);
            return EndTag(h);
        }
        return true;
    }

    RUV_INLINE bool MarkupDeclaration(unsigned char byte) {
        state_ = byte == '-' ? ScanState::kCommentStartDash : byte == '>' ? ScanState::kData : ScanState::kBogusComment;
        return true;
    }

    RUV_INLINE bool CommentStartDash(unsigned char byte) {
        // Where "<!-->" ends the comment, the dashes of "<!--" count as
        // those of its end.
        constexpr ScanState kOpened = kDialect.shortComment ? ScanState::kCommentDashDash : ScanState::kComment;
        state_ = byte == '-' ? kOpened : byte == '>' ? ScanState::kData : ScanState::kBogusComment;
        return true;
    }

    RUV_INLINE bool Comment(unsigned char byte) {
        if (byte == '-') state_ = ScanState::kCommentDash;
        return true;
    }

    RUV_INLINE bool CommentDash(unsigned char byte) {
        state_ = byte == '-' ? ScanState::kCommentDashDash : ScanState::kComment;
        return true;
    }

    RUV_INLINE bool CommentDashDash(unsigned char byte) {
        if (byte == '>') state_ = ScanState::kData;
        else if (byte != '-') state_ = ScanState::kComment;
        return true;
    }

    RUV_INLINE bool BogusComment(unsigned char byte) {
        if (byte == '>') state_ = ScanState::kData;
        return true;
    }

    RUV_INLINE bool RawLessThan(unsigned char byte) {
        if (byte == '/') {
            state_ = ScanState::kRawEndTagOpen;
            return true;
        }
        state_ = ScanState::kData;
        return false;
    }

    RUV_INLINE bool RawEndTagOpen(unsigned char byte) {
        if (IsLetter(byte)) {
            BeginName(byte);
            state_ = ScanState::kRawEndTagName;
            return true;
        }
        state_ = ScanState::kData;
        return false;
    }

    template <class H>
    RUV_INLINE bool RawEndTagName(unsigned char byte, H& h) {
        if (IsLetter(byte)) {
            AddName(byte);
            return true;
        }
        if ((IsBlank(byte) || byte == '/' || byte == '>') && IsName(ElementName(element_))) {
            // The element ends; the rest is its end tag.
            element_ = Element::kNone;
            tagElement_ = Element::kNone;
            state_ = !kDialect.attributes        ? ScanState::kLegacyTag
                     : kDialect.endTagAttributes ? ScanState::kBeforeAttrName
                                                 : ScanState::kBogusComment;
            h.TagName(*this, true);
            return byte != '>' ? true : EndTag(h);
        }
        state_ = ScanState::kData;
        return false;
    }

    // The legacy view of a tag: a '<' in it begins another; anything else
    // is the rest of the tag.
    RUV_INLINE bool Restart(unsigned char byte) {
        if (byte == '<') {
            tagElement_ = Element::kNone;
            state_ = ScanState::kTagOpen;
        } else {
            state_ = ScanState::kLegacyTag;
        }
        return true;
    }

    // The '>' that ends a tag: a start tag of a raw text element enters
    // its content.
    template <class H>
    RUV_INLINE bool EndTag(H& h) {
        element_ = tagElement_;
        tagElement_ = Element::kNone;
        state_ = ScanState::kData;
        h.TagEnd(*this);
        return true;
    }

    template <class H>
    RUV_INLINE bool BeginValue(H& h) {
        state_ = ScanState::kBeforeAttrValue;
        h.BeforeValue(*this);
        return true;
    }

    template <class H>
    RUV_INLINE void EndValue(H& h) {
        state_ = ScanState::kBeforeAttrName;
        h.ValueEnd(*this);
    }

    RUV_INLINE void BeginName(unsigned char byte) {
        nameLength_ = 0;
        AddName(byte);
    }

    RUV_INLINE void AddName(unsigned char byte) {
        if (nameLength_ < kScanNameRoom) name_[nameLength_] = static_cast<char>(IsLetter(byte) ? byte | 0x20 : byte);
        if (nameLength_ <= kScanNameRoom) ++nameLength_;
    }

    Element NamedElement() const {
        if constexpr (kDialect.raw == RawElements::kNone) return Element::kNone;
        constexpr bool kTitles = kDialect.raw == RawElements::kAll;
        for (Element element : {Element::kTitle, Element::kTextarea, Element::kScript, Element::kStyle}) {
            const bool title = element == Element::kTitle || element == Element::kTextarea;
            if ((kTitles || !title) && IsName(ElementName(element))) return element;
        }
        return Element::kNone;
    }

    ScanState state_ = ScanState::kData;
    Element element_ = Element::kNone;
    Element tagElement_ = Element::kNone;
    int32_t nameLength_ = 0;
    char name_[kScanNameRoom] = {};
};

}  // namespace packframe
