// Input as commands. A key, a game-pad button, a line of a script or the page presses one of the
// program's commands by the number the program gave it, and so does a touch (or the mouse) on a
// button that stands for a command. The engine carries commands without knowing what they mean.
#pragma once
#include <functional>

namespace vx {

enum class CommandPhase {
    Press,    // the key went down
    Release,  // the key came up
    Cancel,   // the press ends without its release (the window lost the player, a pad went away)
};

struct Command {
    int id = 0;  // the program's number for what is pressed
    CommandPhase phase = CommandPhase::Press;
    // Which key, pad button or script target gave it: keys that give the same command each
    // hold their own press.
    int source = 0;
};

using CommandHandler = std::function<void(const Command&)>;

// The source of a touch's commands: kTouchSourceBase + the touch's id (the mouse is touch 0).
inline constexpr int kTouchSourceBase = 5000;

}  // namespace vx
