// A test picture like the console's body: an opaque frame fading inwards for 12 pixels around a
// clear middle, with a row of marks low in it; its clear pixels keep colours of their own (as a
// painted file's may). Large and mostly clear, it is kept as its inked parts; `filledMiddle`
// makes it inked all over (kept whole).
#pragma once
#include <algorithm>
#include <cstdint>

#include "engine/image.h"

namespace testing_support {

inline vx::Image sparsePicture(int w, int h, bool filledMiddle = false) {
    vx::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int edge = std::min({x, y, w - 1 - x, h - 1 - y});
            const bool mark = (x / 10) % 7 == 3 && y > 200 && y < 230;
            uint8_t* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 150;
            p[3] = filledMiddle || edge < 12 ? static_cast<uint8_t>(255 - std::min(edge, 12) * 20) : mark ? 200 : 0;
        }
    return img;
}

}  // namespace testing_support
