// The tray menu as a real QMenu, offscreen: its items and flags, and the
// favorites list emptied after every command and after a dismissal.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/desktop/desktop_test.h"
#include "ruv/tray/favorite_list.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/tray_menu.h"
#include "testsupport/fake_program.h"

namespace {

// Each test gives Show a chooser that sees the open QMenu. The action it returns is the command to
// run, and nullptr dismisses the menu.
class TrayMenuOnQt : public DesktopTest {
protected:
    std::string dir = platform::FavoritesDir();

    // Two entries that test the naming: "a.b.url" loses its last extension alone and shows as
    // "a.b", and "Readme" has none to lose. The empty "Readme" still counts as an entry.
    void MakeFavorites() {
        std::filesystem::create_directories(dir);
        testsupport::WriteFile(dir + "/a.b.url", "[InternetShortcut]\nURL=http://example.com/ab\n");
        testsupport::WriteFile(dir + "/Readme", "");
    }
    // Opens the menu with a tap-less call, as the shell does on a tap.
    void Show(std::function<QAction*(QMenu*)> choose) {
        // The chooser has to be in place first, since ShowTrayMenu returns only after the menu has
        // been answered.
        qttest::ChooseInNextMenu(std::move(choose));
        ShowTrayMenu(*ui);
    }
};

TEST_F(TrayMenuOnQt, ShowsTheFiveItemsWithTheirStates) {
    QStringList texts;
    // These start at the opposite of what is expected, as does the count of -1, so a chooser that
    // never runs fails the test.
    bool connectEnabled = true, stopChecked = true, favoritesEnabled = true;
    int favoritesCount = -1;
    Show([&](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) texts << a->text();
        connectEnabled = qttest::ActionWithId(menu, IDM_CONNECT)->isEnabled();
        stopChecked = qttest::ActionWithId(menu, IDM_STOP)->isChecked();
        // The popup item carries no command identifier of its own, so it is reached by position:
        // index 3, the fourth item.
        QMenu* favoritesMenu = menu->actions()[3]->menu();
        // Joined with "or", so the check below passes only when both the submenu and the item that
        // opens it are disabled.
        favoritesEnabled = favoritesMenu->isEnabled() || menu->actions()[3]->isEnabled();
        favoritesCount = static_cast<int>(favoritesMenu->actions().size());
        return nullptr;
    });
    EXPECT_EQ(texts, (QStringList{"&Option", "&Stop", "&Connect", "&Favorites", "E&xit"}));
    EXPECT_FALSE(connectEnabled) << "grayed without a default connection";
    EXPECT_FALSE(stopChecked);
    EXPECT_FALSE(favoritesEnabled) << "no favorites: an empty, disabled submenu";
    EXPECT_EQ(favoritesCount, 0);
}

TEST_F(TrayMenuOnQt, StopIsCheckedOnTheNextOpening) {
    Show([](QMenu* menu) { return qttest::ActionWithId(menu, IDM_STOP); });
    EXPECT_EQ(serviceStopped.load(), 1);
    bool checked = false;
    Show([&](QMenu* menu) -> QAction* {
        checked = qttest::ActionWithId(menu, IDM_STOP)->isChecked();
        // Choosing Stop again turns the state back, from 1 to 0. The check mark is read before
        // that, while the state is still 1.
        return qttest::ActionWithId(menu, IDM_STOP);
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(serviceStopped.load(), 0);
}

TEST_F(TrayMenuOnQt, TheListIsEmptyAfterADismissalOrAFavorite) {
    MakeFavorites();
    // Stands in for xdg-open and must exist before a favorite is chosen, as it records the
    // arguments of the call.
    testsupport::FakeProgram opener("xdg-open");
    int itemsSeen = 0;
    Show([&](QMenu* menu) -> QAction* {
        itemsSeen = static_cast<int>(menu->actions()[3]->menu()->actions().size());
        return nullptr;
    });
    EXPECT_EQ(itemsSeen, 2);
    EXPECT_EQ(favorites, nullptr);

    Show([](QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()[3]->menu()->actions())
            if (a->text() == "a.b") return a;
        return nullptr;
    });
    // The opener gets the URL read from inside the shortcut, not the path of the .url file.
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{"http://example.com/ab"});
    EXPECT_EQ(favorites, nullptr);
}

TEST_F(TrayMenuOnQt, OptionKeepsTheListWhileTheDialogRuns) {
    // Without entries the list would have no head at any time, and the check made inside the
    // dialog could not hold.
    MakeFavorites();
    bool listDuringDialog = false;
    QString caption;
    // Set up before Show, because the dialog runs modally inside it. The list is sampled before
    // Escape ends the dialog.
    qttest::WithNextDialog([&](QWidget* dialog) {
        listDuringDialog = favorites != nullptr;
        caption = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Show([](QMenu* menu) { return qttest::ActionWithId(menu, IDM_OPTION); });
    EXPECT_TRUE(listDuringDialog);
    EXPECT_EQ(caption, "Ruv Ver.0.8");
    EXPECT_EQ(favorites, nullptr);
}

TEST_F(TrayMenuOnQt, ConnectIsEnabledWithADefaultConnection) {
    {
        // The lock ends with this block, before the menu opens: std::mutex is not recursive, so
        // taking it again on this thread during Show would deadlock.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        platform::CopyWideCut(u"Office", settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
    }
    testsupport::FakeProgram nmcli("nmcli");
    Show([](QMenu* menu) -> QAction* {
        QAction* connect = qttest::ActionWithId(menu, IDM_CONNECT);
        // A grayed item is not chosen; the menu is dismissed instead and the expected nmcli
        // arguments never arrive.
        return connect->isEnabled() ? connect : nullptr;
    });
    EXPECT_EQ(nmcli.NextArguments(), (std::vector<std::string>{"connection", "up", "id", "Office"}));
}

}  // namespace
