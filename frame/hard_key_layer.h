// Tells a first press of the back key from a quick second one by counting frames, and hands
// each to the scene's GameDelegate. Only key releases are listened to.
#pragma once
#include <functional>
#include <memory>

#include "frame/game_delegate.h"
#include "engine/input.h"
#include "engine/layer.h"

namespace brick {

class HardKeyLayer : public vx::Layer {
public:
    static std::shared_ptr<HardKeyLayer> create();
    HardKeyLayer();
    ~HardKeyLayer() override;

    GameDelegate* getKeyDelegate() const { return keyDelegate_; }
    void setKeyDelegate(GameDelegate* d) { keyDelegate_ = d; }

    void update(float dt) override;
    // It only counts frames between two presses of the back key.
    bool updateIsQuiet() const override { return true; }
    void onKeyReleased(vx::KeyCode key);

    int getFrameCount() const { return frameCount_; }
    bool isArmed() const { return armed_; }

    // A first press taken by the scene this layer's scene replaces (a game's first press shows
    // the selector): the layer starts as if it had taken that press now, and its quick second
    // press calls `onDoubleKey` instead of its own scene's. The carry ends when the window does.
    void carryFirstPress(std::function<void()> onDoubleKey);
    // The key layer in a scene's tree, if it has one.
    static HardKeyLayer* findIn(vx::Node* node);

private:
    void init();

    GameDelegate* keyDelegate_ = nullptr;  // the scene; not owned
    int frameCount_ = 0;
    bool armed_ = true;
    int listenerId_ = 0;
    std::function<void()> carriedDoubleKey_;
};

}  // namespace brick
