/*
 * Provides nodes that take the director's visible size when they are set up, one of them painting
 * a gradient over that area through the renderer.
 */
#include "engine/layer.h"

#include "engine/director.h"
#include "engine/renderer.h"

namespace vx {

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

Layer::Layer() {
    setAnchorPoint({0, 0});
    setContentSize(Director::getInstance()->getVisibleSize());
}

std::shared_ptr<LayerGradient> LayerGradient::create(Color4B start, Color4B end, Vec2 direction) {
    auto l = std::make_shared<LayerGradient>();
    l->initWithColor(start, end, direction);
    return l;
}

void LayerGradient::initWithColor(Color4B start, Color4B end, Vec2 direction) {
    // Called unconditionally, because new colours alter the picture even when setContentSize finds
    // the same size and reports nothing.
    noteChange();
    start_ = start;
    end_ = end;
    vector_ = direction;
    setContentSize(Director::getInstance()->getVisibleSize());
}

void LayerGradient::draw(Renderer& renderer, const Affine& world) const {
    renderer.drawGradient(getContentSize(), start_, end_, vector_, world);
}

}  // namespace vx
