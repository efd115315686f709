/*
 * Finds the colour at chosen scene points by walking the node tree as a renderer, without making a
 * picture. Each draw call maps the points back into the node's own space and overwrites the colour
 * of those it covers, so the last sufficiently opaque draw wins.
 */
#include "engine/headless/readout.h"

#include <algorithm>
#include <cmath>

#include "engine/node.h"
#include "engine/texture.h"

namespace vx {

PointSampler::PointSampler(std::vector<Vec2> points) : points_(std::move(points)), colors_(points_.size()) {
    if (points_.empty()) return;
    float x0 = points_[0].x, x1 = x0, y0 = points_[0].y, y1 = y0;
    for (auto& p : points_) {
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    bounds_ = {x0, y0, x1 - x0, y1 - y0};
    for (auto& c : colors_) c = {0, 0, 0, 0};
}

// Colours are cleared only by the constructor, so a point that nothing covers keeps its colour
// from an earlier call.
void PointSampler::sample(const Node& root) { root.visit(*this, Affine{}); }

void PointSampler::drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) {
    if (size.width <= 0 || size.height <= 0) return;
    Rect box = world.applyRect({0, 0, size.width, size.height});
    // The bounds of a single point have no size; a margin of 1 on each side makes them 2 by 2.
    if (!box.intersects({bounds_.minX() - 1, bounds_.minY() - 1, bounds_.size.width + 2, bounds_.size.height + 2}))
        return;
    Affine inv = world.inverse();
    for (size_t i = 0; i < points_.size(); ++i) {
        Vec2 p = points_[i];
        if (!box.containsPoint(p)) continue;
        Vec2 local = inv.apply(p);
        if (local.x < 0 || local.y < 0 || local.x >= size.width || local.y >= size.height) continue;
        // node space has y up; texture rows go down
        float u = pixelRect.minX() + local.x / size.width * pixelRect.size.width;
        // With a node 100 high and a region 200 high starting at 0, local y 25 gives row 150.
        float v = pixelRect.minY() + (1.0f - local.y / size.height) * pixelRect.size.height;
        Color4B c = texture.sample(u, v);
        // Nothing is blended: alpha 128 or more replaces the colour, less leaves what was beneath.
        if (c.a >= 128) colors_[i] = c;
    }
}

void PointSampler::drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) {
    Affine inv = world.inverse();
    float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    Vec2 dir = len > 0 ? Vec2{direction.x / len, direction.y / len} : Vec2{0, -1};
    for (size_t i = 0; i < points_.size(); ++i) {
        Vec2 local = inv.apply(points_[i]);
        if (local.x < 0 || local.y < 0 || local.x > size.width || local.y > size.height) continue;
        // position along the vector, 0 at the start colour's side
        float cx = local.x - size.width * 0.5f, cy = local.y - size.height * 0.5f;
        // Half the node's extent along the direction. For a node 100 high and direction (0, -1) it
        // is 50, so the top edge gives t = 0 and the bottom edge t = 1.
        float half = std::fabs(dir.x) * size.width * 0.5f + std::fabs(dir.y) * size.height * 0.5f;
        float t = half > 0 ? (cx * dir.x + cy * dir.y + half) / (2 * half) : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t); };
        Color4B c{mix(start.r, end.r), mix(start.g, end.g), mix(start.b, end.b), mix(start.a, end.a)};
        if (c.a >= 128) colors_[i] = c;
    }
}

// True for dark colours that are at least half opaque: pure red has luma 76 and passes, pure green
// has 149 and does not.
bool isLitColor(Color4B c) {
    if (c.a < 128) return false;
    int luma = (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
    return luma < 80;
}

}  // namespace vx
