/*
 * Maps an xterm palette index to a colour, by table for the first 16 and by arithmetic for the
 * rest.
 */
#include "ui/terminal/terminal_cell.h"

#include <array>

namespace {

// xterm's default colour resources color0..color15.
constexpr std::array<QRgb, 16> BASIC = {
    0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
    0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff,
};

} // namespace

QColor xterm_palette_color(int index) {
    if (index < 0 || index > 255)
        return QColor();
    if (index < 16)
        return QColor(BASIC[static_cast<size_t>(index)]);
    if (index < 232) {
        // 208 gives i = 192, steps 5, 2 and 0, hence (255, 135, 0).
        const int i = index - 16;
        const auto level = [](int step) {
            return step == 0 ? 0 : 55 + 40 * step;
        };
        return QColor(level(i / 36), level(i / 6 % 6), level(i % 6));
    }
    // From 8 at 232 to 238 at 255.
    const int grey = 8 + 10 * (index - 232);
    return QColor(grey, grey, grey);
}
