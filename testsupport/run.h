// Runs a real program as a test's peer (curl as the browser, for instance)
// and collects what it writes to standard output.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string output;
};

// Starts argv[0] (looked up in PATH) with the given arguments, without a
// shell, and waits for it to end.
RunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace testsupport
