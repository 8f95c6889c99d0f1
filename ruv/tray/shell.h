// The application shell: the process's start and end, the hidden window's
// events and the one way the tray application speaks to the user outside
// its menu and dialog, message boxes with the caption "Ruv Ver.0.8".
//
// The hidden window is never on screen: it is the state below plus the
// events a front end delivers to WindowProc on the user-interface thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/signals.h"
#include "ruv/tray/front_end.h"

// How long the end waits for open connections before the pack goes.
constexpr std::chrono::seconds kConnectionPatience{10};

// "%s %s" with the product word and the version text.
std::u16string Caption();

// The program's entry: InitApplication, the hidden window, the message
// loop, then the end (connections ended, log closed, pack released).
// Returns the exit code: 0, or 1 when Ruv could not listen at all.
int RuvMain(FrontEnd& frontEnd);

// Settings and language pack; "Can not load Language Pack." when the pack
// named by the settings is missing or has no HtmlConvert, with a second
// line naming the pack file and the folder searched. Returns 1.
int InitApplication();

// "listening on 127.0.0.1:8000, language pack ruvjpn.dll, settings
// /home/me/.config/ruv/ruv.reg", the word both front ends give once Ruv serves.
std::string ReadyText();

// "127.0.0.1:8000", "A and B", "A, B and C".
std::string ListeningText();

// "ruvjpn.dll", with " (not loaded)" when the pack has no entry.
std::string PackText();

enum class Owner { None, HiddenWindow };

// A modal message box with the caption; returns the button chosen.
int ShowMessage(Owner owner, std::u16string_view text, MessageButtons buttons);

void AddTrayIcon();
void DeleteTrayIcon();

// The hidden window's procedure: -1 when a Create is refused, else 0.
// `mouseMessage` is the mouse message of a TrayNotify.
int WindowProc(ShellEvent event, int mouseMessage = 0);

// An end signal as the window takes it, on either front end: SIGTERM
// destroys it at once, SIGINT and SIGHUP are a request to close.
void OnEndSignal(platform::EndSignal signal);

// Makes the hidden window; a refused creation runs the destroy handling,
// so the message loop ends at once.
void CreateHiddenWindow();

// Destroys the hidden window (once): listener closed, icon removed, quit
// requested.
void DestroyHiddenWindow();

// Lets a test drive the window's events on `frontEnd` without RuvMain.
void AttachFrontEnd(FrontEnd* frontEnd);
