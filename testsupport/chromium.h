// Headless Chromium for the tests that check what a standards browser shows.
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/process.h"

namespace testsupport {

// The Chromium program, or "" when it is not installed.
std::string FindChromium();

// Chromium on `url` doing `what` ("--dump-dom" or "--screenshot=FILE"), with
// a fresh profile, through the proxy on 127.0.0.1:`proxyPort` (loopback
// included) or, with port 0, without any proxy.
RunResult RunChromium(const std::string& chromium, const std::string& url, std::uint16_t proxyPort,
                      const std::string& what);

}  // namespace testsupport
