// Where in the markup a body is: the one tracker every converter keeps, so
// that a character is written as the place it stands in needs. It is fed
// the body's ASCII units one at a time and told of every other character;
// its whole state (the tag scanner's, html_scan.h, and whether a URL
// attribute's value is read) lives in the connection's RuvBuf, so any
// split of a body into runs tracks alike.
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

#include "packs/frame/html_scan.h"
#include "ruv_records.h"

namespace packframe {

// Where a character other than ASCII stands.
enum class Place {
    kText,    // page text: the FONT element
    kBare,    // literal text or markup: a bare "&#N;"
    kUrl,     // the value of a URL attribute: its bytes percent-encoded
    kScript,  // SCRIPT content: a JavaScript escape
    kStyle,   // STYLE content: a CSS escape
};

using MarkupState = ScanState;

inline constexpr int kNameRoom = static_cast<int>(sizeof(RuvBuf::name));
static_assert(kNameRoom == kScanNameRoom, "the RuvBuf keeps the scanner's whole name");

template <bool kAttributes>
class MarkupTracker {
    using Scanner = TagScanner<kAttributes ? kConverterDialect : kLegacyDialect>;

public:
    explicit MarkupTracker(const RuvBuf& in)
        : scan_(static_cast<ScanState>(in.markupState), static_cast<Element>(in.element),
                static_cast<Element>(in.tagElement), in.nameLength, in.name),
          hooks_{{}, in.urlAttribute != 0} {}

    void Keep(RuvBuf& out) const {
        out.element = static_cast<int32_t>(scan_.element());
        out.markupState = static_cast<int32_t>(scan_.state());
        out.tagElement = static_cast<int32_t>(scan_.tagElement());
        out.urlAttribute = hooks_.url ? 1 : 0;
        out.nameLength = scan_.nameLength();
        std::memcpy(out.name, scan_.name(), sizeof out.name);
    }

    Element element() const { return scan_.element(); }
    Element tagElement() const { return scan_.tagElement(); }
    MarkupState state() const { return scan_.state(); }
    bool InData() const { return scan_.state() == MarkupState::kData; }

    // The packs' plain run in page text leaves a tag to the tracker only
    // where its '<' is followed by what may start one of the four elements
    // or a comment; it reports the others' angle brackets here. In the
    // legacy view that is all a tracker would have made of them.
    void LegacyBracket(bool opens) { scan_.LegacyBracket(opens); }

    // One ASCII unit of the body.
    RUV_INLINE void Feed(unsigned char byte) { scan_.Feed(byte, hooks_); }

    // Where in [at, end) the next ASCII unit is that moves the tracker, or
    // `end`: in text, a comment or a quoted value the units before it may
    // go on without Feed. Elsewhere `at` itself.
    const unsigned char* Skip(const unsigned char* at, const unsigned char* end) const { return scan_.Skip(at, end); }

    // The '<' of a tag in page text and its name, when the run at `at`
    // holds all of the name: taken as Feed would take them, answering how
    // many bytes; 0 leaves them to Feed. Most tags go this way, whole.
    RUV_INLINE int TakeTag(const unsigned char* at, const unsigned char* end) { return scan_.TakeTag(at, end, hooks_); }

    // A character other than ASCII: moves the state where a browser would
    // and answers where the character stands.
    Place Character() {
        scan_.Character();
        return PlaceHere();
    }

    // Where a character stands in the state reached.
    Place PlaceHere() const {
        switch (scan_.state()) {
        case MarkupState::kData:
            return ContentPlace();
        case MarkupState::kValueDouble:
        case MarkupState::kValueSingle:
        case MarkupState::kValueUnquoted:
            return hooks_.url ? Place::kUrl : Place::kBare;
        default:
            return Place::kBare;
        }
    }

    // The place of an element's content; page text outside them.
    Place ContentPlace() const {
        switch (scan_.element()) {
        case Element::kTitle:
        case Element::kTextarea: return Place::kBare;
        case Element::kScript: return Place::kScript;
        case Element::kStyle: return Place::kStyle;
        default: return Place::kText;
        }
    }

private:
    // Whether the attribute value being read is a URL's: from its '=' to
    // its end or the tag's.
    struct UrlValue : ScanHooks {
        bool url;
        void BeforeValue(const Scanner& s) { url = s.IsUrlAttribute(); }
        void ValueEnd(const Scanner&) { url = false; }
        void TagEnd(const Scanner&) { url = false; }
    };

    Scanner scan_;
    UrlValue hooks_;
};

}  // namespace packframe
