#include "ruv/engine/service_settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "ruv/engine/browser_settings.h"

namespace {
std::mutex mutex;
ServiceSettings current;            // guarded by mutex
std::vector<std::string> problems;  // guarded by mutex
std::atomic<int> sendPauseMs{ServiceSettings{}.sendPauseMs};
}  // namespace

ServiceSettings CopyServiceSettings() {
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

void SetServiceSettings(const ServiceSettings& values) {
    std::lock_guard<std::mutex> lock(mutex);
    current = values;
    sendPauseMs.store(values.sendPauseMs, std::memory_order_relaxed);
}

int SendPauseMs() {
    if (const BrowserSettings* browser = ThisBrowser(); browser != nullptr && !browser->profile.empty())
        return browser->sendPauseMs;
    return sendPauseMs.load(std::memory_order_relaxed);
}

void ReportSettingProblem(const std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex);
    // A text already in the list is neither stored nor printed again, until ClearSettingProblems
    // empties the list.
    if (std::find(problems.begin(), problems.end(), problem) != problems.end()) return;
    problems.push_back(problem);
    std::fprintf(stderr, "ruv: %s\n", problem.c_str());
}

std::vector<std::string> SettingProblems() {
    std::lock_guard<std::mutex> lock(mutex);
    return problems;
}

void ClearSettingProblems() {
    std::lock_guard<std::mutex> lock(mutex);
    problems.clear();
}
