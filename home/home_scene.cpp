#include "home/home_scene.h"

namespace brick {

vx::ScenePtr HomeScene::createWithActiveGame(int) { return vx::Scene::create(); }

}  // namespace brick
