// The console's keys and game-pad controls: which button (or the back key) each one presses.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sdl/input_bindings.h"

namespace app {

vx::sdl::InputBindings consoleKeyBindings();
// The keys page: what to press (left) and what it does (right), one line each; the answers of
// "Quit?" last.
std::vector<std::pair<std::string, std::string>> keyHelpLines();
// Above them, in a game: a heading naming it, then what each of its buttons does there, from its
// row in the table of games; none for the selector.
std::vector<std::pair<std::string, std::string>> gameHelpLines(const std::string& sceneName);
// The keys of a console button as the table of games names it ("Up" is "Up or W").
std::string keysOfButton(std::string_view button);

}  // namespace app
