#include "ruv/tray/desktop/desktop_front_end.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/tray/desktop/desktop.h"
#include "ruv/tray/desktop/icons.h"
#include "ruv/tray/desktop/options_dialog_qt.h"
#include "ruv/tray/options_dialog.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/shell.h"

namespace {

// The length is passed along because a string view need not end in a null character.
QString ToQt(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Reasons without a counterpart give 0, which AddIcon's handler passes on to WindowProc like the
// others.
int MouseMessageOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger: return WM_LBUTTONDOWN;
        case QSystemTrayIcon::DoubleClick: return WM_LBUTTONDBLCLK;
        case QSystemTrayIcon::Context: return WM_RBUTTONDOWN;
        case QSystemTrayIcon::MiddleClick: return WM_MBUTTONDOWN;
        default: return 0;
    }
}

// Calls itself for each filled submenu, so menus may nest. Entries that open a submenu get no id,
// since choosing one is not an answer.
void AddItems(QMenu* target, const Menu& menu) {
    for (const MenuItem& item : menu.items) {
        if ((item.flags & MF_POPUP) != 0) {
            QMenu* sub = target->addMenu(ToQt(item.text));
            if (item.submenu && !item.submenu->items.empty()) {
                AddItems(sub, *item.submenu);
            } else {
                sub->setEnabled(false);  // no favorites: an empty, disabled submenu
            }
            continue;
        }
        QAction* action = target->addAction(ToQt(item.text));
        // The id travels with the action; TrackMenu reads it back from the one that was chosen.
        action->setData(item.id);
        action->setEnabled((item.flags & MF_GRAYED) == 0);
        if ((item.flags & MF_CHECKED) != 0) {
            // Must come first: Qt ignores setChecked on an action that is not checkable.
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}

}  // namespace

DesktopFrontEnd::DesktopFrontEnd(std::unique_ptr<QApplication> app, bool takeSignals, bool waitForTray)
    : app_(std::move(app)), waitForTray_(waitForTray) {
    // Message boxes and the dialog come and go; Ruv ends only by its quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ProgramIcon());
    if (takeSignals) {
        signals_ = std::make_unique<platform::EndSignals>();
        if (signals_->fd() >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(signals_->fd(), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnEndSignal(signals_->Take()); });
        }
    }
}

DesktopFrontEnd::~DesktopFrontEnd() {
    trayWatch_.reset();
    notifier_.reset();
    icon_.reset();
}

int DesktopFrontEnd::MessageBox(bool, std::u16string_view caption, std::u16string_view text, MessageButtons buttons) {
    const bool yesNo = buttons == MessageButtons::YesNoDefaultNo;
    QMessageBox box(QMessageBox::NoIcon, ToQt(caption), ToQt(text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::No);
        // Escape or closing the box counts as No, while the console takes a lost terminal for a
        // yes.
        box.setEscapeButton(QMessageBox::No);
    }
    box.setWindowModality(Qt::ApplicationModal);
    // Runs an event loop of its own, so posted events and end signals are still handled while the
    // box is open, and WindowProc can be entered again before this returns.
    int answer = box.exec();
    if (!yesNo) return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

void DesktopFrontEnd::Report(std::u16string_view caption, std::u16string_view text) {
    // Also where a session's log (or a service manager) sees it.
    std::fprintf(stderr, "%s: %s\n", platform::Utf16ToUtf8(caption).c_str(), platform::Utf16ToUtf8(text).c_str());
    std::fflush(stderr);
    MessageBox(false, caption, text, MessageButtons::Ok);
}

void DesktopFrontEnd::AddIcon() {
    if (icon_ || trayWatch_) return;
    const std::string caption = platform::Utf16ToUtf8(Caption());
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), ReadyText().c_str());
    std::fflush(stderr);
    if (!waitForTray_ || QSystemTrayIcon::isSystemTrayAvailable()) {
        ShowIcon();
        return;
    }
    // At a login Ruv may start before the panel. Qt learns of a tray only
    // when asked (the owner of the _NET_SYSTEM_TRAY_S<n> selection on X11),
    // so ask twice a second until one takes the icon.
    std::fprintf(stderr,
                 "%s: no notification area yet; the icon shows when a panel with one starts "
                 "(serving meanwhile; ruv --console runs in the terminal instead)\n",
                 caption.c_str());
    std::fflush(stderr);
    trayWatch_ = std::make_unique<QTimer>();
    QObject::connect(trayWatch_.get(), &QTimer::timeout, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
        // Deleted after this call returns: the timer is still in its signal.
        trayWatch_.release()->deleteLater();
        ShowIcon();
    });
    trayWatch_->start(500);
}

