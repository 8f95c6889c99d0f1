// The tray menu's items, the favorites list and its submenu, and what each
// command launches.
#include "ruv/tray/tray_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/favorites.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/favorite_list.h"
#include "ruv/tray/resource.h"
#include "testsupport/fake_program.h"
#include "testsupport/support.h"

namespace {

// Follows only the next links; ExpectConsistent covers the prev links, so the removal tests need
// both.
std::vector<int> Ids() {
    std::vector<int> ids;
    for (FavoriteNode* n = favorites; n != nullptr; n = n->next) ids.push_back(n->id);
    return ids;
}

// Every link agrees with its neighbour's, in both directions.
void ExpectConsistent() {
    // prev trails n by one node and starts as null, so the head must have a null prev. In the loop
    // step prev takes n before n moves on.
    FavoriteNode* prev = nullptr;
    for (FavoriteNode* n = favorites; n != nullptr; prev = n, n = n->next) EXPECT_EQ(n->prev, prev);
}

// The list is global to the process, so four nodes are added before each test and TearDown empties
// it; leftovers would show up in the next test's ids.
class FavoriteList : public ::testing::Test {
protected:
    void SetUp() override {
        for (int id : {300, 301, 302, 303}) ASSERT_EQ(AppendFavorite(id), 1);
    }
    void TearDown() override {
        FreeFavorites();
        EXPECT_EQ(favorites, nullptr);
    }
};

TEST_F(FavoriteList, AppendsInOrderWithEmptyNames) {
    EXPECT_EQ(Ids(), (std::vector<int>{300, 301, 302, 303}));
    ExpectConsistent();
    EXPECT_EQ(FindFavorite(302)->fileName[0], 0);
    EXPECT_EQ(FindFavorite(304), nullptr);
}

TEST_F(FavoriteList, RemovesHeadTailMiddleAndTheOnlyNode) {
    ASSERT_EQ(RemoveFavorite(300), 1);  // head
    EXPECT_EQ(Ids(), (std::vector<int>{301, 302, 303}));
    ExpectConsistent();
    ASSERT_EQ(RemoveFavorite(303), 1);  // tail
    EXPECT_EQ(Ids(), (std::vector<int>{301, 302}));
    ExpectConsistent();
    // Only 301 and 302 are left, so neither is in the middle. Appending 304 gives 302 a neighbour
    // on both sides, and also shows that appending works after the old tail was removed.
    ASSERT_EQ(AppendFavorite(304), 1);
    ASSERT_EQ(RemoveFavorite(302), 1);  // middle
    EXPECT_EQ(Ids(), (std::vector<int>{301, 304}));
    ExpectConsistent();
    ASSERT_EQ(RemoveFavorite(304), 1);
    ASSERT_EQ(RemoveFavorite(301), 1);  // the only one
    EXPECT_EQ(favorites, nullptr);
    // With the list empty, removing an id again returns 0 rather than 1.
    EXPECT_EQ(RemoveFavorite(301), 0);
}

TEST_F(FavoriteList, FavoriteAtCountsFromTheHead) {
    EXPECT_EQ(FavoriteAt(0)->id, 300);
    EXPECT_EQ(FavoriteAt(3)->id, 303);
    EXPECT_EQ(FavoriteAt(4), nullptr);
    EXPECT_EQ(FavoriteAt(100), nullptr);
    EXPECT_EQ(FavoriteAt(-1), nullptr);
    // TearDown calls FreeFavorites again after this, so freeing an empty list has to be harmless.
    EXPECT_EQ(FreeFavorites(), 1);
    EXPECT_EQ(FavoriteAt(0), nullptr);
}

// Works in a temporary home, so no real favorites are read. The settings and serviceStopped are
// shared by the whole process and are reset before each test, or one test's Stop or connection
// would change the next one's menu. dir depends on home and must be declared after it.
class TrayMenu : public ::testing::Test {
protected:
    testsupport::TempHome home;
    std::string dir = platform::FavoritesDir();

    void SetUp() override {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
        serviceStopped.store(0);
    }
    void TearDown() override { FreeFavorites(); }

    // The lock lasts only for the copy and is released before the test goes on to build a menu or
    // run a command, both of which read the settings.
    void SetConnection(const char16_t* name) {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        platform::CopyWideCut(name, settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
    }
    void MakeFavorites(std::initializer_list<const char*> names) {
        std::filesystem::create_directories(dir);
        for (const char* n : names) testsupport::WriteFile(dir + "/" + n, "");
    }
};

TEST_F(TrayMenu, FiveItemsInOrderWithTheirFlags) {
    Menu menu = BuildTrayMenu();
    ASSERT_EQ(menu.items.size(), 5u);
    const std::pair<int, const char16_t*> expected[] = {
        {IDM_OPTION, u"&Option"}, {IDM_STOP, u"&Stop"}, {IDM_CONNECT, u"&Connect"}, {0, u"&Favorites"}, {IDM_EXIT, u"E&xit"}};
    // Favorites has id 0 because it only opens a submenu; RunTrayCommand treats 0 as nothing
    // chosen.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(menu.items[i].id, expected[i].first) << i;
        EXPECT_EQ(menu.items[i].text, expected[i].second) << i;
    }
    EXPECT_EQ(menu.items[0].flags, MF_STRING);
    EXPECT_EQ(menu.items[1].flags, MF_STRING) << "serving: no check mark";
    EXPECT_EQ(menu.items[2].flags, MF_GRAYED) << "no default connection";
    EXPECT_EQ(menu.items[3].flags, MF_POPUP);
    EXPECT_EQ(menu.items[3].submenu, nullptr) << "no favorites folder";
    EXPECT_EQ(menu.items[4].flags, MF_STRING);

