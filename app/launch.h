// The one launch of the application, for the window and the headless runner alike: the frame
// size the layout is computed from (a run of its own size, whatever ran before in this
// process), the native entry, the application's start with its first scene, and the --game
// shortcut (the game launched as from the selector).
#pragma once
#include "app/app_delegate.h"
#include "app/runner_options.h"
#include "engine/types.h"

namespace app {

AppDelegate& launchApplication(vx::Size frameSize, const runner::Options& options);

}  // namespace app
