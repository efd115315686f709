// Which keys and game-pad controls give which of the program's commands. The program fills it
// in (the engine knows no game); names are SDL's, so this header shows no SDL type.
#pragma once
#include <string>
#include <vector>

namespace vx::sdl {

struct InputBindings {
    struct Key {
        std::string name;  // SDL's name of the key: "Left", "A", "Space", "Return", "Keypad Enter", "F11"
        int command;
    };
    struct PadButton {
        std::string name;  // SDL's name of the pad button: "dpleft", "a", "start", "back"
        int command;
    };
    std::vector<Key> keys;
    std::vector<PadButton> padButtons;
    // The left stick's directions as commands (-1: the stick does nothing that way).
    int stickLeft = -1, stickRight = -1, stickUp = -1, stickDown = -1;
    // Keys that switch full screen, and the LCD's afterglow (the window's own, no command).
    std::vector<std::string> fullscreenKeys;
    std::vector<std::string> afterglowKeys;
};

// A key or pad button pressed while the program listens for one, by SDL's name ("J", "Space",
// "dpleft", "x").
struct HeardInput {
    bool padButton = false;
    std::string name;
};

}  // namespace vx::sdl
