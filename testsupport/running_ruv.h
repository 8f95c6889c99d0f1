// The real ruv program for the end-to-end tests: started from the build's
// program directory on a free port named in its settings file, and asked
// through plain loopback sockets as a browser would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "testsupport/process.h"

namespace testsupport {

class RunningRuv {
public:
    // Runs `program` in place of the build's ruv (an installed one, say).
    void UseProgram(std::string program) { program_ = std::move(program); }

    // (Re)starts ruv; `settingsLines` (value lines, each ending in a newline)
    // go into its settings file after the port. HOME must already point at a
    // TempHome. Throws when ruv does not report that it listens.
    void Start(std::string_view settingsLines = "");
    // As Start, on `port` (0: a free one).
    void Start(std::string_view settingsLines, std::uint16_t port);

    // (Re)starts ruv with `fileText` as its whole settings file, written as
    // given, and expects it on `port` (its default 8000, say, when the file
    // names none Ruv reads).
    void StartWithFile(std::string_view fileText, std::uint16_t port);

    // Ends it as a service manager would (SIGTERM) and waits for its exit.
    void Stop();

    std::uint16_t port() const { return port_; }
    // Its process id; -1 when it is not running.
    int pid() const;

    // Everything ruv wrote on standard error so far.
    std::string Stderr() const;

    // Sends `request` as the browser and returns everything ruv answers until
    // it closes; `closed` tells whether it closed (rather than went idle).
    std::string Exchange(std::string_view request, bool* closed = nullptr) const;

    // A GET of `path` on the origin at `originPort`, through ruv.
    std::string Get(std::uint16_t originPort, std::string_view path = "/page.html", bool* closed = nullptr) const;

private:
    void Launch();

    std::string program_;  // "": the build's
    std::unique_ptr<Process> process_;
    std::uint16_t port_ = 0;
};

}  // namespace testsupport
