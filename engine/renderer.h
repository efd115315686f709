// What a backend must know how to draw. Nodes call these from draw(); the window backend paints
// them, and the headless backend's readout samples them at a point to tell what is visible there.
#pragma once
#include <cstdint>

#include "engine/types.h"

namespace vx {

class Texture2D;
class Label;
class Node;

class Renderer {
public:
    virtual ~Renderer() = default;
    // A rectangle of a texture (in texture pixels) mapped onto the node-space rectangle
    // (0, 0, size): world maps node space to scene space.
    virtual void drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) = 0;
    // A rectangle filled with a linear gradient from start to end along direction (node space).
    virtual void drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) = 0;
    virtual void drawLabel(const Label& label, const Affine& world) = 0;
    // The running scene is drawn; what comes next (an overlay) goes over whatever the renderer
    // adds to the scene's own picture.
    virtual void sceneDrawn() {}

    // A node with children is about to be visited: a renderer that kept what its subtree drew
    // last time, at the same subtree version and the same world transform, may draw that again
    // and answer true (the subtree is not visited). Otherwise the visit is bracketed by
    // subtreeBegins() and subtreeEnds().
    virtual bool drawKeptSubtree(const Node& node, uint64_t version, const Affine& world) {
        (void)node, (void)version, (void)world;
        return false;
    }
    virtual void subtreeBegins() {}
    virtual void subtreeEnds(const Node& node, uint64_t version, const Affine& world) {
        (void)node, (void)version, (void)world;
    }
};

}  // namespace vx
