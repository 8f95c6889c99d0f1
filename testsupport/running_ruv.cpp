/*
 * Writes a settings file, launches ruv as a child process and talks to it over loopback. Both ways
 * of starting settle port_ and the file before Launch, which returns once standard error shows
 * that ruv listens. Exchange connects to port_, so a start has to come first.
 */
#include "testsupport/running_ruv.h"

#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/socket.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace testsupport {

void RunningRuv::Start(std::string_view settingsLines) { Start(settingsLines, 0); }

void RunningRuv::Start(std::string_view settingsLines, std::uint16_t port) {
    process_.reset();
    port_ = port != 0 ? port : FreeLoopbackPort();
    WriteRuvSettings(platform::SettingsFilePath(), port_, settingsLines);
    Launch();
}

void RunningRuv::StartWithFile(std::string_view fileText, std::uint16_t port) {
    process_.reset();
    port_ = port;
    const std::string file = platform::SettingsFilePath();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    WriteFile(file, std::string(fileText));
    Launch();
}

void RunningRuv::Launch() {
    ProcessSetup setup;
    setup.path = program_.empty() ? std::string(RUV_BIN_DIR "/ruv") : program_;
    setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    // process_ is set before the wait, so a failed start can still put the child's standard error
    // into the exception.
    process_ = std::make_unique<Process>(setup);
    // Only its start: a ruv told to listen elsewhere names other addresses.
    if (!process_->WaitForStderr("Ruv Ver.0.8: listening on "))
        throw std::runtime_error("ruv did not start: " + process_->stderrText());
}

void RunningRuv::Stop() {
    if (!process_) return;
    process_->Signal(SIGTERM);
    int status = 0;
    process_->WaitExit(&status);
    process_.reset();
}

int RunningRuv::pid() const { return process_ ? process_->pid() : -1; }

std::string RunningRuv::Stderr() const {
    if (!process_) return {};
    process_->DrainStderr();
    return process_->stderrText();
}

std::string RunningRuv::Exchange(std::string_view request, bool* closed) const {
    platform::Socket browser(ConnectLoopback(port_));
    if (!browser.valid() || !WriteAll(browser.get(), request)) throw std::runtime_error("ruv is not reachable");
    std::string answer = ReadAll(browser.get());
    // ReadAll also returns after an idle spell, so a second look of 100 ms tells a closed
    // connection from a silent one.
    if (closed != nullptr) *closed = PeerClosed(browser.get(), 100);
    return answer;
}

std::string RunningRuv::Get(std::uint16_t originPort, std::string_view path, bool* closed) const {
    // The request line carries the absolute URL, as HTTP clients send it to a proxy, and the blank
    // line ends a header without fields.
    return Exchange("GET http://127.0.0.1:" + std::to_string(originPort) + std::string(path) + " HTTP/1.0\r\n\r\n",
                    closed);
}

}  // namespace testsupport
