// A popup menu as the tray application builds it; a front end shows it.
#pragma once

#include <memory>
#include <string>
#include <vector>

enum MenuFlags : unsigned {
    MF_STRING = 0,
    MF_GRAYED = 1u << 0,   // shown, cannot be chosen
    MF_CHECKED = 1u << 3,  // carries a check mark
    MF_POPUP = 1u << 4,    // opens `submenu` (an empty, disabled one when none)
};

struct Menu;

struct MenuItem {
    unsigned flags = MF_STRING;
    int id = 0;             // command identifier; 0 for a popup item
    std::u16string text;    // "&" marks the access key
    std::shared_ptr<Menu> submenu;
};

struct Menu {
    std::vector<MenuItem> items;
};
