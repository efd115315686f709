/*
 * Steps the director without waiting, running the hook before each frame, until a frame count or
 * the application's end.
 */
#include "engine/headless/headless_backend.h"

#include "engine/director.h"

namespace vx {

bool HeadlessBackend::runFrames(int64_t frames) {
    auto* d = Director::getInstance();
    for (;;) {
        if (hook_) hook_(frame_);
        if (d->isEnded()) return false;
        // Tested after the hook, so from 0 with `frames` 3 the hook sees 0, 1, 2 and 3.
        if (frame_ >= frames) return true;
        if (!hold_ || !hold_()) d->stepFrame();
        ++frame_;
        if (d->isEnded()) return false;
    }
}

}  // namespace vx
