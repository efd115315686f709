// The application object: the engine calls it at four moments (when launching has finished,
// when going to the background, when coming back, and when the player quits). One per process,
// held by the program; the backend that runs the loop calls the moments.
#pragma once
#include <memory>
#include <string>

#include "engine/types.h"

namespace vx {

class Application {
public:
    Application();
    virtual ~Application();
    static Application* getInstance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    // The player leaves (the window closed, a yes to quitting, the host's exit): the application
    // ends right after this returns. Director::quit() calls it.
    virtual void applicationWillQuit() {}
};

// The screen's frame as the game sees it: a title and the frame's size in screen pixels (the
// scene's visible size).
class ScreenFrame {
public:
    static std::shared_ptr<ScreenFrame> create(const std::string& title);
    const std::string& getTitle() const { return title_; }
    Size getFrameSize() const { return frameSize_; }
    void setFrameSize(Size s) { frameSize_ = s; }
    Size getVisibleSize() const { return frameSize_; }
    // The size a frame gets when the game creates one (set by the backend).
    static void setDefaultFrameSize(Size s);

private:
    std::string title_;
    Size frameSize_;
};

// The frame installed in the engine (empty until the backend or the game installs one).
std::shared_ptr<ScreenFrame> getScreenFrame();
void setScreenFrame(std::shared_ptr<ScreenFrame> frame);

}  // namespace vx
