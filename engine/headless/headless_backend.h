// The headless backend: no window, no real clock. Its frames go on while the director stands
// still (in the background, or held): a script's, a limit's and a dump's frames are the
// backend's. It steps the engine's frame loop as fast as it can and has nothing to poll,
// present or wait for.
#pragma once
#include "engine/backend.h"
#include "engine/frame_loop.h"

namespace vx {

class HeadlessBackend : public Backend, private LoopPlatform {
public:
    explicit HeadlessBackend(Size scene) : scene_(scene) {}
    Size sceneSize() const override { return scene_; }
    void setFrameHook(std::function<void(int64_t frame)> hook) override { loop_.setFrameHook(std::move(hook)); }
    bool runFrames(int64_t frames) override {
        return loop_.runFrames(frame_, frames, {.hookSeesTheLast = true, .holds = true});
    }
    // While this says true the director steps no frame (a page is up); the frames go on.
    void setHold(std::function<bool()> holding) { loop_.setHold(std::move(holding)); }
    // Frames gone by.
    int64_t frame() const { return frame_; }

private:
    double now() const override { return 0; }
    void present(bool) override {}
    void waitForEvent(double) override {}
    void sleepUntilEvent(double) override {}

    Size scene_;
    FrameLoop loop_{*this};
    int64_t frame_ = 0;
};

}  // namespace vx
