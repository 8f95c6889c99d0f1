#include "packs/frame/html_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using packframe::Quote;
using packframe::ScanDialect;
using packframe::TagScanner;

// Writes every hook as it comes: " <name" and " </name" for tag names
// ("?" for a name too long to keep), " @name" for attribute names, "=",
// the value with its quotes ("(v)" when unquoted), " >" for a tag's end;
// and at the end "|element" while a raw text element is open.
template <ScanDialect kDialect>
class Log : public packframe::ScanHooks {
public:
    using Scanner = TagScanner<kDialect>;

    explicit Log(std::string_view input) : input_(input) {}

    void At(std::size_t at) { at_ = at; }
    std::string text;

    void TagName(const Scanner& s, bool endTag) {
        text += endTag ? " </" : " <";
        text += Name(s);
    }
    void AttributeName(const Scanner& s) {
        text += " @";
        text += Name(s);
    }
    void BeforeValue(const Scanner&) { text += "="; }
    void ValueBegin(const Scanner&, Quote quote) {
        quote_ = quote;
        valueAt_ = at_ + (quote == Quote::kNone ? 0 : 1);
    }
    void ValueEnd(const Scanner&) {
        const char* marks = quote_ == Quote::kDouble ? "\"\"" : quote_ == Quote::kSingle ? "''" : "()";
        text += marks[0];
        text += input_.substr(valueAt_, at_ - valueAt_);
        text += marks[1];
    }
    void TagEnd(const Scanner&) { text += " >"; }

private:
    static std::string Name(const Scanner& s) {
        if (s.nameLength() > packframe::kScanNameRoom) return "?";
        return std::string(s.name(), static_cast<std::size_t>(s.nameLength()));
    }

    std::string_view input_;
    std::size_t at_ = 0;
    std::size_t valueAt_ = 0;
    Quote quote_ = Quote::kNone;
};

template <ScanDialect kDialect>
std::string Finish(TagScanner<kDialect>& scanner, Log<kDialect>& log) {
    if (scanner.element() != packframe::Element::kNone) {
        log.text += '|';
        log.text += packframe::ElementName(scanner.element());
    }
    return log.text;
}

// Feeds `input` in two pieces split at `split`, the scanner copied between
// them as its users keep it.
template <ScanDialect kDialect>
std::string Scan(std::string_view input, std::size_t split) {
    Log<kDialect> log(input);
    TagScanner<kDialect> first;
    for (std::size_t i = 0; i < split; ++i) {
        log.At(i);
        first.Feed(static_cast<unsigned char>(input[i]), log);
    }
    TagScanner<kDialect> scanner = first;
    for (std::size_t i = split; i < input.size(); ++i) {
        log.At(i);
        scanner.Feed(static_cast<unsigned char>(input[i]), log);
    }
    return Finish(scanner, log);
}

// The same with Skip before every byte.
template <ScanDialect kDialect>
std::string ScanSkipping(std::string_view input) {
    Log<kDialect> log(input);
    TagScanner<kDialect> scanner;
    const auto* begin = reinterpret_cast<const unsigned char*>(input.data());
    const auto* end = begin + input.size();
    for (const unsigned char* at = begin; (at = scanner.Skip(at, end)) < end; ++at) {
        log.At(static_cast<std::size_t>(at - begin));
        scanner.Feed(*at, log);
    }
    return Finish(scanner, log);
}

enum class Dialect { kConverter, kLegacy, kLink, kPrescan };

struct Case {
    Dialect dialect;
    std::string input;
    std::string expected;
};

