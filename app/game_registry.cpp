#include "app/game_registry.h"

#include "app/plugin_helper.h"
#include "frame/console_host.h"
#include "games/breaker/brick_breaker_game.h"
#include "games/car/brick_car_game.h"
#include "games/construction/brick_construction_game.h"
#include "games/shooter/brick_shooter_game.h"
#include "games/tank/brick_tank_game.h"
#include "home/home_scene.h"

vx::ScenePtr createHomeFirstScene() { return brick::HomeScene::createScene(); }

// Each game through its own factory, as the home scene launches it.
vx::ScenePtr createGameScene(int gameType, int level, int speed) {
    switch (gameType) {
    case 0: return brick::BrickConstructionGame::createSceneWithLevel(level);
    case 1: return brick::BrickTankGame::createSceneWithLevel(level);
    case 2: return brick::BrickCarGame::createSceneWithLevel(level);
    case 3: return brick::BrickBreakerGame::createSceneWithLevelAndSpeed(level, speed);
    case 4: return brick::BrickShooterGame::createSceneWithLevel(level);
    default: return vx::Scene::create();
    }
}

void launchGameFromHome(int gameType, int level, int speed) {
    auto* director = vx::Director::getInstance();
    if (vx::Scene* running = director->getRunningScene())
        if (auto* home = running->getChildByName<brick::HomeScene>(brick::kHomeLayerName)) home->setLetterIdx(gameType);
    director->replaceScene(createGameScene(gameType, level, speed));
}

namespace app {

namespace {

class ProgramHost : public brick::ConsoleHost {
public:
    void logEvent(const std::string& name) override { PluginHelper::getInstance()->logFireBaseEvent(name); }
    void showAdvertisement() override { PluginHelper::getInstance()->showFbCompleteAd(); }
    void askToQuit() override { PluginHelper::getInstance()->showConfirmDialog(); }
    void openStorePage() override { PluginHelper::getInstance()->openStorePage(); }
    vx::ScenePtr homeScene(int selectedGame) override { return brick::HomeScene::createWithActiveGame(selectedGame); }
    vx::ScenePtr gameScene(int game, int level, int speed) override { return createGameScene(game, level, speed); }
};

}  // namespace

void installConsoleHost() { brick::setConsoleHost(std::make_unique<ProgramHost>()); }

}  // namespace app
