// Fits the scene, whose size is fixed at start-up, into an output of any size: one uniform scale,
// centred, with black bars on the two sides that are left over. Scene y goes up, output y down.
// The same fit serves drawing (in output pixels) and input (in window points).
#pragma once
#include <algorithm>
#include <cmath>

#include "engine/types.h"

namespace vx::sdl {

// The largest box of the given shape (width : height) that fits in `outer`, in whole points
// and at least 1 x 1: the scene a window of that size shows its picture in.
inline Size largestBoxOfShape(Size outer, Size shape) {
    if (shape.width <= 0 || shape.height <= 0 || outer.width <= 0 || outer.height <= 0) return outer;
    // A size within a point of the shape (a whole-point box made for it) is kept as it is.
    float w = outer.width, h = outer.height;
    if (w > h * shape.width / shape.height + 1) w = h * shape.width / shape.height;        // too wide
    else if (h > w * shape.height / shape.width + 1) h = w * shape.height / shape.width;  // too tall
    return {std::max(1.0f, std::floor(w + 1e-3f)), std::max(1.0f, std::floor(h + 1e-3f))};
}

struct Letterbox {
    Size scene;
    Size output;

    float scale() const {
        if (scene.width <= 0 || scene.height <= 0) return 1;
        return std::min(output.width / scene.width, output.height / scene.height);
    }
    // Top-left corner of the scene's picture in the output.
    Vec2 offset() const {
        float s = scale();
        return {(output.width - scene.width * s) * 0.5f, (output.height - scene.height * s) * 0.5f};
    }
    // The part of the output the scene covers (top-left origin, y down).
    Rect area() const {
        float s = scale();
        Vec2 o = offset();
        return {o.x, o.y, scene.width * s, scene.height * s};
    }
    Vec2 toOutput(Vec2 p) const {
        float s = scale();
        Vec2 o = offset();
        return {o.x + p.x * s, o.y + (scene.height - p.y) * s};
    }
    Vec2 toScene(Vec2 p) const {
        float s = scale();
        Vec2 o = offset();
        return {(p.x - o.x) / s, scene.height - (p.y - o.y) / s};
    }
};

}  // namespace vx::sdl
