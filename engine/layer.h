// Layers: a node the size of the screen, and one filled with a two-colour gradient.
#pragma once
#include <memory>

#include "engine/node.h"

namespace vx {

class Layer : public Node {
public:
    static std::shared_ptr<Layer> create();
    Layer();  // content size = the visible size, anchor (0, 0)
};

class LayerGradient : public Layer {
public:
    static std::shared_ptr<LayerGradient> create(Color4B start, Color4B end, Vec2 direction);
    // For subclasses: sets the colours and the vector (start colour at the vector's tail end).
    void initWithColor(Color4B start, Color4B end, Vec2 direction);
    Color4B getStartColor() const { return start_; }
    Color4B getEndColor() const { return end_; }
    Vec2 getVector() const { return vector_; }
    void draw(Renderer& renderer, const Affine& world) const override;

private:
    Color4B start_{0, 0, 0, 255}, end_{0, 0, 0, 255};
    Vec2 vector_{0, -1};
};

}  // namespace vx
