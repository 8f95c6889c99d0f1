// An output sink for the language pack frame that keeps everything in
// memory, for tests that convert a page thousands of times (every split
// position) where the real socket's 50 ms pause per send would dominate.
#pragma once

#include <algorithm>
#include <string>

namespace testsupport {

struct MemorySink {
    std::string sent;       // every appended byte, in order
    int appendsLeft = -1;   // appends that still succeed; -1 = no limit
    bool pushFails = false;
    int appends = 0;        // successful appends
    int pushes = 0;         // push calls, failed ones included
    int largestAppend = 0;

    bool Append(const char* bytes, int n) {
        if (appendsLeft == 0) return false;
        if (appendsLeft > 0) --appendsLeft;
        ++appends;
        largestAppend = std::max(largestAppend, n);
        sent.append(bytes, static_cast<std::size_t>(n));
        return true;
    }
    bool Push() {
        ++pushes;
        return !pushFails;
    }
};

}  // namespace testsupport
