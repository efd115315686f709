/*
 * Keeps the process-wide application pointer and the installed screen frame. Installing a frame
 * hands its size to the director, where scenes built afterwards pick it up.
 */
#include "engine/application.h"

#include "engine/director.h"

namespace vx {

namespace {
Application* g_app = nullptr;
Size g_defaultFrame{1080, 1920};
std::shared_ptr<ScreenFrame> g_frame;
}  // namespace

Application::Application() { g_app = this; }
Application::~Application() {
    // A newer application may have taken over the pointer, and destroying an older one must not
    // clear it.
    if (g_app == this) g_app = nullptr;
}
Application* Application::getInstance() { return g_app; }

std::shared_ptr<ScreenFrame> ScreenFrame::create(const std::string& title) {
    auto frame = std::make_shared<ScreenFrame>();
    frame->title_ = title;
    frame->frameSize_ = g_defaultFrame;
    return frame;
}

void ScreenFrame::setDefaultFrameSize(Size s) { g_defaultFrame = s; }

std::shared_ptr<ScreenFrame> getScreenFrame() { return g_frame; }
void setScreenFrame(std::shared_ptr<ScreenFrame> frame) {
    g_frame = std::move(frame);
    if (g_frame) Director::getInstance()->setVisibleSize(g_frame->getVisibleSize());
}

}  // namespace vx
