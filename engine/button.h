// A touch-enabled button with a normal image. Its pressed look is a zoom of the image; it reports
// the touch phases to one listener. A touch that ends outside the button is cancelled. A button
// that stands for a command hears no touch itself: a touch on it is that command, sent where the
// director sends commands, and whoever takes the command holds the button down meanwhile.
#pragma once
#include <functional>
#include <memory>
#include <optional>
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
    bool isHighlighted() const { return presses_ > 0; }
    // The command a touch on this button gives (nullopt: the touch is the button's own).
    void setCommand(std::optional<int> id) { command_ = id; }
    std::optional<int> command() const { return command_; }
    // A press held on the button (a key's, or a touch's command): it looks pressed while any is.
    void holdDown();
    void letGo();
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
    int presses_ = 0;
    std::optional<int> command_;
    Rect touchArea_{};
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace vx
