#include "tests/support/headless_app.h"

#include "app/app_delegate.h"
#include "app/game_registry.h"
#include "engine/audio/headless_audio.h"
#include "engine/file_utils.h"
#include "engine/headless/readout.h"
#include "engine/host/desktop_host.h"
#include "engine/host/url_opener.h"
#include "engine/store/key_value_store.h"
#include "engine/texture.h"

namespace testing_support {

void setUpHeadless(float width, float height) {
    auto* d = vx::Director::getInstance();
    d->reset();
    d->setVisibleSize({width, height});
    d->setContentScaleFactor(1920.0f / height);
    d->setAnimationInterval(1.0f / 60);
    vx::FileUtils::instance().setAssetRoot(VEXMO_SOURCE_ASSETS);
    vx::FileUtils::instance().setSearchPaths(AppDelegate::assetDirectories());
    vx::EventLog::instance().setEnabled(true);
    vx::EventLog::instance().clear();
    vx::setDeviceStore(vx::makeMemoryStore());
    vx::installHeadlessAudio([] { return vx::Director::getInstance()->getTime(); });
    vx::setHostBridge(std::make_unique<vx::DesktopHost>());
    app::installConsoleHost();
    vx::setUrlOpenerEnabled(false);
    // Textures depend on the scale factor; start from an empty cache at each size.
    vx::TextureCache::instance().removeAllTextures();
    vx::TextureCache::instance().setDeterministic(true);
    vx::TextureCache::instance().setStorageScale(vx::kHeadlessStorageScale);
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
