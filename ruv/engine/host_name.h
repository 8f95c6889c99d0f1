// A URL host in the one form Ruv connects, checks and sends on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host of a URL as it came (no user part, no port; percent-encoded or
// raw UTF-8 allowed): lower-cased, a name that is not ASCII as its IDNA
// A-label. None when it is no valid name or address literal.
std::optional<std::string> NormalizeHost(std::string_view host);
