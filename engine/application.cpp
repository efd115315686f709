/*
 * Keeps the process-wide application pointer, the default frame size and the installed view, and
 * passes an installed view's size to the Director.
 */
#include "engine/application.h"

#include "engine/director.h"

namespace vx {

namespace {
Application* g_app = nullptr;
Size g_defaultFrame{1080, 1920};
std::shared_ptr<GLView> g_view;
}  // namespace

Application::Application() { g_app = this; }
Application::~Application() {
    // A later Application may have taken the pointer over; destroying the earlier one must not
    // clear it.
    if (g_app == this) g_app = nullptr;
}
Application* Application::getInstance() { return g_app; }

std::shared_ptr<GLView> GLView::create(const std::string& title) {
    auto v = std::make_shared<GLView>();
    v->title_ = title;
    v->frameSize_ = g_defaultFrame;
    return v;
}

void GLView::setDefaultFrameSize(Size s) { g_defaultFrame = s; }

std::shared_ptr<GLView> getOpenGLView() { return g_view; }
void setOpenGLView(std::shared_ptr<GLView> view) {
    g_view = std::move(view);
    // The size is read once here; a later setFrameSize() changes only the view.
    if (g_view) Director::getInstance()->setVisibleSize(g_view->getVisibleSize());
}

}  // namespace vx
