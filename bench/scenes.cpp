#include "bench/scenes.h"

#include <cstdlib>

#include "engine/events.h"
#include "frame/console_view.h"
#include "games/breaker/brick_breaker_game.h"
#include "games/car/brick_car_game.h"
#include "games/construction/brick_construction_game.h"
#include "games/shooter/brick_shooter_game.h"
#include "games/tank/brick_tank_game.h"
#include "app/game_registry.h"
#include "home/home_scene.h"

namespace bench {

namespace {

template <class Game>
Game* runningGame() {
    auto* scene = vx::Director::getInstance()->getRunningScene();
    return scene ? scene->getChildByName<Game>(brick::kGameLayerName) : nullptr;
}

// The selector with game 0 shown after the preload of the 76 images has completed: the letter
// animation (a frame every 0.15 s) and the demo animation (every 0.5 s) both run. A window is
// one demo frame period, so it holds both kinds of frame change.
Scenario homeSelector() {
    Scenario s{"home_selector", {}};
    s.window.frames = 30;
    s.window.prepare = [] {
        if (runningSceneName() == "home") return;
        runScene(brick::HomeScene::createWithActiveGame(0));
        stepFrames(60);  // the preload chains
    };
    return s;
}

// The switch-on intro of the home scene: the board fills row by row and empties again, while
// the preload's completions arrive. A window is the whole intro from the scene's creation.
Scenario homeIntro() {
    Scenario s{"home_intro", {}};
    s.window.frames = 150;
    s.window.prepare = [] { runScene(createHomeFirstScene()); };
    return s;
}

// Construction at level 9 with a stack of 17 rows, each open in column 0, and an upright bar
// falling into that column: its landing completes four rows at once, whose 40 cells blink out
// while the 13 rows above wait, then drop. A window runs from just before the landing until the
// next piece falls.
Scenario constructionClear() {
    Scenario s{"construction_clear", {}};
    s.window.frames = 30;
    s.window.prepare = [] {
        runScene(brick::BrickConstructionGame::createSceneWithLevel(9));
        auto* game = runningGame<brick::BrickConstructionGame>();
        if (!game) return;
        for (int y = 3; y < brick::kBoardRows; ++y)
            for (int x = 1; x < brick::kBoardCols; ++x) game->addSettledGrid(x, y);
        game->stopActionByTag(brick::kFallStepTag);
        if (brick::Brick* old = game->getCurrentBrick())
            for (brick::Grid* g : old->getGridList()) g->getSprite()->removeFromParent();
        auto bar = brick::Brick::initWithTypeAndState(1, 1);  // upright bar
        bar->move(brick::LEFT, game->getGameMap());
        for (int i = 0; i < 16; ++i) bar->move(brick::DOWN, game->getGameMap());
        bar->draw(game);
        game->setCurrentBrick(std::move(bar));
        // The next fall step (three frames away at level 9) lands it.
        game->startBrickFall();
    };
    return s;
}

// Tank battle at level 9: six computer tanks roam and shoot while the player fires as fast as
// the cool-down allows. A new battle starts when the game is over.
Scenario tankBattle() {
    Scenario s{"tank_level9", {}};
    s.window.frames = 60;
    s.window.prepare = [] {
        auto* game = runningGame<brick::BrickTankGame>();
        if (game && game->getState() == brick::GAME_PLAYING) return;
        runScene(brick::BrickTankGame::createSceneWithLevel(9));
        stepFrames(30);
    };
    s.window.between = [](int f) {
        if (f % 8 == 0) pressButton("action");
        if (f % 8 == 1) releaseButton("action");
    };
    s.window.pieces = [] {
        auto* game = runningGame<brick::BrickTankGame>();
        return game ? game->getAITanks().size() + game->getAIBullets().size() + game->getPlayerBullets().size() : 0;
    };
    return s;
}

// Car race at level 9 (a road step every 0.03 s): enemy cars come down both lanes while the
// rails scroll; the player changes lanes now and then. A new race starts when one is over.
Scenario carRace() {
    Scenario s{"car_level9", {}};
    s.window.frames = 60;
    s.window.prepare = [] {
        auto* game = runningGame<brick::BrickCarGame>();
        if (game && game->getState() == brick::GAME_PLAYING) return;
        runScene(brick::BrickCarGame::createSceneWithLevel(9));
        stepFrames(30);
    };
    s.window.between = [](int f) {
        const char* lane = (f / 20) % 2 ? "right" : "left";
        if (f % 20 == 0) pressButton(lane);
        if (f % 20 == 1) releaseButton(lane);
    };
    s.window.pieces = [] {
        auto* game = runningGame<brick::BrickCarGame>();
        return game ? game->getLeftEnemies().size() + game->getRightEnemies().size() : 0;
    };
    return s;
}

// Breaker on the level with the most bricks at the fastest ball: the paddle follows the ball
// so that it stays in play among the bricks. A new game starts when one is over.
Scenario breakerBall() {
    Scenario s{"breaker_full_level", {}};
    s.window.frames = 60;
    s.window.prepare = [] {
        static int fullest = -1;
        if (fullest < 0) {
            int most = -1;
            for (int level = 0; level < 10; ++level) {
                runScene(brick::BrickBreakerGame::createSceneWithLevelAndSpeed(level, 9));
                auto* game = runningGame<brick::BrickBreakerGame>();
                if (game && game->bricksLeft() > most) { most = game->bricksLeft(); fullest = level; }
            }
        }
        auto* game = runningGame<brick::BrickBreakerGame>();
        if (game && game->getState() == brick::GAME_PLAYING && game->getLevel() == fullest) return;
        runScene(brick::BrickBreakerGame::createSceneWithLevelAndSpeed(fullest, 9));
        stepFrames(30);
    };
    s.window.between = [](int) {
        auto* game = runningGame<brick::BrickBreakerGame>();
        if (!game || !game->getBall() || !game->getPaddle()) return;
        auto cells = game->getPaddle()->getGridList();
        if (cells.empty()) return;
        int middle = (cells.front()->getX() + cells.back()->getX()) / 2;
        int ball = game->getBall()->getX();
        if (ball < middle) game->moveBrick(game->getPaddle(), brick::LEFT);
        else if (ball > middle + 1) game->moveBrick(game->getPaddle(), brick::RIGHT);
    };
    s.window.pieces = [] {
        auto* game = runningGame<brick::BrickBreakerGame>();
        return game ? static_cast<size_t>(game->bricksLeft()) : 0;
    };
    return s;
}

// Shooter at level 9 with the wall filled up to row 11 and the action button held (a shot every
// 0.045 s) while the gun sweeps the board. A new game starts when one is over.
Scenario shooterFire() {
    Scenario s{"shooter_full_wall", {}};
    s.window.frames = 60;
    s.window.prepare = [] {
        // The game that follows a game over has neither the full wall nor the held button.
        static std::weak_ptr<vx::Scene> prepared;
        auto* game = runningGame<brick::BrickShooterGame>();
        if (game && game->getState() == brick::GAME_PLAYING &&
            prepared.lock() == vx::Director::getInstance()->getRunningScenePtr())
            return;
        runScene(brick::BrickShooterGame::createSceneWithLevel(9));
        prepared = vx::Director::getInstance()->getRunningScenePtr();
        game = runningGame<brick::BrickShooterGame>();
        if (!game) return;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < brick::kBoardCols; ++x) game->addBrick(x, y);
        pressButton("action");  // held until the scene goes
    };
    s.window.between = [](int f) {
        auto* game = runningGame<brick::BrickShooterGame>();
        if (!game || f % 6) return;
        game->moveBrick(game->getBrickGun(), (f / 30) % 2 ? brick::RIGHT : brick::LEFT);
    };
    s.window.pieces = [] {
        auto* game = runningGame<brick::BrickShooterGame>();
        if (!game) return size_t{0};
        size_t bricks = 0;
        for (int x = 0; x < brick::kBoardCols; ++x)
            for (int y = 0; y < brick::kBoardRows; ++y) bricks += game->getBrick(x, y) ? 1 : 0;
        return bricks + game->getBullets().size();
    };
    return s;
}

}  // namespace

std::string runningSceneName() {
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    return view ? view->consoleSceneName() : "";
}

std::vector<Scenario> busiestScenarios() {
    return {homeSelector(), homeIntro(), constructionClear(), tankBattle(), carRace(), breakerBall(), shooterFire()};
}

}  // namespace bench
