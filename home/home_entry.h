// The home scene as the application's first scene, and a launcher for any game by its type
// index (0 construction, 1 tank, 2 car, 3 breaker, 4 shooter), as the home scene launches them.
#pragma once
#include "engine/director.h"

vx::ScenePtr createHomeFirstScene();
vx::ScenePtr createGameScene(int gameType, int level, int speed);
// Replaces the running selector by that game as if the player had launched it from there (the
// selector leaves with the game selected, which becomes the current game).
void launchGameFromHome(int gameType, int level, int speed);
