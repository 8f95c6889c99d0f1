// Dialog template 106, the options dialog: its frame, its font and its
// controls in template order (which is also the tab order), with positions
// and sizes in dialog units. A horizontal dialog unit is a quarter of the
// font's average character width, a vertical one an eighth of its height.
#pragma once

#include <array>
#include <string_view>

#include "ruv/tray/resource.h"

enum class ControlKind { CheckBox, Static, Edit, ComboBox };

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

// Every control but a static text is a tab stop.
constexpr bool IsTabStop(const DialogControl& c) { return c.kind != ControlKind::Static; }

// The control a static text's access key moves to: the next tab stop in
// template order; -1 when there is none.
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
