// The console's keys and game-pad controls: which button (or the back key) each one presses, as
// the player set them on the settings page over the defaults, and the program's own keys (its
// pages, full screen, the afterglow, the answers of "Quit?"), which stay as they are.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/sdl/input_bindings.h"
#include "frame/console_command.h"

namespace app {

// One console button's keys and pad buttons (SDL's names), the one given last first.
struct ButtonControls {
    brick::ConsoleButton button;
    std::vector<std::string> keys;
    std::vector<std::string> padButtons;
};
// Every console button and the back key, in the settings page's order.
using Controls = std::vector<ButtonControls>;

Controls defaultControls();
// The defaults with the player's own over them (save/player_settings.h).
Controls playerControls();
// Keeps what differs from the defaults (nothing: the defaults again).
void savePlayerControls(const Controls& controls);

// The program's keys and pad controls for these controls (the player's when not given).
vx::sdl::InputBindings consoleKeyBindings();
vx::sdl::InputBindings consoleKeyBindings(const Controls& controls);

// Gives a console button a key or pad button: it becomes the button's first, in place of the
// first it had. One that another button has is swapped (that button takes the one this had);
// one of the program's own is refused, and so is taking a button's only key. `message` says
// what happened, for the player.
struct Assignment {
    bool changed = false;
    std::string message;
};
Assignment assignInput(Controls& controls, brick::ConsoleButton button, const vx::sdl::HeardInput& input);

// How the settings and keys pages name a button ("S/P") and a key ("Enter").
std::string buttonCaption(brick::ConsoleButton button);
std::string keyCaption(const std::string& sdlName);

// The keys page: what to press (left) and what it does (right), one line each; the answers of
// "Quit?" last.
std::vector<std::pair<std::string, std::string>> keyHelpLines();
// Above them, in a game: a heading naming it, then what each of its buttons does there, from its
// row in the table of games; none for the selector.
std::vector<std::pair<std::string, std::string>> gameHelpLines(const std::string& sceneName);
// The keys of a console button as the table of games names it ("Up" is "Up or W"), as the
// player has them.
std::string keysOfButton(std::string_view button);

}  // namespace app
