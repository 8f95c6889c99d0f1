/*
 * Scales dialog units to pixels and finds the control behind a label's access key.
 */
#include "ruv/tray/options_template.h"

namespace {
// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    // Widened first, so the product cannot overflow an int.
    long long p = static_cast<long long>(a) * b;
    long long q = p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
    return static_cast<int>(q);
}
}  // namespace

int MnemonicTarget(std::span<const DialogControl> controls, std::size_t staticIndex) {
    for (std::size_t i = staticIndex + 1; i < controls.size(); ++i)
        if (IsTabStop(controls[i])) return static_cast<int>(i);
    return -1;
}

int MnemonicTarget(std::size_t staticIndex) { return MnemonicTarget(kOptionsControls, staticIndex); }

// The first division gives twice the average, so adding 1 before halving rounds: 384 / 26 = 14,
// then 15 / 2 = 7.
BaseUnits BaseUnitsOf(int widthOf52Letters, int fontHeight) { return {(widthOf52Letters / 26 + 1) / 2, fontHeight}; }

PixelRect ToPixels(const DialogRect& r, BaseUnits base) {
    return {MulDiv(r.x, base.x, 4), MulDiv(r.y, base.y, 8), MulDiv(r.width, base.x, 4), MulDiv(r.height, base.y, 8)};
}