    serviceStopped.store(1);
    SetConnection(u"Office");
    // Flags are fixed when a menu is built, so the changed state shows only in a new one.
    menu = BuildTrayMenu();
    EXPECT_EQ(menu.items[1].flags, MF_CHECKED);
    EXPECT_EQ(menu.items[2].flags, MF_STRING);
}

TEST_F(TrayMenu, FavoritesBecomeItemsFrom300InFolderOrder) {
    MakeFavorites({"Example.url", "a.b.url", "Readme", ".url"});
    // The order of the folder is not known beforehand, so it is read through ListFavorites and the
    // items are compared with that.
    std::vector<std::string> order;
    ASSERT_TRUE(platform::ListFavorites(&order));

    std::shared_ptr<Menu> sub = BuildFavoritesMenu();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->items.size(), 4u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const MenuItem& item = sub->items[i];
        std::u16string name = platform::Utf8ToUtf16(order[i]);
        EXPECT_EQ(item.id, IDM_FAVORITE_FIRST + static_cast<int>(i));
        // The text is cut at the last dot: "a.b.url" has it at 3 and gives "a.b", ".url" has it at
        // 0 and gives an empty text, and "Readme" has none, so substr keeps it whole.
        EXPECT_EQ(item.text, name.substr(0, name.rfind(u'.')));
        FavoriteNode* node = FindFavorite(item.id);
        ASSERT_NE(node, nullptr);
        // The node keeps the full file name, extension included, since the command needs it to
        // open the file.
        EXPECT_EQ(std::u16string(node->fileName), name);
    }
    auto text = [&](const char* file) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == file) return sub->items[i].text;
        return std::u16string(u"?");
    };
    EXPECT_EQ(text("Example.url"), u"Example");
    EXPECT_EQ(text("a.b.url"), u"a.b");
    EXPECT_EQ(text("Readme"), u"Readme");
    EXPECT_EQ(text(".url"), u"");
}

TEST_F(TrayMenu, AnEmptyFolderGivesNoSubmenu) {
    // The folder exists here but holds nothing; FiveItemsInOrderWithTheirFlags covers the folder
    // that is not there.
    std::filesystem::create_directories(dir);
    EXPECT_EQ(BuildFavoritesMenu(), nullptr);
    EXPECT_EQ(favorites, nullptr);
}

TEST_F(TrayMenu, StopTwiceReturnsToServing) {
    RunTrayCommand(IDM_STOP, nullptr);
    EXPECT_EQ(serviceStopped.load(), 1);
    RunTrayCommand(IDM_STOP, nullptr);
    EXPECT_EQ(serviceStopped.load(), 0);
}

TEST_F(TrayMenu, ConnectBringsTheDefaultConnectionUp) {
    testsupport::FakeProgram nmcli("nmcli");
    SetConnection(u"Office");
    RunTrayCommand(IDM_CONNECT, nullptr);
    EXPECT_EQ(nmcli.NextArguments(), (std::vector<std::string>{"connection", "up", "id", "Office"}));
    // Quotes, a semicolon and spaces must reach nmcli inside one argument. If the name passed
    // through a shell it would be split or run as a command.
    SetConnection(u"My \"Work\"; echo x");
    RunTrayCommand(IDM_CONNECT, nullptr);
    EXPECT_EQ(nmcli.NextArguments(), (std::vector<std::string>{"connection", "up", "id", "My \"Work\"; echo x"}));
}

TEST_F(TrayMenu, AFavoriteOpensItsFileOrItsUrl) {
    MakeFavorites({"Example.url", "Readme"});
    testsupport::WriteFile(dir + "/a.b.url", "[InternetShortcut]\nURL=http://example.com/\n");
    testsupport::FakeProgram opener("xdg-open");
    // Called for its side effect: it fills the favorites list that RunTrayCommand searches. The
    // returned menu is not needed.
    BuildFavoritesMenu();
    // Ids follow the folder order, so they are looked up by name. A missing name gives -1, which
    // RunTrayCommand ignores because it is below IDM_FAVORITE_FIRST.
    auto idOf = [](const char16_t* name) {
        for (FavoriteNode* n = favorites; n != nullptr; n = n->next)
            if (std::u16string(n->fileName) == name) return n->id;
        return -1;
    };
    RunTrayCommand(idOf(u"a.b.url"), nullptr);
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{"http://example.com/"});
    RunTrayCommand(idOf(u"Readme"), nullptr);
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{dir + "/Readme"});
    // 399 lies in the favorites range and gets as far as FindFavorite, which finds no node; 0 is
    // turned away by the range check before that.
    RunTrayCommand(399, nullptr);  // no such favorite: nothing
    RunTrayCommand(0, nullptr);
    EXPECT_EQ(opener.NextArguments(300), std::nullopt);
}

}  // namespace
