#include "tests/support/headless_app.h"

#include "app/services.h"
#include "engine/texture.h"

namespace testing_support {

void setUpHeadless(float width, float height) {
    auto* d = vx::Director::getInstance();
    d->reset();
    d->setVisibleSize({width, height});
    d->setContentScaleFactor(1920.0f / height);
    d->setAnimationInterval(1.0f / 60);
    // The runner's platform (in memory, the source tree's assets), without its seed and log.
    app::installHeadlessPlatform(runner::Options{});
    vx::EventLog::instance().clear();
    // Textures depend on the scale factor; start from an empty cache at each size.
    vx::TextureCache::instance().removeAllTextures();
}

void tearDownHeadless() {
    vx::Director::getInstance()->reset();
    vx::EventLog::instance().clear();
}

void stepFrames(int n) {
    for (int i = 0; i < n; ++i) vx::Director::getInstance()->stepFrame();
}

std::vector<vx::RecordedEvent> takeEvents() { return vx::EventLog::instance().take(); }

std::vector<std::string> takeEventValues(const std::string& type) {
    std::vector<std::string> out;
    for (auto& e : vx::EventLog::instance().take())
        if (e.type == type) out.push_back(e.value);
    return out;
}

void runScene(vx::ScenePtr scene) {
    auto* d = vx::Director::getInstance();
    if (d->getRunningScene()) d->replaceScene(std::move(scene));
    else d->runWithScene(std::move(scene));
}

}  // namespace testing_support
