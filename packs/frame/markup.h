// Where in the markup a body is: the one tracker every converter keeps, so
// that a character is written as the place it stands in needs. It is fed
// the body's ASCII units one at a time and told of every other character;
// its whole state lives in the connection's RuvBuf, so any split of a body
// into runs tracks alike.
//
// Four elements hold text that a FONT element must not enter: TITLE and
// TEXTAREA show their content as literal text, SCRIPT and STYLE are code.
// Their content runs to the end tag that names them, whatever comes
// between, as in a browser.
//
// Two depths: the Unicode converters follow attributes (quoted values and
// all, to tell a URL attribute's value from another's), while the packs,
// which keep their own legacy view of a tag (from a '<' to the next '>'),
// need only the elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "ruv_records.h"

namespace packframe {

enum class Element : int32_t { kNone = 0, kTitle = 1, kTextarea = 2, kScript = 3, kStyle = 4 };

// Where a character other than ASCII stands.
enum class Place {
    kText,    // page text: the FONT element
    kBare,    // literal text or markup: a bare "&#N;"
    kUrl,     // the value of a URL attribute: its bytes percent-encoded
    kScript,  // SCRIPT content: a JavaScript escape
    kStyle,   // STYLE content: a CSS escape
};

enum class MarkupState : int32_t {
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
    kLegacyTag,          // the packs: the rest of a tag, up to '>'
};

inline constexpr int kNameRoom = static_cast<int>(sizeof(RuvBuf::name));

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

// The attributes whose value is a URL, which the server expects back in
// its own bytes.
inline constexpr std::string_view kUrlAttributes[] = {"href", "src", "action", "background", "data",
                                                     "codebase", "cite", "longdesc", "usemap"};

template <bool kAttributes>
class MarkupTracker {
public:
    explicit MarkupTracker(const RuvBuf& in)
        : element_(static_cast<Element>(in.element)),
          state_(static_cast<MarkupState>(in.markupState)),
          tagElement_(static_cast<Element>(in.tagElement)),
          url_(in.urlAttribute != 0),
          nameLength_(in.nameLength) {
        std::memcpy(name_, in.name, sizeof name_);
    }

    void Keep(RuvBuf& out) const {
        out.element = static_cast<int32_t>(element_);
        out.markupState = static_cast<int32_t>(state_);
        out.tagElement = static_cast<int32_t>(tagElement_);
        out.urlAttribute = url_ ? 1 : 0;
        out.nameLength = nameLength_;
        std::memcpy(out.name, name_, sizeof name_);
    }

    Element element() const { return element_; }
    Element tagElement() const { return tagElement_; }
    MarkupState state() const { return state_; }
    bool InData() const { return state_ == MarkupState::kData; }

    // The packs' plain run in page text leaves a tag to the tracker only
    // where its '<' is followed by what may start one of the four elements
    // or a comment; it reports the others' angle brackets here. In the
    // legacy view that is all a tracker would have made of them.
    void LegacyBracket(bool opens) {
        tagElement_ = Element::kNone;
        state_ = opens ? MarkupState::kLegacyTag : MarkupState::kData;
    }

    // One ASCII unit of the body.
    void Feed(unsigned char byte) {
        for (;;) {
            if (Step(byte)) return;  // false: the byte is taken again in the state reached
        }
    }

    // The '<' of a tag in page text and its name, when the run at `at`
    // holds all of the name: taken as Feed would take them, answering how
    // many bytes; 0 leaves them to Feed. Most tags go this way, whole.
    int TakeTag(const unsigned char* at, const unsigned char* end) {
        const unsigned char* p = at + 1;
        const bool endTag = p < end && *p == '/';
        p += endTag ? 1 : 0;
        if (p >= end || !IsLetter(*p)) return 0;
        const unsigned char* name = p;
        while (p < end && (IsLetter(*p) || static_cast<unsigned char>(*p - '0') < 10)) ++p;
        if (p == end || !(IsBlank(*p) || *p == '/' || *p == '>')) return 0;
        nameLength_ = 0;
        for (const unsigned char* n = name; n < p && nameLength_ <= kNameRoom; ++n) AddName(*n);
        tagElement_ = endTag ? Element::kNone : NamedElement();
        state_ = kAttributes ? MarkupState::kBeforeAttrName : MarkupState::kLegacyTag;
        return static_cast<int>(p - at);
    }

