// Reads what is visible at given scene points: walks the scene in drawing order and keeps, for
// each point, the colour of the topmost opaque picture pixel there (labels are not sampled).
#pragma once
#include <vector>

#include "engine/renderer.h"

namespace vx {

class Node;

// The share of its authored size at which the headless backend keeps a picture. The readout
// only samples cell centres: a 48-pixel cell kept as 12 pixels still shows its dark inner square
// there, and 76 board-sized animation frames take 9 MB instead of 140 MB.
inline constexpr float kHeadlessStorageScale = 0.25f;

class PointSampler : public Renderer {
public:
    explicit PointSampler(std::vector<Vec2> points);
    void drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) override;
    void drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) override;
    void drawLabel(const Label&, const Affine&) override {}
    const std::vector<Color4B>& colors() const { return colors_; }
    // Samples a whole tree (usually the running scene).
    void sample(const Node& root);

private:
    std::vector<Vec2> points_;
    std::vector<Color4B> colors_;
    Rect bounds_;  // of all points, to skip pictures far away
};

// A colour counts as a lit cell when it is dark.
bool isLitColor(Color4B c);

}  // namespace vx
