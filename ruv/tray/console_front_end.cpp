/*
 * Runs the shell's events in a session without windows: messages go to a stdio stream and answers
 * are read from a descriptor. Post queues an event under a mutex and rings the wakeup;
 * RunMessageLoop hands queued events to WindowProc one by one and sleeps on the wakeup and the end
 * signals when none is left. A question blocks that same thread inside MessageBox, so
 * AskOnTerminal watches the end signals itself while it waits.
 */
#include "ruv/tray/console_front_end.h"

#include <array>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/session.h"
#include "platform/socket.h"
#include "platform/terminal.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/shell.h"

namespace {

std::string Narrow(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

bool IsYes(std::string_view answer) {
    // Blanks before a newline come to the end only once the newline is gone, so each removal trims
    // again: "y \n" becomes "y". An empty line ends up as a no.
    answer = platform::TrimBlanks(answer);
    while (!answer.empty() && answer.back() == '\n') answer = platform::TrimBlanks(answer.substr(0, answer.size() - 1));
    return platform::EqualsNoCase(answer, "y") || platform::EqualsNoCase(answer, "yes");
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(int input, std::FILE* out, bool takeSignals) : input_(input), out_(out) {
    if (takeSignals) signals_ = std::make_unique<platform::EndSignals>();
}

ConsoleFrontEnd::~ConsoleFrontEnd() = default;

int ConsoleFrontEnd::MessageBox(bool, std::u16string_view caption, std::u16string_view text, MessageButtons buttons) {
    std::string line = Narrow(caption) + ": " + Narrow(text);
    if (buttons == MessageButtons::Ok) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
        return IDOK;
    }
    // Without a terminal to answer on, a close request is its own answer.
    if (!platform::CanAskOnTerminal(input_)) {
        std::fprintf(out_, "%s Yes\n", line.c_str());
        std::fflush(out_);
        return IDYES;
    }
    std::fprintf(out_, "%s [y/N] ", line.c_str());
    // The prompt has no newline, so a buffered stream could hold it back while the user is being
    // waited for.
    std::fflush(out_);
    return AskOnTerminal();
}

int ConsoleFrontEnd::AskOnTerminal() {
    std::string answer;
    // Without a signal source -1 fills the second place, which keeps index 0 for the input and 1
    // for the signals.
    const int signalFd = signals_ ? signals_->fd() : -1;
    const std::array<int, 2> watched{input_, signalFd};
    for (;;) {
        std::optional<std::vector<bool>> ready = platform::WaitForInput(watched);
        if (!ready) return IDYES;
        // Signals are looked at before typed text, so a SIGTERM that arrives together with an "n"
        // still ends the wait with yes.
        if ((*ready)[1]) {
            // SIGTERM ends Ruv at once, question or not; another close
            // request is the question already on screen.
            if (signals_->Take() == platform::EndSignal::Terminate) {
                std::fprintf(out_, "\n");
                return IDYES;
            }
            continue;
        }
        if (!(*ready)[0]) continue;
        std::optional<std::string> typed = platform::ReadSome(input_);
        if (!typed || typed->empty()) {
            // The terminal is gone (hung up, or end of input).
            std::fprintf(out_, "\n");
            return IDYES;
        }
        // Text may come in pieces: "ye" and then "s\n" is judged only once the newline is in.
        answer += *typed;
        if (answer.find('\n') != std::string::npos) return IsYes(answer) ? IDYES : IDNO;
    }
}

void ConsoleFrontEnd::AddIcon() {
    std::fprintf(out_, "%s: %s\n", Narrow(Caption()).c_str(), ReadyText().c_str());
    std::fflush(out_);
}

void ConsoleFrontEnd::Post(ShellEvent event) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(event);
    }
    wakeup_.Ring();
}

void ConsoleFrontEnd::PostQuit(int code) {
    // Takes no lock and rings nothing, so it belongs on the loop's thread, as from within
    // WindowProc, or before the loop starts.
    quit_ = true;
    quitCode_ = code;
}

bool ConsoleFrontEnd::TakePosted(ShellEvent* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (posted_.empty()) return false;
    *event = posted_.front();
    posted_.pop_front();
    return true;
}

int ConsoleFrontEnd::RunMessageLoop() {
    const std::array<int, 2> watched{wakeup_.fd(), signals_ ? signals_->fd() : -1};
    while (!quit_) {
        ShellEvent event;
        if (TakePosted(&event)) {
            WindowProc(event);
            continue;
        }
        std::optional<std::vector<bool>> ready = platform::WaitForInput(watched);
        if (!ready) break;
        // Cleared before the queue is looked at again: an event posted in between is either found
        // there or rings anew.
        if ((*ready)[0]) wakeup_.Clear();
        if ((*ready)[1]) OnEndSignal(signals_->Take());
    }
    return quitCode_;
}
