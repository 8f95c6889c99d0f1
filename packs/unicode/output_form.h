// How a converted page goes out to the browser (szOutput): numeric
// references inside the FONT element, bare numeric references, or the
// page written in a legacy charset the browser reads.
#pragma once

#include <cstdint>
#include <string_view>

namespace unicodeconv {

enum class LegacyCharset : std::uint8_t { kShiftJis, kEucJp, kIso2022Jp, kGbk, kBig5, kEucKorean };

struct OutputForm {
    enum class Kind : std::uint8_t {
        kFont,     // "&#N;" inside FONT FACE, as the packs write
        kNcr,      // "&#N;" with no FONT element
        kCharset,  // the bytes of `charset`, "&#N;" for what it lacks
    };
    Kind kind = Kind::kFont;
    LegacyCharset charset = LegacyCharset::kShiftJis;  // kCharset only

    friend bool operator==(const OutputForm&, const OutputForm&) = default;
};

// The form a setting's text names: "font", "ncr", or a charset name
// (shift_jis, euc-jp, iso-2022-jp, gbk, big5, euc-kr), case ignored;
// false for any other text.
bool OutputFormNamed(std::string_view text, OutputForm& form);
// The form's setting text, lower case ("font", "ncr", "shift_jis", ...).
std::string_view OutputFormText(const OutputForm& form);

// The charset a name gives (the WHATWG names and labels Ruv takes for
// output, compared without regard to case); false for any other name.
bool LegacyCharsetNamed(std::string_view name, LegacyCharset& charset);
// The charset's name for Content-Type and <meta>.
std::string_view LegacyCharsetName(LegacyCharset charset);

}  // namespace unicodeconv

// A body's output form, and what the form's writer keeps between calls
// (ISO-2022-JP's character set at the end of the last call). One per body,
// as LinkHost{} at its start.
struct BodyOutput {
    unicodeconv::OutputForm form;
    std::uint8_t encoderMode = 0;
};
