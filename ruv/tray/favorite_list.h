// The favorites list: maps the favorites submenu's command identifiers back
// to the file names of the favorites folder, from the building of a tray
// menu until its command has run. A plain doubly linked list, one node per
// entry, allocated singly; used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "ruv/tray/menu.h"

constexpr int kFavoriteNameRoom = 260;

struct FavoriteNode {
    FavoriteNode* prev;   // none for the first node
    FavoriteNode* next;   // none for the last node
    int32_t id;           // the entry's menu command identifier
    char16_t fileName[kFavoriteNameRoom];  // as found in the folder, extension included
};

// The head of the list; none when it is empty.
extern FavoriteNode* favorites;

// One node, zeroed; none when memory is exhausted.
FavoriteNode* NewFavoriteNode();

// Appends a node with `id` and an empty file name at the tail. 1, or 0
// when no node could be allocated (the list is unchanged).
int AppendFavorite(int id);

// The first node from the head with `id`, or none.
FavoriteNode* FindFavorite(int id);

// Unlinks and frees the first node with `id`: 1, or 0 when there is none.
int RemoveFavorite(int id);

// The node at `position` (0 at the head), or none when the list is shorter.
FavoriteNode* FavoriteAt(int position);

// Empties the list. Returns 1.
int FreeFavorites();

// A submenu with one item per entry of the favorites folder (identifiers
// from 300, text without the last extension), filling the list; none when
// the folder yields no entry.
std::shared_ptr<Menu> BuildFavoritesMenu();
