// The console's keys and game-pad controls: which button (or the back key) each one presses.
#pragma once
#include "engine/sdl/input_bindings.h"

namespace app {

vx::sdl::InputBindings consoleKeyBindings();

}  // namespace app
