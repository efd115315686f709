#include "home/home_entry.h"

// Until the home scene exists the first scene is an empty one.
vx::ScenePtr createHomeFirstScene() { return vx::Scene::create(); }

vx::ScenePtr createGameScene(int, int, int) { return vx::Scene::create(); }
