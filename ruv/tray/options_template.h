// Dialog template 106, the options dialog: its frame, its font and its
// controls in template order (which is also the tab order), with positions
// and sizes in dialog units. A horizontal dialog unit is a quarter of the
// font's average character width, a vertical one an eighth of its height.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "ruv/tray/resource.h"

enum class ControlKind { CheckBox, Static, Edit, ComboBox, GroupBox };

struct DialogRect {
    int x, y, width, height;
};

struct DialogControl {
    int id;  // IDC_STATIC for the static texts
    ControlKind kind;
    std::u16string_view text;
    DialogRect rect;  // dialog units; a combo box's height includes its list
};

struct DialogTemplate {
    std::u16string_view caption;  // replaced when the dialog opens
    DialogRect rect;              // the frame is centred on the screen instead
    std::u16string_view fontName;
    int fontPoints;
};

constexpr DialogTemplate kOptionsTemplate{u"Ruv", {96, 16, 147, 99}, u"ＭＳ Ｐゴシック", 9};

constexpr std::u16string_view kOptionsNotice = u"New settings apply to new pages.";

constexpr std::array<DialogControl, 16> kOptionsControls{{
    {IDC_CONVERT_PLAIN_TEXT, ControlKind::CheckBox, u"Convert Plain &Text", {7, 5, 72, 8}},
    {IDC_USE_PROXY, ControlKind::CheckBox, u"&Use Proxy Server", {7, 18, 67, 8}},
    {IDC_STATIC, ControlKind::Static, u"&Proxy Server", {7, 30, 48, 8}},
    {IDC_STATIC, ControlKind::Static, u"http://", {7, 41, 22, 8}},
    {IDC_PROXY_SERVER, ControlKind::Edit, u"", {30, 39, 58, 12}},
    {IDC_STATIC, ControlKind::Static, u":", {97, 41, 8, 8}},
    {IDC_PROXY_PORT, ControlKind::Edit, u"", {110, 39, 25, 12}},
    {IDC_STATIC, ControlKind::Static, u"Font &Name", {7, 57, 36, 8}},
    {IDC_FONT_NAME, ControlKind::Edit, u"", {47, 55, 41, 12}},
    {IDC_STATIC, ControlKind::Static, u"&Size", {91, 56, 15, 9}},
    {IDC_FONT_SIZE, ControlKind::Edit, u"", {110, 55, 25, 12}},
    {IDC_STATIC, ControlKind::Static, kOptionsNotice, {7, 89, 137, 8}},
    {IDC_STATIC, ControlKind::Static, u"&Connection", {7, 73, 38, 8}},
    {IDC_CONNECTION, ControlKind::ComboBox, u"", {47, 71, 89, 45}},
    {IDC_STATIC, ControlKind::Static, u"&Language Pack", {84, 5, 52, 8}},
    {IDC_LANG_PACK, ControlKind::ComboBox, u"", {84, 16, 52, 46}},
}};

// The network group: how Ruv serves the machines around it. It lies below
// the template's controls, which keep their places and sizes: the frame
// grows by the group's height, and its controls follow the template's in
// tab order. A static text taller than one line wraps.
constexpr std::u16string_view kNetworkNotice = u"The listen address applies when Ruv starts again.";

constexpr std::array<DialogControl, 9> kNetworkControls{{
    {IDC_STATIC, ControlKind::GroupBox, u"Network", {4, 98, 139, 77}},
    {IDC_STATIC, ControlKind::Static, u"Listen &Address", {9, 112, 60, 8}},
    {IDC_LISTEN_ADDRESS, ControlKind::Edit, u"", {70, 110, 66, 12}},
    {IDC_STATIC, ControlKind::Static, u"Allo&wed Clients", {9, 128, 60, 8}},
    {IDC_ALLOWED_CLIENTS, ControlKind::Edit, u"", {70, 126, 66, 12}},
    {IDC_STATIC, ControlKind::Static, kNetworkNotice, {9, 140, 127, 16}},
    {IDC_STATIC, ControlKind::Static, u"Sen&d Pause", {9, 159, 44, 8}},
    {IDC_SEND_PAUSE, ControlKind::Edit, u"", {70, 157, 25, 12}},
    {IDC_STATIC, ControlKind::Static, u"ms", {99, 159, 12, 8}},
}};

// The profiles group below it: a line per profile, only read (the file
// is where they are written).
constexpr std::array<DialogControl, 2> kProfileControls{{
    {IDC_STATIC, ControlKind::GroupBox, u"Profiles", {4, 178, 139, 42}},
    {IDC_PROFILES, ControlKind::Static, u"", {9, 190, 127, 26}},
}};

// The dialog's frame with the network and profiles groups.
constexpr DialogRect kOptionsFrame{kOptionsTemplate.rect.x, kOptionsTemplate.rect.y, kOptionsTemplate.rect.width, 224};

// Static texts and group boxes take no focus; every other control is a tab
// stop.
constexpr bool IsTabStop(const DialogControl& c) {
    return c.kind != ControlKind::Static && c.kind != ControlKind::GroupBox;
}

// The control a static text's access key moves to: the next tab stop in
// `controls` (template order by default); -1 when there is none.
int MnemonicTarget(std::span<const DialogControl> controls, std::size_t staticIndex);
int MnemonicTarget(std::size_t staticIndex);

// The base units of a font: the average width of the 52 letters A-Z a-z
// (to whole pixels, halves up) and the font's height, in pixels.
struct BaseUnits {
    int x, y;
};
BaseUnits BaseUnitsOf(int widthOf52Letters, int fontHeight);

struct PixelRect {
    int x, y, width, height;
};
PixelRect ToPixels(const DialogRect& r, BaseUnits base);
