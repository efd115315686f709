#include "app/services.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <ctime>
#include <functional>

#include "app/app_delegate.h"
#include "app/game_registry.h"
#include "engine/audio/headless_audio.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/file_utils.h"
#include "engine/headless/readout.h"
#include "engine/host/desktop_host.h"
#include "engine/host/url_opener.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/store/key_value_store.h"
#include "engine/texture.h"
#include "engine/worker.h"
#include "save/play_records.h"

namespace app {

// Beside the program as installed (PREFIX/bin/vexmo finds PREFIX/share/vexmo/assets), or in an
// "assets" folder next to it; the source tree's only when neither is there (the build tree).
std::string defaultAssetRoot() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path dir = program.parent_path();
        for (const auto& candidate : {dir / ".." / "share" / "vexmo" / "assets", dir / "assets"})
            if (std::filesystem::is_directory(candidate / "image", error)) return candidate.lexically_normal().string();
    }
    return VEXMO_SOURCE_ASSETS;
}

void installCommonServices(const runner::Options& options) {
    vx::setLogToStderr(options.verbose);
    const unsigned seed = options.seed ? *options.seed : static_cast<unsigned>(std::time(nullptr));
    std::srand(seed);
    vx::seedRand31(seed);
    vx::seedRandom(seed);
    vx::FileUtils::instance().setAssetRoot(options.assetDir.empty() ? defaultAssetRoot() : options.assetDir);
    vx::setExitApplicationHandler([] { vx::Director::getInstance()->requestEndFromAnyThread(); });
    installConsoleHost();
    brick::setRecordsDate(options.date);
}

void installHeadlessServices(const runner::Options& options) {
    installCommonServices(options);
    // A scripted run is exact: its workers (the sounds' preloads) run before it goes on.
    vx::workersInline() = true;
    installHeadlessPlatform(options);
}

void installHeadlessPlatform(const runner::Options& options) {
    vx::FileUtils::instance().setAssetRoot(options.assetDir.empty() ? defaultAssetRoot() : options.assetDir);
    vx::FileUtils::instance().setSearchPaths(AppDelegate::assetDirectories());
    installConsoleHost();
    vx::EventLog::instance().setEnabled(true);
    // The store of an earlier run in this process goes first: it owns its data directory.
    vx::setDeviceStore(vx::makeMemoryStore());
    if (!options.dataDir.empty()) vx::setDeviceStore(vx::openDeviceStore(options.dataDir));
    vx::installHeadlessAudio([] { return vx::Director::getInstance()->getTime(); });
    if (options.quitAnswerYes)
        vx::setHostBridge(std::make_unique<vx::DesktopHost>([](std::function<void(bool)> answer) { answer(true); }));
    else
        vx::setHostBridge(std::make_unique<vx::DesktopHost>());
    vx::setUrlOpenerEnabled(false);
    vx::TextureCache::instance().setDeterministic(true);
    vx::TextureCache::instance().setStorageScale(vx::kHeadlessStorageScale);
}

void installDesktopStore(const runner::Options& options) {
    // The store of an earlier run in this process goes first: it owns its data directory.
    vx::setDeviceStore(vx::makeMemoryStore());
    vx::setDeviceStore(vx::openDeviceStore(options.dataDir));
}

}  // namespace app
