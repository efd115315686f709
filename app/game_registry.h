// The program's scenes: the selector as the first scene, each game by its type (its row in the
// table of games, save/game_table.h) as the selector starts it, and the console host through
// which the selector and the games reach each other and the host activity.
#pragma once
#include "engine/director.h"

vx::ScenePtr createHomeFirstScene();
vx::ScenePtr createGameScene(int gameType, int level, int speed);
// Replaces the running selector by that game as if the player had launched it from there (the
// selector leaves with the game selected, which becomes the current game).
void launchGameFromHome(int gameType, int level, int speed);

namespace app {

// Makes the console host the program's: host calls through PluginHelper, the store page of the
// settings, and the scenes above.
void installConsoleHost();

}  // namespace app
