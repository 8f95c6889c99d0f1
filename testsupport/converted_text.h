// Reads a pack's output back as text: what the browser would show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Turns the numeric character references inside the FONT elements a pack
// wrote back into UTF-8, drops those elements' tags and the blanks inside
// them (only the Japanese pack writes any), and keeps everything outside
// them byte for byte but for bare references (TITLE and TEXTAREA hold
// them so), which are read too. With `plainText`, "&lt;" and "&gt;" become '<' and
// '>' again. Nothing when a FONT element holds anything else.
std::optional<std::string> ReadConverted(std::string_view output, bool plainText = false);

}  // namespace testsupport
