/*
 * Runs one start in a fixed order: the default frame size is set before the native entry and the
 * first scene, and a directly chosen game comes last.
 */
#include "app/launch.h"

#include "app/game_registry.h"
#include "app/native_entry.h"
#include "engine/application.h"

namespace app {

AppDelegate& launchApplication(vx::Size frameSize, const runner::Options& options) {
    vx::ScreenFrame::setDefaultFrameSize(frameSize);
    vx::setScreenFrame(nullptr);
    vexmo_native_init(nullptr);
    AppDelegate& application = *appDelegateHolder();
    application.applicationDidFinishLaunching();
    if (options.game >= 0) launchGameFromHome(options.game, options.level, options.speed);
    return application;
}

}  // namespace app
