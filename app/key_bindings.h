// The console's keys and game-pad controls: which button (or the back key) each one presses.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/sdl/input_bindings.h"

namespace app {

vx::sdl::InputBindings consoleKeyBindings();
// The keys page: what to press (left) and what it does (right), one line each.
std::vector<std::pair<std::string, std::string>> keyHelpLines();
// Below them, what each button does in the game of the scene of that name, from its row in the
// table of games; none for the selector.
std::vector<std::pair<std::string, std::string>> gameHelpLines(const std::string& sceneName);

}  // namespace app
