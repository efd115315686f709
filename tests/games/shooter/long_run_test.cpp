// Ten minutes of continuous fire with the gun sweeping the bottom, launched as the runner
// launches a game: the scene's size stays bounded through every wall step, hit and game over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "engine/random.h"
#include "games/shooter/brick_shooter_game.h"
#include "app/game_registry.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::BrickShooterGame;
using brick::ConsoleButton;

constexpr int kFrames = 36000;        // 10 minutes at 60 frames a second
constexpr int kSampleEvery = 3000;
constexpr int kSweepFrames = 48;      // 0.8 s each way: wall to wall
constexpr size_t kMostBricks = brick::kBoardCols * brick::kBoardRows;
constexpr size_t kMostBullets = 40;   // a bullet lives 0.3 s; one leaves every 0.045 s

// The nodes that are neither bricks (on the wall or spare), the gun nor bullets.
size_t frameNodes(const BrickShooterGame* game) {
    size_t pieces = game->getCellPool().size() + game->getBrickGun()->getGridList().size() + game->getBullets().size();
    for (int x = 0; x < brick::kBoardCols; ++x)
        for (int y = 0; y < brick::kBoardRows; ++y) pieces += game->getBrick(x, y) != nullptr;
    return game->getParent()->countNodes() - pieces;
}

TEST(ShooterLongRun, TenMinutesOfContinuousFireKeepTheSceneBounded) {
    testing_support::setUpHeadless();
    vx::seedRandom(1);
    testing_support::runScene(createGameScene(brick::kShooterGame, 0, 0));
    BrickShooterGame* game = game_test::runningGame<BrickShooterGame>();
    ASSERT_NE(game, nullptr);
    const size_t frame = frameNodes(game);
    const size_t bound = frame + kMostBricks + 4 + kMostBullets;

    int scenes = 1, samples = 0;
    size_t largest = 0;
    bool right = true;
    game_test::tap(game, ConsoleButton::Up);
    game_test::press(game, ConsoleButton::Right);
    for (int f = 1; f <= kFrames; ++f) {
        testing_support::stepFrames(1);
        BrickShooterGame* now = game_test::runningGame<BrickShooterGame>();
        ASSERT_NE(now, nullptr) << "frame " << f;
        if (now != game) {  // a game over: fire again in the fresh scene
            game = now;
            ++scenes;
            game_test::tap(game, ConsoleButton::Up);
            game_test::press(game, right ? ConsoleButton::Right : ConsoleButton::Left);
        }
        if (f % kSweepFrames == 0) {
            game_test::release(game, right ? ConsoleButton::Right : ConsoleButton::Left);
            right = !right;
            game_test::press(game, right ? ConsoleButton::Right : ConsoleButton::Left);
        }
        if (f % kSampleEvery == 0) {
            ++samples;
            const size_t nodes = vx::Director::getInstance()->getRunningScene()->countNodes();
            largest = std::max(largest, nodes);
            EXPECT_LE(nodes, bound) << "frame " << f;
            EXPECT_LE(game->getBullets().size(), kMostBullets) << "frame " << f;
            EXPECT_EQ(frameNodes(game), frame) << "frame " << f;
            EXPECT_TRUE(game->getIsAutoShooting()) << "frame " << f;
        }
    }
    EXPECT_EQ(samples, kFrames / kSampleEvery);
    RecordProperty("scenes", scenes);
    RecordProperty("largest", static_cast<int>(largest));
    testing_support::tearDownHeadless();
}

}  // namespace