    // A character other than ASCII: moves the state where a browser would
    // and answers where the character stands.
    Place Character() {
        switch (state_) {
        case MarkupState::kTagOpen:
        case MarkupState::kRawLessThan:
        case MarkupState::kRawEndTagOpen:
        case MarkupState::kRawEndTagName:
            state_ = MarkupState::kData;
            break;
        case MarkupState::kEndTagOpen:
        case MarkupState::kMarkupDeclaration:
            state_ = MarkupState::kBogusComment;
            break;
        case MarkupState::kCommentStartDash:
        case MarkupState::kCommentDash:
        case MarkupState::kCommentDashDash:
            state_ = MarkupState::kComment;
            break;
        case MarkupState::kTagName:
        case MarkupState::kEndTagName:
        case MarkupState::kAttrName:
            nameLength_ = kNameRoom + 1;  // no name this tracker knows
            break;
        case MarkupState::kBeforeAttrName:
        case MarkupState::kAfterAttrName:
            if constexpr (kAttributes) {
                state_ = MarkupState::kAttrName;
                nameLength_ = kNameRoom + 1;
            }
            break;
        case MarkupState::kBeforeAttrValue:
            state_ = MarkupState::kValueUnquoted;
            break;
        default:
            break;
        }
        return PlaceHere();
    }

    // Where a character stands in the state reached.
    Place PlaceHere() const {
        switch (state_) {
        case MarkupState::kData:
            return ContentPlace();
        case MarkupState::kValueDouble:
        case MarkupState::kValueSingle:
        case MarkupState::kValueUnquoted:
            return url_ ? Place::kUrl : Place::kBare;
        default:
            return Place::kBare;
        }
    }

    // The place of an element's content; page text outside them.
    Place ContentPlace() const {
        switch (element_) {
        case Element::kTitle:
        case Element::kTextarea: return Place::kBare;
        case Element::kScript: return Place::kScript;
        case Element::kStyle: return Place::kStyle;
        default: return Place::kText;
        }
    }

private:
    // Takes `byte` in the current state; false when it is to be taken again
    // in the state this step moved to.
    bool Step(unsigned char byte) {
        switch (state_) {
        case MarkupState::kData:
            if (byte == '<') state_ = element_ == Element::kNone ? MarkupState::kTagOpen : MarkupState::kRawLessThan;
            return true;
        case MarkupState::kTagOpen:
            if (IsLetter(byte)) {
                BeginName(byte);
                state_ = MarkupState::kTagName;
            } else if (byte == '/') {
                state_ = MarkupState::kEndTagOpen;
            } else if (byte == '!') {
                state_ = MarkupState::kMarkupDeclaration;
            } else if (byte == '?') {
                state_ = MarkupState::kBogusComment;
            } else {
                state_ = MarkupState::kData;
                return false;
            }
            return true;
        case MarkupState::kEndTagOpen:
            if (IsLetter(byte)) {
                BeginName(byte);
                state_ = MarkupState::kEndTagName;
            } else if (byte == '>') {
                state_ = MarkupState::kData;
            } else {
                // As a browser reads it: "</" and no name is a comment up to
                // the next '>', whatever tag seems to stand inside.
                state_ = MarkupState::kBogusComment;
            }
            return true;
        case MarkupState::kTagName:
        case MarkupState::kEndTagName:
            if (!kAttributes && byte == '<') return Restart(byte);
            if (IsBlank(byte) || byte == '/' || byte == '>') {
                tagElement_ = state_ == MarkupState::kTagName ? NamedElement() : Element::kNone;
                state_ = kAttributes ? MarkupState::kBeforeAttrName : MarkupState::kLegacyTag;
                return byte != '>' ? true : EndTag();
            }
            AddName(byte);
            return true;
        case MarkupState::kLegacyTag:
            if (byte == '>') return EndTag();
            return Restart(byte);
        case MarkupState::kBeforeAttrName:
            if (byte == '>') return EndTag();
            if (!IsBlank(byte) && byte != '/') {
                BeginName(byte);
                state_ = MarkupState::kAttrName;
            }
            return true;
        case MarkupState::kAttrName:
            if (IsBlank(byte)) state_ = MarkupState::kAfterAttrName;
            else if (byte == '/') state_ = MarkupState::kBeforeAttrName;
            else if (byte == '>') return EndTag();
            else if (byte == '=') BeginValue();
            else AddName(byte);
            return true;
        case MarkupState::kAfterAttrName:
            if (byte == '=') BeginValue();
            else if (byte == '/') state_ = MarkupState::kBeforeAttrName;
            else if (byte == '>') return EndTag();
            else if (!IsBlank(byte)) {
                BeginName(byte);
                state_ = MarkupState::kAttrName;
            }
            return true;
        case MarkupState::kBeforeAttrValue:
            if (byte == '"') state_ = MarkupState::kValueDouble;
            else if (byte == '\'') state_ = MarkupState::kValueSingle;
            else if (byte == '>') return EndTag();
            else if (!IsBlank(byte)) state_ = MarkupState::kValueUnquoted;
            return true;
        case MarkupState::kValueDouble:
        case MarkupState::kValueSingle:
            if (byte == (state_ == MarkupState::kValueDouble ? '"' : '\'')) EndValue();
            return true;
        case MarkupState::kValueUnquoted:
            if (IsBlank(byte)) EndValue();
            else if (byte == '>') return EndTag();
            return true;
        case MarkupState::kMarkupDeclaration:
            state_ = byte == '-' ? MarkupState::kCommentStartDash
                                 : byte == '>' ? MarkupState::kData : MarkupState::kBogusComment;
            return true;
        case MarkupState::kCommentStartDash:
            state_ = byte == '-' ? MarkupState::kComment : byte == '>' ? MarkupState::kData : MarkupState::kBogusComment;
            return true;
        case MarkupState::kComment:
            if (byte == '-') state_ = MarkupState::kCommentDash;
            return true;
        case MarkupState::kCommentDash:
            state_ = byte == '-' ? MarkupState::kCommentDashDash : MarkupState::kComment;
            return true;
        case MarkupState::kCommentDashDash:
            if (byte == '>') state_ = MarkupState::kData;
            else if (byte != '-') state_ = MarkupState::kComment;
            return true;
        case MarkupState::kBogusComment:
            if (byte == '>') state_ = MarkupState::kData;
            return true;
        case MarkupState::kRawLessThan:
            if (byte == '/') {
                state_ = MarkupState::kRawEndTagOpen;
                return true;
            }
            state_ = MarkupState::kData;
            return false;
        case MarkupState::kRawEndTagOpen:
            if (IsLetter(byte)) {
                BeginName(byte);
                state_ = MarkupState::kRawEndTagName;
                return true;
            }
            state_ = MarkupState::kData;
            return false;
        case MarkupState::kRawEndTagName:
            if (IsLetter(byte)) {
                AddName(byte);
                return true;
            }
            if ((IsBlank(byte) || byte == '/' || byte == '>') && IsName(ElementName(element_))) {
                // The element ends; the rest is its end tag.
                element_ = Element::kNone;
                tagElement_ = Element::kNone;
                state_ = kAttributes ? MarkupState::kBeforeAttrName : MarkupState::kLegacyTag;
                return byte != '>' ? true : EndTag();
            }
            state_ = MarkupState::kData;
            return false;
        }
        state_ = MarkupState::kData;  // not a state of this tracker: start over in text
        return true;
    }

