/*
 * Makes the scenes of the selector and the games, and supplies the host object through which they
 * ask for each other and for outside services. A game's type is its index in a table of factories,
 * so createGameScene() checks it before use; both launchGameFromHome() and the host's gameScene()
 * go through it. installConsoleHost() hands the host over, and calls through the console host
 * reach ProgramHost from then on.
 */
#include "app/game_registry.h"

#include <iterator>

#include "app/plugin_helper.h"
#include "engine/host/host_bridge.h"
#include "frame/console_host.h"
#include "games/breaker/brick_breaker_game.h"
#include "games/car/brick_car_game.h"
#include "games/construction/brick_construction_game.h"
#include "games/shooter/brick_shooter_game.h"
#include "games/tank/brick_tank_game.h"
#include "home/home_scene.h"

vx::ScenePtr createHomeFirstScene() { return brick::HomeScene::createScene(); }

namespace {

// Each game's factory, in the order of the table of games (save/game_table.h): the level it
// starts at and, for the breaker, its speed.
using GameFactory = vx::ScenePtr (*)(int level, int speed);
constexpr GameFactory kFactories[] = {
    [](int level, int) { return brick::BrickConstructionGame::createSceneWithLevel(level); },
    [](int level, int) { return brick::BrickTankGame::createSceneWithLevel(level); },
    [](int level, int) { return brick::BrickCarGame::createSceneWithLevel(level); },
    [](int level, int speed) { return brick::BrickBreakerGame::createSceneWithLevelAndSpeed(level, speed); },
    [](int level, int) { return brick::BrickShooterGame::createSceneWithLevel(level); },
};
// Guards the number of rows, not their order: two factories swapped would still compile and start
// the wrong game.
static_assert(std::size(kFactories) == brick::kGameCount, "every row of the table of games has its factory");

}  // namespace

vx::ScenePtr createGameScene(int gameType, int level, int speed) {
    // An unknown type gets an empty scene; without this test it would index outside the table.
    if (!brick::isGameType(gameType)) return vx::Scene::create();
    return kFactories[gameType](level, speed);
}

void launchGameFromHome(int gameType, int level, int speed) {
    auto* director = vx::Director::getInstance();
    // The selection is set before the replacement, while the selector still runs; with another
    // scene running, or none, the scene is just replaced.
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
    void quitAfterQuickSecondBack() override {
        // Ending at once is for hosts with a phone's back key; elsewhere the second press asks
        // first.
        if (vx::hostBridge().hasPhoneBackKey()) vx::Director::getInstance()->end();
        else askToQuit();
    }
    void openStorePage() override { PluginHelper::getInstance()->openStorePage(); }
    vx::ScenePtr homeScene(int selectedGame) override { return brick::HomeScene::createWithActiveGame(selectedGame); }
    vx::ScenePtr gameScene(int game, int level, int speed) override { return createGameScene(game, level, speed); }
};

}  // namespace

void installConsoleHost() { brick::setConsoleHost(std::make_unique<ProgramHost>()); }

}  // namespace app
