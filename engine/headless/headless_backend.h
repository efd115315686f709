// The headless backend: no window, no real clock. Its frames go on while the director stands
// still (in the background, or held): a script's, a limit's and a dump's frames are the backend's.
#pragma once
#include "engine/backend.h"

namespace vx {

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(Size scene) : scene_(scene) {}
    Size sceneSize() const override { return scene_; }
    void setFrameHook(std::function<void(int64_t frame)> hook) override { hook_ = std::move(hook); }
    bool runFrames(int64_t frames) override;
    // While this says true the director steps no frame (a page is up); the frames go on.
    void setHold(std::function<bool()> holding) { hold_ = std::move(holding); }
    // Frames gone by.
    int64_t frame() const { return frame_; }

private:
    Size scene_;
    std::function<void(int64_t)> hook_;
    std::function<bool()> hold_;
    int64_t frame_ = 0;
};

}  // namespace vx
