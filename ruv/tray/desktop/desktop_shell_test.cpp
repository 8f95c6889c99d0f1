// The shell's window events on the desktop front end, offscreen: the exit
// question with No by default, the low-memory notice, the icon's life.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/socket.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/desktop/desktop_test.h"
#include "ruv/tray/desktop/icons.h"
#include "ruv/tray/icons/ruv104.xpm"
#include "ruv/tray/icons/ruv105.xpm"
#include "ruv/tray/icons/ruv105_stopped.xpm"
#include "ruv/tray/resource.h"
#include "ruv/tray/shell.h"
#include "ruv/tray/tray_menu.h"
#include "testsupport/program.h"

namespace {

// Gives each test its own settings and port on top of the shared desktop fixture. The test itself
// calls CreateHiddenWindow, so it can first arrange what the start will meet, such as a port that
// is already taken.
class DesktopShell : public DesktopTest {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, whose InitSettings reads the settings. The temporary
        // home is a member of the base, so it exists by now.
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), testsupport::FreeLoopbackPort());
        DesktopTest::SetUp();
    }
    void TearDown() override {
        // Runs while the front end is still attached; the base TearDown detaches and deletes it.
        DestroyHiddenWindow();
        DesktopTest::TearDown();
    }
    static bool Serving() {
        // A completed connection is enough: no request is sent, and the socket closes on return.
        platform::Socket browser(testsupport::ConnectLoopback(ListenPort()));
        return browser.valid();
    }
};

TEST_F(DesktopShell, NoToTheExitQuestionLeavesEverythingRunning) {
    CreateHiddenWindow();
    ASSERT_NE(ui->trayIcon(), nullptr);
    EXPECT_EQ(ui->trayIcon()->toolTip(), QString::fromStdString("Ruv Ver.0.8\nListening on 127.0.0.1:" +
                                                                std::to_string(ListenPort()) + "\nLanguage pack " +
                                                                PackText()));
    ASSERT_TRUE(Serving());

    qttest::SeenBox box;
    // Armed before the event, because WindowProc doesn't return until the modal box is answered.
    qttest::AnswerNextBox(&box, QMessageBox::No);
    WindowProc(ShellEvent::Close);
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.title, "Ruv Ver.0.8");
    EXPECT_EQ(box.text, "Do you want to exit?");
    EXPECT_EQ(box.defaultButton, QMessageBox::No);
    EXPECT_NE(ui->trayIcon(), nullptr);
    EXPECT_TRUE(Serving());

    qttest::SeenBox yes;
    qttest::AnswerNextBox(&yes, QMessageBox::Yes);
    WindowProc(ShellEvent::Close);
    EXPECT_TRUE(yes.seen);
    EXPECT_EQ(ui->trayIcon(), nullptr);
    EXPECT_FALSE(Serving());
    // PostQuit has already set quit_, so RunMessageLoop returns the stored code without entering
    // Qt's loop.
    EXPECT_EQ(ui->RunMessageLoop(), 0) << "the quit request ends the loop at once";
}

TEST_F(DesktopShell, ExitFromTheMenuAsksTheSameQuestion) {
    CreateHiddenWindow();
    qttest::ChooseInNextMenu([](QMenu* menu) { return qttest::ActionWithId(menu, IDM_EXIT); });
    WindowProc(ShellEvent::TrayNotify, WM_LBUTTONDOWN);
    qttest::SeenBox box;
    // Arming the answer only after the click has returned works because the question is asked
    // later, from the event loop, and not inside the menu call.
    qttest::AnswerNextBox(&box, QMessageBox::Yes);
    EXPECT_EQ(ui->RunMessageLoop(), 0);
    EXPECT_TRUE(box.seen);
    EXPECT_EQ(box.text, "Do you want to exit?");
    EXPECT_FALSE(Serving());
}

TEST_F(DesktopShell, OnlyATapOpensTheMenu) {
    CreateHiddenWindow();
    bool opened = false;
    qttest::ChooseInNextMenu([&](QMenu*) -> QAction* {
        opened = true;
        return nullptr;
    });
    // The 0 is what MouseMessageOf gives for an activation reason it doesn't know.
    for (int mouse : {WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MBUTTONDOWN, 0}) WindowProc(ShellEvent::TrayNotify, mouse);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    // The same armed chooser now fires, which shows that the clicks before it opened nothing and
    // that the helper was ready to notice.
    WindowProc(ShellEvent::TrayNotify, WM_LBUTTONDOWN);
    EXPECT_TRUE(opened);
}

