// A stand-in for a desktop program (nmcli, xdg-open) that is not on this
// machine or must not really run in a test: a small script, first on PATH
// for the life of the object, that reports the arguments of every run to
// the test, prints a given text and exits with a given status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testsupport/support.h"

namespace testsupport {

class FakeProgram {
public:
    explicit FakeProgram(const std::string& name, const std::string& output = "", int exitStatus = 0);
    ~FakeProgram();
    FakeProgram(const FakeProgram&) = delete;
    FakeProgram& operator=(const FakeProgram&) = delete;

    // The arguments of the next run, or none when no run reports within
    // `timeoutMs`.
    std::optional<std::vector<std::string>> NextArguments(int timeoutMs = 5000);

    const std::string& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string oldPath_;
    int reports_ = -1;  // the report FIFO, held open for reading and writing
    std::string pending_;
};

}  // namespace testsupport
