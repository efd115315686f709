// What the program drives: a backend runs the director's frames through the engine's frame loop
// (engine/frame_loop.h) and hands over its input. The window (engine/sdl) and the headless
// backend (engine/headless) both implement it.
#pragma once
#include <cstdint>
#include <functional>

#include "engine/types.h"

namespace vx {

class Backend {
public:
    virtual ~Backend() = default;
    // The scene's size.
    virtual Size sceneSize() const = 0;
    // Called at the top of every pass of the loop with the backend's frames so far, before the
    // frame is stepped: the place to deliver scripted input and to read the picture.
    virtual void setFrameHook(std::function<void(int64_t frame)> hook) = 0;
    // Steps as fast as it can until `frames` frames have gone by; false when the application
    // ended before. The headless backend's hook sees frame `frames` too (its last dump); the
    // window's does not, so that nothing acts between the last frame and its screenshot.
    virtual bool runFrames(int64_t frames) = 0;
};

}  // namespace vx
