// Every level can be completed: a bot plays each of the ten levels at speed 0 through the
// buttons, one tap per frame at most, until the next level's scene comes. It catches the ball
// with the paddle and, while the ball rests on the paddle, carries it to the column from which
// its next flight destroys the most bricks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "games/breaker/brick_breaker_game.h"
#include "engine/random.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::BrickBreakerGame;
using brick::ConsoleButton;
using brick::kBoardCols;
using brick::kBreakerBallRow;

struct BallState {
    int x, y, vx, vy;
};

struct Flight {
    int bricks = 0;    // destroyed on the way
    int landing = -1;  // the column where the ball next arrives in the paddle's row
};

// The ball's flight under the game's rules, on a copy of the bricks, until it comes back to the
// paddle's row.
class FlightPlanner {
public:
    explicit FlightPlanner(brick::BreakerBrickMatrix bricks) : bricks_(std::move(bricks)) {}

    Flight fly(BallState b) {
        Flight flight;
        for (int steps = 0; steps < 1000; ++steps) {
            step(b);
            if (b.y >= kBreakerBallRow) {
                flight.landing = b.x;
                return flight;
            }
            flight.bricks += hit(b);
        }
        return flight;
    }

private:
    static void step(BallState& b) {
        const int x0 = b.x, y0 = b.y;
        b.x += b.vx;
        b.y += b.vy;
        if (b.x < 0 || b.x >= kBoardCols) {
            b.vx = -b.vx;
            b.x = x0 + b.vx;
            if (b.y < 0) {
                b.vy = -b.vy;
                b.y = y0 + b.vy;
            }
        } else if (b.y < 0) {
            b.vy = -b.vy;
            b.y = y0 + b.vy;
        }
    }

    bool has(int x, int y) const { return brick::isInsideBoard(x, y) && bricks_[x][y] == 1; }

    int hit(BallState& b) {
        const int x = b.x, y = b.y;
        if (has(x, y)) {
            bricks_[x][y] = 0;
            b.vx = -b.vx;
            b.vy = -b.vy;
            return 1;
        }
        const int pairs[4][4] = {{x - 1, y, x, y - 1}, {x - 1, y, x, y + 1}, {x, y - 1, x + 1, y}, {x, y + 1, x + 1, y}};
        for (const auto& p : pairs) {
            if (!has(p[0], p[1]) || !has(p[2], p[3])) continue;
            bricks_[p[0]][p[1]] = 0;
            bricks_[p[2]][p[3]] = 0;
            b.vx = -b.vx;
            b.vy = -b.vy;
            return 2;
        }
        return 0;
    }

    brick::BreakerBrickMatrix bricks_;
};

class Bot {
public:
    explicit Bot(BrickBreakerGame* game) : game_(game) {}

    // One look at the board and at most one tap, between two frames.
    void act() {
        const brick::Ball* ball = game_->getBall();
        const BallState b{ball->getX(), ball->getY(), ball->getVX(), ball->getVY()};
        if (game_->isBallHitPaddle() && b.vy < 0) {
            if (!planned_) {
                target_ = bestColumn(b);
                planned_ = true;
            }
            // A tap slides the resting ball one column along with the paddle.
            if (b.x != target_) game_test::tap(game_, b.x < target_ ? ConsoleButton::Right : ConsoleButton::Left);
            return;
        }
        planned_ = false;
        if (b.y >= kBreakerBallRow) return;
        const int landing = FlightPlanner(game_->getBrickMatrix()).fly(b).landing;
        if (landing < 0) return;
        const int wantLeft = std::clamp(landing - 1, 0, kBoardCols - 4);
        if (paddleLeft() != wantLeft)
            game_test::tap(game_, paddleLeft() < wantLeft ? ConsoleButton::Right : ConsoleButton::Left);
    }

private:
    int paddleLeft() const { return game_->getPaddle()->leftColumn(); }

    // The column whose flight destroys the most bricks; the nearest one among equals.
    int bestColumn(const BallState& b) const {
        int best = b.x, bestBricks = -1;
        for (int x = 0; x < kBoardCols; ++x) {
            const int bricks = FlightPlanner(game_->getBrickMatrix()).fly({x, b.y, b.vx, b.vy}).bricks;
            if (bricks > bestBricks || (bricks == bestBricks && std::abs(x - b.x) < std::abs(best - b.x))) {
                best = x;
                bestBricks = bricks;
            }
        }
        return best;
    }

    BrickBreakerGame* game_;
    bool planned_ = false;
    int target_ = 0;
};

class BreakerBotTest : public testing_support::HeadlessTest, public testing::WithParamInterface<int> {};

TEST_P(BreakerBotTest, BotClearsTheLevel) {
    const int level = GetParam();
    vx::seedRand31(static_cast<unsigned>(100 + level));
    testing_support::runScene(BrickBreakerGame::createSceneWithLevelAndSpeed(level, 0));
    const vx::ScenePtr scene = vx::Director::getInstance()->getRunningScenePtr();
    BrickBreakerGame* game = game_test::runningGame<BrickBreakerGame>();
    ASSERT_NE(game, nullptr);
    ASSERT_GT(game->bricksLeft(), 0);

    Bot bot(game);
    int frames = 0;
    const int kFrameLimit = 200000;
    while (vx::Director::getInstance()->getRunningScenePtr() == scene && frames < kFrameLimit) {
        bot.act();
        testing_support::stepFrames(1);
        ++frames;
        ASSERT_EQ(game->getLives(), 4) << "the bot lost a ball at frame " << frames;
    }
    ASSERT_LT(frames, kFrameLimit) << game->bricksLeft() << " bricks left";
    RecordProperty("frames", frames);
    BrickBreakerGame* next = game_test::runningGame<BrickBreakerGame>();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getLevel(), (level + 1) % 10);
    EXPECT_EQ(next->getSpeed(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, BreakerBotTest, testing::Range(0, 10));

}  // namespace
