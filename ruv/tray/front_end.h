// What the shell needs of a front end: the desktop one (Qt: notification
// icon, menus, dialog, message boxes) or the console one (standard error,
// the terminal and signals). Everything here runs on the user-interface
// thread, except Post, which any thread may call.
#pragma once

#include <string_view>

#include "ruv/tray/menu.h"

// The hidden window's messages, as events.
enum class ShellEvent {
    Create,      // the window is being made: listener, accept thread, icon
    Destroy,     // the window goes: listener closed, icon removed, quit
    Close,       // a request to close: "Do you want to exit?"
    LowMemory,   // the system reports low memory
    TrayNotify,  // a mouse message on the notification icon
};

enum class MessageButtons { Ok, YesNoDefaultNo };

struct ScreenSize {
    int width = 0;
    int height = 0;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // A modal message box; returns IDOK, IDYES or IDNO. `owned` tells it
    // belongs to the hidden window (else to no window).
    virtual int MessageBox(bool owned, std::u16string_view caption, std::u16string_view text,
                           MessageButtons buttons) = 0;

    // A problem at the start (the pack, the port): the console writes it
    // to standard error; the desktop also shows it in a box there, for logs.
    virtual void Report(std::u16string_view caption, std::u16string_view text) {
        MessageBox(false, caption, text, MessageButtons::Ok);
    }

    // Shows the icon's stopped or serving state (the tray's Stop command).
    virtual void UpdateIcon() {}

    // Shows and removes the notification icon (removing a missing one is
    // nothing).
    virtual void AddIcon() = 0;
    virtual void RemoveIcon() = 0;

    virtual void BringToForeground() = 0;
    virtual ScreenSize Screen() = 0;

    // Shows `menu` with its bottom left corner at x, y until the user
    // chooses or dismisses it; returns the chosen identifier, or 0.
    virtual int TrackMenu(const Menu& menu, int x, int y) = 0;

    // Runs the options dialog modally.
    virtual void RunOptionsDialog() = 0;

    // Queues an event for the window; safe from any thread.
    virtual void Post(ShellEvent event) = 0;

    // Ends the message loop with `code` once control returns to it (at once
    // when it has not started yet).
    virtual void PostQuit(int code) = 0;

    // Delivers events to WindowProc until the quit request; returns its code.
    virtual int RunMessageLoop() = 0;
};
