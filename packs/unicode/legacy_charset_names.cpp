// The names of the legacy charsets Ruv writes: those a setting gives, and
// those a page's Content-Type and <meta> then carry.
#include <array>
#include <cstddef>

#include "packs/unicode/output_form.h"

namespace unicodeconv {
namespace {

// Maps text to LegacyCharset and OutputForm values and back through one constant table, searched
// row by row. Parsing ignores ASCII case and returns false for an unknown name, leaving the
// caller's output as it was. Going back, a charset gives either its label or its lower-case
// setting, and the setting parses to the same charset again.
struct Named {
    std::string_view setting;  // lower case
    std::string_view label;    // as browsers' charset menus spell it
    LegacyCharset charset;
};

constexpr std::array<Named, 6> kNames{{
    {"shift_jis", "Shift_JIS", LegacyCharset::kShiftJis},
    {"euc-jp", "EUC-JP", LegacyCharset::kEucJp},
    {"iso-2022-jp", "ISO-2022-JP", LegacyCharset::kIso2022Jp},
    {"gbk", "GBK", LegacyCharset::kGbk},
    {"big5", "Big5", LegacyCharset::kBig5},
    {"euc-kr", "EUC-KR", LegacyCharset::kEucKorean},
}};

// Only `a` is folded, so "GBK" matches "gbk", but a capital in `lower` would never match.
bool SameBlind(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i]) != lower[i]) return false;
    return true;
}

}  // namespace

bool LegacyCharsetNamed(std::string_view name, LegacyCharset& charset) {
    for (const Named& named : kNames) {
        if (SameBlind(name, named.setting)) {
            charset = named.charset;
            return true;
        }
    }
    return false;
}

// Empty for a charset without a row; otherwise a view of a string literal, valid for the whole
// run.
std::string_view LegacyCharsetName(LegacyCharset charset) {
    for (const Named& named : kNames)
        if (named.charset == charset) return named.label;
    return {};
}

bool OutputFormNamed(std::string_view text, OutputForm& form) {
    if (SameBlind(text, "font") || SameBlind(text, "ncr")) {
        form = {SameBlind(text, "font") ? OutputForm::Kind::kFont : OutputForm::Kind::kNcr};
        return true;
    }
    // Parsed into a local first, so `form` changes only on success.
    LegacyCharset charset{};
    if (!LegacyCharsetNamed(text, charset)) return false;
    form = {OutputForm::Kind::kCharset, charset};
    return true;
}

std::string_view OutputFormText(const OutputForm& form) {
    switch (form.kind) {
    case OutputForm::Kind::kFont: return "font";
    case OutputForm::Kind::kNcr: return "ncr";
    // Its text depends on `form.charset`, so the table search below supplies it.
    case OutputForm::Kind::kCharset: break;
    }
    for (const Named& named : kNames)
        if (named.charset == form.charset) return named.setting;
    return {};
}

}  // namespace unicodeconv