void DesktopFrontEnd::ShowIcon() {
    icon_ = std::make_unique<QSystemTrayIcon>();
    UpdateIcon();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
        WindowProc(ShellEvent::TrayNotify, MouseMessageOf(reason));
    });
    icon_->show();
}

void DesktopFrontEnd::UpdateIcon() {
    if (!icon_) return;
    // Picture and tooltip are built from the state at this moment, so a change of state shows only
    // after another call.
    const bool stopped = serviceStopped.load() != 0;
    icon_->setIcon(stopped ? StoppedTrayIcon() : TrayIcon());
    QString tip = ToQt(Caption()) + QStringLiteral("\nListening on ") + QString::fromStdString(ListeningText()) +
                  QStringLiteral("\nLanguage pack ") + QString::fromStdString(PackText());
    if (stopped) tip += QStringLiteral("\nStopped");
    icon_->setToolTip(tip);
}

void DesktopFrontEnd::RemoveIcon() {
    trayWatch_.reset();
    if (!icon_) return;
    icon_->hide();
    icon_.reset();
}

ScreenSize DesktopFrontEnd::Screen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    return {screen->geometry().width(), screen->geometry().height()};
}

int DesktopFrontEnd::TrackMenu(const Menu& menu, int x, int y) {
    QMenu popup;
    popup.setWindowTitle(QStringLiteral("Ruv menu"));
    AddItems(&popup, menu);
    // Asked for once the items are in, since they decide the height. With y at 460 and a menu 100
    // high, its top goes to 360.
    const int height = popup.sizeHint().height();
    // Beside the icon where the tray host tells where it is; else at the
    // given corner, above the bottom of the screen.
    QPoint at(x, y - height);
    if (icon_ && icon_->geometry().isValid()) {
        QRect g = icon_->geometry();
        // On a screen 480 high, an icon from 456 to 479 has its center at 467, below 240, so a
        // menu 100 high starts at 356 and ends right above the icon. In the upper half it opens
        // below; QRect's bottom() is the last row inside, hence the + 1.
        const bool lowerHalf = g.center().y() > Screen().height / 2;
        at = lowerHalf ? QPoint(g.left(), g.top() - height) : QPoint(g.left(), g.bottom() + 1);
    }
    QAction* chosen = popup.exec(at);
    // A menu closed without a choice gives 0. The action belongs to `popup`, so its id is read
    // before the function returns.
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

void DesktopFrontEnd::RunOptionsDialog() {
    OptionsDialogQt dialog(&OptionsDlgProc);
    dialog.Open();
    dialog.exec();
}

void DesktopFrontEnd::Post(ShellEvent event) {
    // Queued, so WindowProc runs later on the application's thread and not inside the caller; this
    // lets other threads post, and keeps a post made by the shell from nesting.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [event] { WindowProc(event); }, Qt::QueuedConnection);
}

void DesktopFrontEnd::PostQuit(int code) {
    quit_ = true;
    quitCode_ = code;
    // Leaves every loop that runs, also those of an open box, menu or
    // dialog (even the start's message box, before the main loop).
    QCoreApplication::exit(code);
}

int DesktopFrontEnd::RunMessageLoop() {
    // Qt's exit() does nothing to a loop that has not started, so a quit from the start-up has to
    // be caught here or exec() would run on.
    if (quit_) return quitCode_;
    int code = QApplication::exec();
    return quit_ ? quitCode_ : code;
}

std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(int& argc, char** argv) {
    if (!platform::HasDisplay()) return nullptr;
    // Qt ends the process when its platform cannot start; a display that
    // cannot be reached falls back to the offscreen platform instead, which
    // has no notification area, so the console takes over.
    static std::vector<std::string> storage;
    static std::vector<char*> args;
    static int count = 0;
    storage.assign(argv, argv + argc);
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen == nullptr || chosen[0] == 0) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        storage.emplace_back("-platform");
        storage.emplace_back(wayland != nullptr && wayland[0] != 0 ? "wayland;xcb;offscreen" : "xcb;offscreen");
    }
    args.clear();
    for (std::string& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    count = static_cast<int>(storage.size());
    (void)argc;

    auto app = std::make_unique<QApplication>(count, args.data());
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return nullptr;
    // A display without a notification area yet is usually a session whose
    // panel is still starting: the icon waits for it.
    return std::make_unique<DesktopFrontEnd>(std::move(app), true, true);
}
