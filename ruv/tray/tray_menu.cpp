#include "ruv/tray/tray_menu.h"

#include "platform/dialup.h"
#include "platform/favorites.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/favorite_list.h"
#include "ruv/tray/resource.h"

namespace {
// The menu's bottom left corner, from the bottom right of the screen: clear
// of a panel along the bottom edge, where the icon usually sits. A front end
// that knows where its icon is may place the menu there instead.
constexpr int kMenuFromRight = 144;
constexpr int kMenuFromBottom = 32;

// Empties the favorites list on every way out of ShowTrayMenu.
class FavoritesScope {
public:
    FavoritesScope() = default;
    ~FavoritesScope() { FreeFavorites(); }
    FavoritesScope(const FavoritesScope&) = delete;
    FavoritesScope& operator=(const FavoritesScope&) = delete;
};
}  // namespace

Menu BuildTrayMenu() {
    std::shared_ptr<Menu> favoritesMenu = BuildFavoritesMenu();
    Settings now = CopySettings();
    Menu menu;
    menu.items.push_back(MenuItem{MF_STRING, IDM_OPTION, u"&Option", nullptr});
    menu.items.push_back(MenuItem{serviceStopped.load() != 0 ? MF_CHECKED : MF_STRING, IDM_STOP, u"&Stop", nullptr});
    menu.items.push_back(
        MenuItem{now.tDefaultConnection[0] == 0 ? MF_GRAYED : MF_STRING, IDM_CONNECT, u"&Connect", nullptr});
    menu.items.push_back(MenuItem{MF_POPUP, 0, u"&Favorites", std::move(favoritesMenu)});
    menu.items.push_back(MenuItem{MF_STRING, IDM_EXIT, u"E&xit", nullptr});
    return menu;
}

void RunTrayCommand(int id, FrontEnd* ui) {
    switch (id) {
        case IDM_EXIT:
            if (ui != nullptr) ui->Post(ShellEvent::Close);
            return;
        case IDM_OPTION:
            if (ui != nullptr) ui->RunOptionsDialog();
            return;
        case IDM_STOP:
            serviceStopped.store(serviceStopped.load() != 0 ? 0 : 1);
            if (ui != nullptr) ui->UpdateIcon();
            return;
        case IDM_CONNECT: {
            Settings now = CopySettings();
            platform::DialConnection(std::u16string_view(
                now.tDefaultConnection, platform::WideLength(now.tDefaultConnection, SETTINGS_CONNECTION_ROOM)));
            return;
        }
        default:
            if (id < IDM_FAVORITE_FIRST) return;
            if (FavoriteNode* node = FindFavorite(id)) {
                std::u16string_view name(node->fileName, platform::WideLength(node->fileName, kFavoriteNameRoom));
                platform::OpenFavorite(platform::Utf16ToUtf8(name));
            }
            return;
    }
}

void ShowTrayMenu(FrontEnd& ui) {
    FavoritesScope emptiedAfterwards;
    Menu menu = BuildTrayMenu();
    ui.BringToForeground();
    ScreenSize screen = ui.Screen();
    int chosen = ui.TrackMenu(menu, screen.width - kMenuFromRight, screen.height - kMenuFromBottom);
    RunTrayCommand(chosen, &ui);
}
