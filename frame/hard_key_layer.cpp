/*
 * Tells a first back press from a quick second one by counting updates between key releases. The
 * first release disarms the layer, restarts the count and goes to the delegate; a further one,
 * while the count is at most 59, goes to the carried handler if there is one, else to the
 * delegate. The 61st update after a press arms the layer again and drops the carried handler.
 */
#include "frame/hard_key_layer.h"

#include "engine/director.h"

namespace brick {

std::shared_ptr<HardKeyLayer> HardKeyLayer::create() {
    auto layer = std::make_shared<HardKeyLayer>();
    layer->init();
    return layer;
}

HardKeyLayer::HardKeyLayer() = default;

HardKeyLayer::~HardKeyLayer() {
    // The listener captures this layer, so it must not outlive it; the director is only peeked at
    // because it may already be gone.
    if (auto* d = vx::Director::peekInstance()) d->getKeyboardDispatcher().remove(listenerId_);
}

void HardKeyLayer::init() {
    frameCount_ = 0;
    armed_ = true;
    scheduleUpdate();
    vx::KeyboardListener listener;
    listener.onKeyReleased = [this](vx::KeyCode key) { onKeyReleased(key); };
    listenerId_ = vx::Director::getInstance()->getKeyboardDispatcher().add(this, std::move(listener));
}

void HardKeyLayer::carryFirstPress(std::function<void()> onDoubleKey) {
    armed_ = false;
    frameCount_ = 0;
    carriedDoubleKey_ = std::move(onDoubleKey);
}

HardKeyLayer* HardKeyLayer::findIn(vx::Node* node) {
    if (!node) return nullptr;
    if (auto* layer = dynamic_cast<HardKeyLayer*>(node)) return layer;
    for (const auto& child : node->getChildren())
        if (auto* layer = findIn(child.get())) return layer;
    return nullptr;
}

void HardKeyLayer::update(float) {
    if (frameCount_ + 1 > 60) {
        frameCount_ = 0;
        armed_ = true;
        carriedDoubleKey_ = nullptr;
    } else {
        ++frameCount_;
    }
}

void HardKeyLayer::onKeyReleased(vx::KeyCode key) {
    if (key != vx::KeyCode::Back && key != vx::KeyCode::Escape) return;
    if (armed_) {
        armed_ = false;
        // The count also runs while armed, say to 45, so without this restart the window would be
        // cut short.
        frameCount_ = 0;
        if (keyDelegate_) keyDelegate_->onFirstKeyClick();
    } else if (frameCount_ > 59) {
        armed_ = true;
        carriedDoubleKey_ = nullptr;
    } else if (carriedDoubleKey_) {
        auto doubleKey = carriedDoubleKey_;  // it may end the scene that holds this layer
        doubleKey();
    } else if (keyDelegate_) {
        keyDelegate_->onDoubleKey();
    }
}

}  // namespace brick
