// A touch-enabled button with a normal image. Its pressed look is a zoom of the image; it reports
// the touch phases to one listener. A touch that ends outside the button is cancelled.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/sprite.h"

namespace vx {

enum class TouchPhase { Began, Moved, Ended, Canceled };

class Button : public Sprite {
public:
    using Listener = std::function<void(Button*, TouchPhase)>;

    static std::shared_ptr<Button> create(const std::string& normalImage);
    Button();

    void addTouchEventListener(Listener listener) { listener_ = std::move(listener); }
    void setTouchEnabled(bool on) { touchEnabled_ = on; }
    bool isTouchEnabled() const { return touchEnabled_; }
    void setPressedActionEnabled(bool on) { pressedZoom_ = on; }
    void setZoomScale(float s) { zoomScale_ = s; }
    bool isHighlighted() const { return touches_ > 0; }
    // Hit test against the transformed bounds or the touch area, in scene coordinates.
    bool hitTest(Vec2 scenePoint) const;
    // A touch area beyond the picture (a small button's, for a finger): a rectangle in the
    // parent's coordinates that answers as the button does. An empty one takes it away.
    void setTouchArea(Rect parentRect) { touchArea_ = parentRect; }
    Rect getTouchArea() const { return touchArea_; }

    // Called by the touch dispatcher.
    void deliver(TouchPhase phase);

private:
    Listener listener_;
    bool touchEnabled_ = true;
    bool pressedZoom_ = true;
    float zoomScale_ = 0.1f;
    int touches_ = 0;
    Rect touchArea_{};
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace vx
