// The desktop front end on Qt 6 Widgets: a notification-area icon (icon 105;
// a left click is the tap), the tray menu as a QMenu, the options dialog
// and message boxes with the caption. The end signals arrive through the
// Qt event loop as they do on the console.
#pragma once

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "platform/signals.h"
#include "ruv/tray/front_end.h"

class DesktopFrontEnd final : public FrontEnd {
public:
    // Needs a QApplication; owns `app` when one is given. With
    // `takeSignals`, SIGTERM ends Ruv and SIGINT/SIGHUP ask to close. With
    // `waitForTray`, AddIcon on a display without a notification area says
    // once on standard error that it waits, and shows the icon as soon as
    // one appears (a panel that starts after Ruv); the proxy serves meanwhile.
    explicit DesktopFrontEnd(std::unique_ptr<QApplication> app = nullptr, bool takeSignals = true,
                             bool waitForTray = false);
    ~DesktopFrontEnd() override;

    int MessageBox(bool owned, std::u16string_view caption, std::u16string_view text, MessageButtons buttons) override;
    void Report(std::u16string_view caption, std::u16string_view text) override;
    void AddIcon() override;
    void UpdateIcon() override;
    void RemoveIcon() override;
    void BringToForeground() override {}
    ScreenSize Screen() override;
    int TrackMenu(const Menu& menu, int x, int y) override;
    void RunOptionsDialog() override;
    void Post(ShellEvent event) override;
    void PostQuit(int code) override;
    int RunMessageLoop() override;

    QSystemTrayIcon* trayIcon() const { return icon_.get(); }

private:
    void ShowIcon();

    std::unique_ptr<QApplication> app_;  // first in, last out
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool waitForTray_;
    std::unique_ptr<QTimer> trayWatch_;  // while the icon waits for a notification area
    std::unique_ptr<platform::EndSignals> signals_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool quit_ = false;
    int quitCode_ = 0;
};
