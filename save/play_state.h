// What a run of the program starts from in the store (the current game, the sound switch, the
// shared best score and each game's record), as lines of text that a recording of play carries,
// so that its replay starts from the same saves without touching the player's own.
#pragma once
#include <string>
#include <vector>

namespace brick {

// One line each: "current-game 2", "sound off", "best 1200", "record 3 {...}" (a record only
// when one is stored).
std::vector<std::string> savedPlayState();
// Writes the lines back into the device store; false and *error (naming the line) for a line
// this program does not know.
bool restorePlayState(const std::vector<std::string>& lines, std::string* error);

}  // namespace brick