const Case kCases[] = {
    // Attributes, their values and quotes.
    {Dialect::kConverter, R"(<a href="x y" b='q' c=z d>t)", R"( <a @href="x y" @b='q' @c=(z) @d >)"},
    {Dialect::kConverter, "<A HREF = \"u\"\tALT=''>", R"( <a @href="u" @alt='' >)"},
    {Dialect::kConverter, "<p/x=1/>", " <p @x=(1/) >"},
    {Dialect::kConverter, R"(<a b="c"d=>)", R"( <a @b="c" @d= >)"},
    {Dialect::kConverter, "<abcdefghijklmn x>", " <? @x >"},
    {Dialect::kConverter, R"(</a href=">">)", R"( </a @href=">" >)"},
    {Dialect::kConverter, "a < b <1> <", ""},
    // Comments and bogus comments hide tags.
    {Dialect::kConverter, "<!-- <a href=x> -- > --><b>", " <b >"},
    {Dialect::kConverter, "<!--><a>--><i>", " <i >"},
    {Dialect::kConverter, "<!DOCTYPE html><b>", " <b >"},
    {Dialect::kConverter, "<?x <a>?><b>", " <b >"},
    {Dialect::kConverter, "</ <a>><b>", " <b >"},
    // Raw text elements run to their own end tag.
    {Dialect::kConverter, R"(<script>if (a<b) x="</p>"</script ><i>)", " <script > </script > <i >"},
    {Dialect::kConverter, "<title><b></titles></TITLE>", " <title > </title >"},
    {Dialect::kConverter, "<textarea x=1>", " <textarea @x=(1) >|textarea"},
    {Dialect::kConverter, "<style>a</style", " <style >|style"},
    // The legacy view: a '<' inside a tag begins another.
    {Dialect::kLegacy, R"(<a href="<b>">)", " <a <b >"},
    {Dialect::kLegacy, "<script><b></script x='>'>", " <script > </script >"},
    // The link rewriter: no attributes in end tags, no "<?" comment, and
    // TITLE and TEXTAREA are no raw text elements.
    {Dialect::kLink, R"(</a href=">"><b>)", " <b >"},
    {Dialect::kLink, "<?x <a>", " <a >"},
    {Dialect::kLink, "<title><a></title>", " <title > <a >"},
    {Dialect::kLink, "<script><a></script x='>'><i>", " <script > </script <i >"},
    // The prescan: "<!-->" ends its comment, no raw text, and a '/' ends
    // only the name "meta".
    {Dialect::kPrescan, "<!--><a>", " <a >"},
    {Dialect::kPrescan, "<!---><a>", " <a >"},
    {Dialect::kPrescan, "<script><a>", " <script > <a >"},
    {Dialect::kPrescan, "<meta/charset=x>", " <meta @charset=(x) >"},
    {Dialect::kPrescan, "<a/b='>'<i>", " <a/b=' > <i >"},
    {Dialect::kConverter, "<a/b='>'<i>", " <a @b='>' @<i >"},
};

template <ScanDialect kDialect>
void Check(const Case& c) {
    EXPECT_EQ(Scan<kDialect>(c.input, c.input.size()), c.expected) << c.input;
    for (std::size_t split = 0; split < c.input.size(); ++split)
        EXPECT_EQ(Scan<kDialect>(c.input, split), c.expected) << c.input << " split at " << split;
    EXPECT_EQ(ScanSkipping<kDialect>(c.input), c.expected) << c.input << " with Skip";
}

// Each case whole, in two pieces at every split, and with Skip passing
// over the bytes it may.
TEST(TagScanner, ReportsWhatEachDialectReads) {
    for (const Case& c : kCases) {
        switch (c.dialect) {
        case Dialect::kConverter: Check<packframe::kConverterDialect>(c); break;
        case Dialect::kLegacy: Check<packframe::kLegacyDialect>(c); break;
        case Dialect::kLink: Check<packframe::kLinkDialect>(c); break;
        case Dialect::kPrescan: Check<packframe::kPrescanDialect>(c); break;
        }
    }
}

// Skip stops at the one byte that can end where the scanner is, and
// passes over everything before it.
TEST(TagScanner, SkipFindsTheByteThatEndsARun) {
    struct SkipCase {
        std::string input;  // fed up to '|'; Skip looks from there
        std::size_t skipped;
    };
    const SkipCase cases[] = {
        {"|ab>c<d", 4}, {"<!--|a>b-c", 3}, {"<?|a<b>", 3}, {"<a b=\"|x'y\"", 3}, {"<a b='|x\"y'", 3},
        {"<a |b", 0},   {"<a b=|x", 0},    {"|abc", 3},
    };
    for (const SkipCase& c : cases) {
        const std::size_t bar = c.input.find('|');
        Log<packframe::kConverterDialect> log(c.input);
        TagScanner<packframe::kConverterDialect> scanner;
        for (std::size_t i = 0; i < bar; ++i) scanner.Feed(static_cast<unsigned char>(c.input[i]), log);
        const auto* at = reinterpret_cast<const unsigned char*>(c.input.data()) + bar + 1;
        const auto* end = reinterpret_cast<const unsigned char*>(c.input.data()) + c.input.size();
        EXPECT_EQ(static_cast<std::size_t>(scanner.Skip(at, end) - at), c.skipped) << c.input;
    }
}

}  // namespace
