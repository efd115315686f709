// Where a window may be put back: a place remembered from an earlier run is used only when the
// window would show on a display now (a display may have gone, or changed its size, since).
#pragma once
#include <algorithm>
#include <vector>

namespace vx::sdl {

// A rectangle of the screen's coordinates (the desktop spanning every display), in points.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Enough of the window's top shows on one display to be seen and grabbed: 64 points of it both
// ways (all of it when it is smaller), counted from its top edge, where the title bar is.
inline bool showsOnADisplay(ScreenRect window, const std::vector<ScreenRect>& displays) {
    const int needWidth = std::min(window.width, 64), needHeight = std::min(window.height, 64);
    if (needWidth <= 0 || needHeight <= 0) return false;
    for (const ScreenRect& d : displays) {
        const int left = std::max(window.x, d.x), right = std::min(window.x + window.width, d.x + d.width);
        const int top = std::max(window.y, d.y), bottom = std::min(window.y + needHeight, d.y + d.height);
        if (right - left >= needWidth && bottom - top >= needHeight) return true;
    }
    return false;
}

}  // namespace vx::sdl