TEST_F(DesktopShell, LowMemoryShowsItsNoticeOwnedByTheWindow) {
    CreateHiddenWindow();
    // Two rounds, since the notice must appear for every event and not just the first.
    for (int i = 0; i < 2; ++i) {
        qttest::SeenBox box;
        qttest::AnswerNextBox(&box, QMessageBox::Ok);
        ui->Post(ShellEvent::LowMemory);  // as the pressure watch does, from its thread
        // Post only queues the event, so the box opens, and is answered, inside this call.
        QCoreApplication::processEvents();
        EXPECT_TRUE(box.seen);
        EXPECT_EQ(box.title, "Ruv Ver.0.8");
        EXPECT_EQ(box.text, "MEMORY IS LOW");
    }
    EXPECT_TRUE(Serving());
}

TEST_F(DesktopShell, StopGreysTheIconAndSaysSoInTheTooltip) {
    CreateHiddenWindow();
    ASSERT_NE(ui->trayIcon(), nullptr);
    // Side 16 yields the pixel picture and 48 the scalable drawing, so comparing both covers the
    // two ways an icon gets its stopped look.
    auto image = [this](int side) { return ui->trayIcon()->icon().pixmap(side, side).toImage(); };
    const QImage serving = image(16), servingLarge = image(48);
    const QString tip = ui->trayIcon()->toolTip();
    RunTrayCommand(IDM_STOP, ui.get());
    EXPECT_NE(image(16), serving);
    EXPECT_NE(image(48), servingLarge);
    EXPECT_EQ(ui->trayIcon()->toolTip(), tip + "\nStopped");
    // The same command resumes a stopped service, and the icon and tooltip must return exactly to
    // what they were.
    RunTrayCommand(IDM_STOP, ui.get());
    EXPECT_EQ(image(16), serving);
    EXPECT_EQ(image(48), servingLarge);
    EXPECT_EQ(ui->trayIcon()->toolTip(), tip);
    ui->Post(ShellEvent::Destroy);
    EXPECT_EQ(ui->RunMessageLoop(), 0);
}

// The pixel pictures are what a tray or window of their size gets; a
// larger one gets the scalable icon at its own size.
TEST_F(DesktopShell, PixelIconsAtTheirSizesScalableAbove) {
    const struct {
        QIcon icon;
        const char* const* pixels;
        int side;
    } cases[] = {{TrayIcon(), ruv105_xpm, 16}, {StoppedTrayIcon(), ruv105_stopped_xpm, 16},
                 {ProgramIcon(), ruv104_xpm, 32}};
    for (const auto& c : cases) {
        const QImage pixels = QPixmap(c.pixels).toImage();
        EXPECT_EQ(c.icon.pixmap(c.side, c.side).toImage(), pixels) << c.side;
        // The first side is just above the picture's own: 22 for the 16-pixel icons, 38 for the
        // 32-pixel one.
        for (int side : {c.side + 6, 64, 128}) {
            const QPixmap large = c.icon.pixmap(side, side);
            EXPECT_EQ(large.size(), QSize(side, side));
            // Guards against a picture that is merely enlarged, which would have the right size
            // too.
            EXPECT_NE(large.toImage(), pixels.scaled(side, side)) << side;
        }
    }
}

TEST_F(DesktopShell, ATakenPortMeansNoIconAndTheReasonInABox) {
    // Takes the configured port before the shell starts and holds it to the end of the test, so
    // the shell's own listen must fail.
    int squatter = platform::ListenLoopback(ListenPort(), 1);
    ASSERT_GE(squatter, 0);
    qttest::SeenBox box;
    qttest::AnswerNextBox(&box, QMessageBox::Ok);
    CreateHiddenWindow();
    EXPECT_EQ(ui->RunMessageLoop(), 1);
    EXPECT_EQ(ui->trayIcon(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.seen);
    // Compares only what precedes the setting's name; if that marker is absent, find returns npos
    // and the whole text is compared.
    EXPECT_EQ(box.text.toStdString().substr(0, box.text.toStdString().find(" (\"iListenPort\"")),
              "Can not start: cannot listen on 127.0.0.1:" + std::to_string(ListenPort()) +
                  ": Address already in use.\nAnother program, not Ruv, holds 127.0.0.1:" + std::to_string(ListenPort()) +
                  ": end it, or give Ruv another port");
    ::close(squatter);
}

}  // namespace
