/*
 * Keeps one global linked list that leads from a chosen menu identifier back to a file name, and
 * fills it while building the submenu. BuildFavoritesMenu gives each item and its node the same
 * identifier, because the item's text has lost the extension needed to open the file. Identifiers
 * restart with each build and lookups stop at the first match, so FreeFavorites must run before
 * the next build.
 */
#include "ruv/tray/favorite_list.h"

#include <new>
#include <string>
#include <vector>

#include "platform/favorites.h"
#include "platform/text.h"
#include "ruv/tray/resource.h"

FavoriteNode* favorites = nullptr;

FavoriteNode* NewFavoriteNode() { return new (std::nothrow) FavoriteNode{}; }

int AppendFavorite(int id) {
    FavoriteNode* last = favorites;
    while (last != nullptr && last->next != nullptr) last = last->next;
    FavoriteNode* node = NewFavoriteNode();
    if (node == nullptr) return 0;
    node->prev = last;
    node->next = nullptr;
    node->id = id;
    node->fileName[0] = 0;
    if (last == nullptr) {
        favorites = node;
    } else {
        last->next = node;
    }
    return 1;
}

FavoriteNode* FindFavorite(int id) {
    for (FavoriteNode* n = favorites; n != nullptr; n = n->next)
        if (n->id == id) return n;
    return nullptr;
}

int RemoveFavorite(int id) {
    FavoriteNode* node = FindFavorite(id);
    if (node == nullptr) return 0;
    // Four cases keep the head and both neighbours' links right: sole node, first, last and
    // middle.
    if (node->prev == nullptr && node->next == nullptr) {
        favorites = nullptr;
    } else if (node->prev == nullptr) {
        favorites = node->next;
        favorites->prev = nullptr;
    } else if (node->next == nullptr) {
        node->prev->next = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
    }
    delete node;
    return 1;
}

FavoriteNode* FavoriteAt(int position) {
    if (position < 0) return nullptr;
    FavoriteNode* n = favorites;
    for (int i = 0; n != nullptr && i < position; ++i) n = n->next;
    return n;
}

// Removing by the head's own identifier finds the head first, so this ends even with duplicate
// identifiers.
int FreeFavorites() {
    while (FavoriteNode* first = FavoriteAt(0)) RemoveFavorite(first->id);
    return 1;
}

std::shared_ptr<Menu> BuildFavoritesMenu() {
    std::vector<std::string> names;
    if (!platform::ListFavorites(&names) || names.empty()) return nullptr;
    auto menu = std::make_shared<Menu>();
    int id = IDM_FAVORITE_FIRST;
    for (const std::string& name : names) {
        std::u16string wide = platform::Utf8ToUtf16(name);
        // A name that is not UTF-8 cannot be given back to the file system
        // from its UTF-16 form, so it could never be opened.
        if (platform::Utf16ToUtf8(wide) != name || wide.size() >= kFavoriteNameRoom) continue;
        AppendFavorite(id);
        FavoriteNode* node = FindFavorite(id);
        // Also catches a failed append: the menu then keeps the entries made so far.
        if (node == nullptr) break;
        platform::CopyWideCut(wide, node->fileName, kFavoriteNameRoom);
        std::u16string text = wide;
        // Only the last dot counts: a.b.url shows as a.b, and Readme stays whole.
        if (auto dot = text.rfind(u'.'); dot != std::u16string::npos) text.resize(dot);
        menu->items.push_back(MenuItem{MF_STRING, id, std::move(text), nullptr});
        // Reached only for entries that were added, so skipped names leave no gap in the
        // identifiers.
        ++id;
    }
    return menu;
}
