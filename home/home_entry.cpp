#include "home/home_entry.h"

#include "games/construction/brick_construction_game.h"
#include "games/tank/brick_tank_game.h"
#include "home/home_scene.h"

vx::ScenePtr createHomeFirstScene() { return brick::HomeScene::createScene(); }

// Each game through its own factory, as the home scene launches it.
vx::ScenePtr createGameScene(int gameType, int level, int /*speed*/) {
    switch (gameType) {
    case 0: return brick::BrickConstructionGame::createSceneWithLevel(level);
    case 1: return brick::BrickTankGame::createSceneWithLevel(level);
    case 2: return vx::Scene::create();  // car: still to come
    case 3: return vx::Scene::create();  // breaker (with the speed): still to come
    case 4: return vx::Scene::create();  // shooter: still to come
    default: return vx::Scene::create();
    }
}