    // The legacy view of a tag: a '<' in it begins another; anything else
    // is the rest of the tag.
    bool Restart(unsigned char byte) {
        if (byte == '<') {
            tagElement_ = Element::kNone;
            state_ = MarkupState::kTagOpen;
        } else {
            state_ = MarkupState::kLegacyTag;
        }
        return true;
    }

    // The '>' that ends a tag: a start tag of one of the four elements
    // enters its content.
    bool EndTag() {
        element_ = tagElement_;
        tagElement_ = Element::kNone;
        url_ = false;
        state_ = MarkupState::kData;
        return true;
    }

    void BeginValue() {
        url_ = IsUrlAttribute();
        state_ = MarkupState::kBeforeAttrValue;
    }

    void EndValue() {
        url_ = false;
        state_ = MarkupState::kBeforeAttrName;
    }

    void BeginName(unsigned char byte) {
        nameLength_ = 0;
        AddName(byte);
    }

    void AddName(unsigned char byte) {
        if (nameLength_ < kNameRoom) name_[nameLength_] = static_cast<char>(IsLetter(byte) ? byte | 0x20 : byte);
        if (nameLength_ <= kNameRoom) ++nameLength_;
    }

    bool IsName(std::string_view name) const {
        return !name.empty() && static_cast<std::size_t>(nameLength_) == name.size() &&
               std::memcmp(name_, name.data(), name.size()) == 0;
    }

    Element NamedElement() const {
        for (Element element : {Element::kTitle, Element::kTextarea, Element::kScript, Element::kStyle})
            if (IsName(ElementName(element))) return element;
        return Element::kNone;
    }

    bool IsUrlAttribute() const {
        for (std::string_view name : kUrlAttributes)
            if (IsName(name)) return true;
        return false;
    }

    Element element_;
    MarkupState state_;
    Element tagElement_;
    bool url_;
    int32_t nameLength_;
    char name_[kNameRoom];
};

}  // namespace packframe
