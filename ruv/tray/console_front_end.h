// The console front end, for a session without a display or without a
// notification area: messages go to standard error with the caption, the
// icon's appearance is one start line there, SIGINT and SIGHUP are the
// request to close (asked on the terminal when Ruv has one) and SIGTERM
// ends Ruv at once.
#pragma once

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "ruv/tray/front_end.h"

class ConsoleFrontEnd final : public FrontEnd {
public:
    // `input` is where answers are read (standard input), `out` where
    // messages go (standard error). With `takeSignals`, the end signals
    // (blocked by platform::BlockEndSignals) become events.
    explicit ConsoleFrontEnd(int input = 0, std::FILE* out = stderr, bool takeSignals = true);
    ~ConsoleFrontEnd() override;

    int MessageBox(bool owned, std::u16string_view caption, std::u16string_view text, MessageButtons buttons) override;
    void AddIcon() override;
    void RemoveIcon() override {}
    void BringToForeground() override {}
    ScreenSize Screen() override { return {}; }
    // A console has no icon to tap, so no menu is ever open.
    int TrackMenu(const Menu&, int, int) override { return 0; }
    void RunOptionsDialog() override {}
    void Post(ShellEvent event) override;
    void PostQuit(int code) override;
    int RunMessageLoop() override;

private:
    // Waits for a line on `input_`: IDYES for "y"/"yes", IDNO for anything
    // else; IDYES when the terminal is gone or SIGTERM comes meanwhile.
    int AskOnTerminal();
    bool TakePosted(ShellEvent* event);

    int input_;
    std::FILE* out_;
    std::unique_ptr<platform::EndSignals> signals_;
    platform::Wakeup wakeup_;  // rung by Post
    std::mutex mutex_;
    std::deque<ShellEvent> posted_;  // guarded by mutex_
    bool quit_ = false;
    int quitCode_ = 0;
};
