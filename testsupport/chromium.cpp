/*
 * Looks for an installed Chromium and runs it headless on one page, handing back what RunProgram
 * returns. Callers pass the path from FindChromium to RunChromium, so they must deal with an empty
 * one first.
 */
#include "testsupport/chromium.h"

#include <unistd.h>

#include <vector>

#include "testsupport/support.h"

namespace testsupport {

std::string FindChromium() {
    for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

RunResult RunChromium(const std::string& chromium, const std::string& url, std::uint16_t proxyPort,
                      const std::string& what) {
    // Has to live until RunProgram returns, since the browser keeps its profile there while it
    // runs.
    TempDir profile;
    std::vector<std::string> argv = {chromium,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--hide-scrollbars",
                                     "--force-device-scale-factor=1",
                                     "--window-size=900,700",
                                     "--user-data-dir=" + profile.path()};
    if (proxyPort != 0) {
        argv.push_back("--proxy-server=http://127.0.0.1:" + std::to_string(proxyPort));
        // Chromium sends loopback addresses past any proxy unless told not to.
        argv.push_back("--proxy-bypass-list=<-loopback>");
    } else {
        // Said outright, so that proxy settings of the machine cannot affect the run.
        argv.push_back("--no-proxy-server");
    }
    // Chromium refuses to start as root with its sandbox on, which is common in containers.
    if (::geteuid() == 0) argv.push_back("--no-sandbox");
    argv.push_back(what);
    argv.push_back(url);
    return RunProgram(argv);
}

}  // namespace testsupport
