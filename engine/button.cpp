/*
 * Decides whether a point hits a button and turns touch phases into its pressed look. Touches
 * through deliver() and outside callers of holdDown() and letGo() share one press count.
 */
#include "engine/button.h"

#include "engine/node.h"

namespace vx {

std::shared_ptr<Button> Button::create(const std::string& normalImage) {
    auto b = std::make_shared<Button>();
    b->setSpriteFrame(SpriteFrame::createFromFile(normalImage));
    return b;
}

Button::Button() = default;

bool Button::hitTest(Vec2 scenePoint) const {
    Vec2 local = convertToNodeSpace(scenePoint);
    Size s = getContentSize();
    if (local.x >= 0 && local.y >= 0 && local.x <= s.width && local.y <= s.height) return true;
    if (touchArea_.size.width <= 0 || touchArea_.size.height <= 0) return false;
    // The extra area is in the parent's coordinates, so the button's own transform does not move
    // it.
    Vec2 p = getParent() ? getParent()->convertToNodeSpace(scenePoint) : scenePoint;
    return p.x >= touchArea_.minX() && p.x <= touchArea_.maxX() && p.y >= touchArea_.minY() && p.y <= touchArea_.maxY();
}

void Button::holdDown() {
    ++presses_;
    setDrawZoom(pressedZoom_ ? 1.0f + zoomScale_ : 1.0f);
}

void Button::letGo() {
    if (presses_ > 0) --presses_;
    // With a zoomScale_ of 0.1, releasing one of two presses keeps the zoom at 1.1; releasing the
    // second restores 1.
    setDrawZoom(pressedZoom_ && presses_ > 0 ? 1.0f + zoomScale_ : 1.0f);
}

void Button::deliver(TouchPhase phase) {
    auto keep = shared_from_this();  // the listener may remove us
    if (phase == TouchPhase::Began) holdDown();
    else if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) letGo();
    else setDrawZoom(pressedZoom_ && presses_ > 0 ? 1.0f + zoomScale_ : 1.0f);
    if (listener_) {
        // The copy stays callable if the listener replaces itself during the call.
        auto l = listener_;
        l(this, phase);
    }
}

}  // namespace vx
