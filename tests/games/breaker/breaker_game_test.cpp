// The breaker's rules on the headless engine: creation with a level and a speed, the level
// maps, hits and points, the paddle and the ball it carries, the buttons, lost balls, level
// completion with its advertisement pacing, game over, and the kept best score.
#include "games/breaker/brick_breaker_game.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/headless_audio.h"
#include "engine/store/key_value_store.h"
#include "app/game_registry.h"
#include "home/home_scene.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::Ball;
using brick::BrickBreakerGame;
using brick::ConsoleButton;
using game_test::press;
using game_test::release;
using game_test::tap;
using testing_support::stepFrames;
using Cells = std::vector<std::pair<int, int>>;

// The breaker's record as the store hands it back.
struct BreakerRecord : brick::SaveableGame {
    // Set by syncGameDataWithSpeed alone, so a record made of zeros can be told from one that was
    // never filled in.
    bool loaded = false;
    int score = 0, hScore = 0, level = 0, speed = 0;
    double getScore() const override { return score; }
    double getHScore() const override { return hScore; }
    int getLevel() const override { return level; }
    int getSpeed() const override { return speed; }
    bool getIsSound() const override { return true; }
    // The form without a speed goes through the one with it and counts as speed 0, so both set
    // loaded and overwrite every stored number.
    void syncGameData(int s, int h, int l) override { syncGameDataWithSpeed(s, h, l, 0); }
    void syncGameDataWithSpeed(int s, int h, int l, int sp) override {
        loaded = true;
        score = s;
        hScore = h;
        level = l;
        speed = sp;
    }
};

// The record is a stand-alone SaveableGame, so a test reads what was stored without touching the
// running game. When the load fills nothing in, loaded stays false and the numbers stay 0.
BreakerRecord readBreakerRecord() {
    BreakerRecord r;
    brick::UserDataController::getInstance()->loadBrickBreakerGame(&r);
    return r;
}

// Call it before the launch that should see the values. The order of the arguments is score, best
// score, level, speed, all plain ints, so a swapped pair still compiles.
void writeBreakerRecord(int score, int hScore, int level, int speed) {
    BreakerRecord r;
    r.score = score;
    r.hScore = hScore;
    r.level = level;
    r.speed = speed;
    brick::UserDataController::getInstance()->saveBrickBreakerGame(&r);
}

// Builds the matrix column first, m[x][y], with 1 for a brick and 0 for an empty cell. The cells
// are not range-checked and must lie on the board; a cell named twice is still one brick.
brick::BreakerBrickMatrix matrixOf(const Cells& cells) {
    brick::BreakerBrickMatrix m(brick::kBoardCols, std::vector<int>(brick::kBoardRows, 0));
    for (auto [x, y] : cells) m[x][y] = 1;
    return m;
}

// Goes column by column and down each column, so equal layouts give equal vectors and can be
// compared directly. The result is a copy, which lets callers destroy bricks while they walk
// through it.
Cells bricksOf(const BrickBreakerGame* game) {
    Cells out;
    const auto& m = game->getBrickMatrix();
    for (int x = 0; x < brick::kBoardCols; ++x)
        for (int y = 0; y < brick::kBoardRows; ++y)
            if (m[x][y] == 1) out.emplace_back(x, y);
    return out;
}

// Counts exact matches of the whole string; a name that merely contains v does not count.
int countOf(const std::vector<std::string>& values, const std::string& v) {
    return static_cast<int>(std::count(values.begin(), values.end(), v));
}

// Frames until the ball first leaves its cell, at most limit (-1 when it stays).
int framesUntilBallSteps(const Ball* ball, int limit) {
    // The starting cell is noted before any frame runs, and the ball is looked at after each one.
    // On return exactly f frames have passed, so two calls in a row measure two steps in a row.
    const int x = ball->getX(), y = ball->getY();
    for (int f = 1; f <= limit; ++f) {
        stepFrames(1);
        if (ball->getX() != x || ball->getY() != y) return f;
    }
    // All of the limit's frames have been run by now, so a caller that expects -1 has also moved
    // the clock on by that much.
    return -1;
}

// Whole frames a wait of t seconds takes: it ends on the first frame at which it has run out.
int framesFor(float seconds) { return static_cast<int>(std::ceil(seconds * 60.0f - 1e-3f)); }

// Launches games and drives them by hand. Tests either let frames run the ball's own timer or hold
// the ball and step it with move(), which makes each hit exact. The raw game pointers handed out
// stay valid through the scenes kept in held_.
class BreakerTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The advertisement pacing depends on this stored count, so each test begins at 0.
        brick::UserDataController::getInstance()->setLevelCount(0);
        // A fixed seed makes the engine's random numbers repeat from run to run.
        vx::seedRand31(7);
    }
    void TearDown() override {
        // The fixture lets go of its scenes before the base class tears down, so its references do
        // not outlast that step.
        held_.clear();
        HeadlessTest::TearDown();
    }

    // The returned pointer does not own the game. It stays usable after a later launch, because
    // current() has put the scene into held_.
    BrickBreakerGame* launch(int level, int speed) {
        testing_support::runScene(BrickBreakerGame::createSceneWithLevelAndSpeed(level, speed));
        return current();
    }

    // The running game. Its scene is kept alive, so that a game replaced by a direct call can
    // still be read.
    BrickBreakerGame* current() {
        // Asking twice for the same scene stores it twice, which does no harm: it is one more
        // reference to the same object.
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        return game_test::runningGame<BrickBreakerGame>();
    }

    // The ball, stopped, at (x, y) stepping (vx, vy): the test steps it with move().
    static Ball* holdBall(BrickBreakerGame* game, int x, int y, int vx, int vy) {
        // The pause comes first so that frames run later do not step the ball on their own timer.
        // A serve, startMove() or a resume can set it going again.
        Ball* ball = game->getBall();
        ball->pause();
        ball->updatePositionAndVel(x, y, vx, vy);
        return ball;
    }

    // Loses the ball now: it steps from row 18 into row 19, and the serve delay runs out.
    static void loseBall(BrickBreakerGame* game) {
        // From (8, 18) the step (1, 1) ends at (9, 19), still inside the ten columns, so no wall
        // turns the ball back. With a serve delay of 0.12 s, 7.2 frames round up to 8, and one
        // more is run after it.
        holdBall(game, 8, 18, 1, 1)->move(false);
        stepFrames(framesFor(brick::kBreakerServeDelay) + 1);
    }

    // Clears every brick but one by hand, then the ball destroys the last; the board wipe runs.
    BrickBreakerGame* completeLevel(BrickBreakerGame* game) {
        // Works on a copy of the bricks, taken before the first one goes. The first entry is the
        // one left for the ball.
        Cells bricks = bricksOf(game);
        EXPECT_FALSE(bricks.empty());
        // Starts at 1 to spare bricks[0]. With one brick standing the level is not complete, so
        // completion is triggered by the ball's own hit below.
        for (size_t i = 1; i < bricks.size(); ++i) game->onGridGetHit(bricks[i].first, bricks[i].second);
        auto [x, y] = bricks[0];
        // The ball starts one column to the left of the last brick, or to the right when the brick
        // is in column 0, so the start is on the board. A brick at (3, 4) is hit from (2, 5) with
        // step (1, -1); one at (0, 4) from (1, 5) with step (-1, -1).
        const int fromX = x > 0 ? x - 1 : x + 1;
        holdBall(game, fromX, y + 1, x - fromX, -1)->move(false);
        EXPECT_EQ(game->bricksLeft(), 0);
        // Each wait of the quick intro is shorter than a frame and is rounded up to one, so its 39
        // waits take 39 frames. Running 60 leaves room for the next scene to come before current()
        // looks for it.
        stepFrames(60);  // the quick intro takes 0.585 s
        return current();
    }

    // Counts the life markers that are children of the game, each match adding 1. This is what the
    // player sees, checked apart from the number getLives() returns.
    static int livesShown(BrickBreakerGame* game) {
        int n = 0;
        for (const auto& child : game->getChildren()) n += child->getTag() == brick::kLivesTag;
        return n;
    }

    // The paddle is four columns wide, so this runs from 0 to 6 on the ten-column board.
    static int paddleLeft(BrickBreakerGame* game) { return game->getPaddle()->leftColumn(); }

    // Owns a reference to each scene that current() has seen. Clearing it early, as the last test
    // does, ends the validity of game pointers whose scene has been replaced.
    std::vector<vx::ScenePtr> held_;
};

// Nothing is pressed and no frame is stepped between the launch and the checks, so all of this has
// to be in place when the scene starts to run.
TEST_F(BreakerTest, CreationWritesLevelAndSpeedAndStartsAtOnce) {
    BrickBreakerGame* game = launch(5, 7);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(game->consoleSceneName(), "breaker");
    BreakerRecord record = readBreakerRecord();
    ASSERT_TRUE(record.loaded);
    EXPECT_EQ(record.level, 5);
    EXPECT_EQ(record.speed, 7);
    EXPECT_EQ(record.score, 0);
    // The same 3 selects the breaker in createGameScene and is the letter index the home scene
    // shows on the way back. The default of -1 makes a missing key fail the check.
    EXPECT_EQ(vx::deviceStore().getInt("CURRENT_GAME", -1), 3);

    EXPECT_EQ(game->getScoreCaption()->getString(), "Score");
    EXPECT_EQ(game->getHiScoreCaption()->getString(), "Hi-Score");
    EXPECT_EQ(game->getLevelCaption()->getString(), "Level");
    EXPECT_EQ(game->getSpeedCaption()->getString(), "Speed");
    EXPECT_TRUE(game->getSpeedLabel()->isVisible());
    EXPECT_EQ(game->getScoreLabel()->getString(), "0");
    EXPECT_EQ(game->getLevelLabel()->getString(), "5");
    EXPECT_EQ(game->getSpeedLabel()->getString(), "7");
    EXPECT_EQ(game->getChildByName("layer_Vexmo"), nullptr);

    // The paddle on its cells, the ball served above its second cell, going up.
    EXPECT_EQ(paddleLeft(game), 3);
    const Ball* ball = game->getBall();
    EXPECT_EQ(ball->getX(), 4);
    EXPECT_EQ(ball->getY(), 18);
    EXPECT_EQ(ball->getVY(), -1);
    // The ball may be served to either side, so the sign is left open and the size of the step is
    // checked.
    EXPECT_EQ(std::abs(ball->getVX()), 1);
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), brick::BALL_STEP_DELAY[7]);
    EXPECT_EQ(livesShown(game), 4);
    EXPECT_EQ(countOf(testing_support::takeEventValues("effect"), "start_game.mp3"), 1);
}

// Takes the launcher's route instead of the fixture's launch(): game 3, level 4, speed 7. The step
// delay is checked as well, so the speed must reach the ball and not just the game's own field.
TEST_F(BreakerTest, LauncherStartsTheBreakerWithTheChosenLevelAndSpeed) {
    testing_support::runScene(createGameScene(3, 4, 7));
    BrickBreakerGame* game = current();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getLevel(), 4);
    EXPECT_EQ(game->getSpeed(), 7);
    EXPECT_FLOAT_EQ(game->getBall()->getMoveDelay(), brick::BALL_STEP_DELAY[7]);
}

TEST_F(BreakerTest, StepDelayFallsInEqualStepsAndTheBallTakesItAtOnce) {
    for (int speed = 0; speed < 10; ++speed) {
        SCOPED_TRACE(speed);
        // The delay falls from 0.25 s at speed 0 to 0.05 s at speed 9, by 0.2 / 9, about 0.0222 s,
        // a step. The tolerance lets the table hold rounded values.
        EXPECT_NEAR(brick::BALL_STEP_DELAY[speed], 0.25 - speed * 0.2 / 9, 2e-4);
        if (speed > 0) {
            EXPECT_LT(brick::BALL_STEP_DELAY[speed], brick::BALL_STEP_DELAY[speed - 1]);
        }
        BrickBreakerGame* game = launch(0, speed);
        // Measured from the launch, so the first step already has to wait the chosen delay: 0.25 s
        // is 15 frames. The limit of 100 is well above the slowest speed.
        EXPECT_EQ(framesUntilBallSteps(game->getBall(), 100), framesFor(brick::BALL_STEP_DELAY[speed]));
    }
}

// Checks three things for each level: the tiles drawn and the brick matrix agree on every cell,
// each tile lies on its board cell, and no two levels share a layout.
TEST_F(BreakerTest, EveryLevelMapLoadsItsOwnBricksOverTheBoardCells) {
    std::set<Cells> layouts;
    for (int level = 0; level < 10; ++level) {
        SCOPED_TRACE(level);
        BrickBreakerGame* game = launch(level, 0);
        vx::TMXLayer* layer = game->getLevelLayer();
        ASSERT_NE(layer, nullptr);
        Cells bricks = bricksOf(game);
        EXPECT_FALSE(bricks.empty());
        for (int x = 0; x < brick::kBoardCols; ++x) {
            for (int y = 0; y < brick::kBoardRows; ++y) {
                vx::Sprite* tile = layer->getTileAt(x, y);
                EXPECT_EQ(tile != nullptr, game->getBrickMatrix()[x][y] == 1) << x << "," << y;
                // Row 18 is where the ball rests and is served, and row 19 is where it is lost, so
                // bricks there would get in the way of both.
                if (y >= 18) {
                    EXPECT_EQ(tile, nullptr) << "no brick in the paddle's rows";
                }
                if (!tile) continue;
                // The tile's position belongs to the level layer and the cell's to the game. Both
                // are turned into world coordinates first, since the raw numbers are not
                // comparable.
                const vx::Vec2 onScreen = layer->convertToWorldSpace(tile->getPosition());
                const vx::Vec2 cell = game->convertToWorldSpace(game->getBoardMapData()->getPositionFromGrid(x, y));
                EXPECT_NEAR(onScreen.x, cell.x, 0.01) << x << "," << y;
                EXPECT_NEAR(onScreen.y, cell.y, 0.01) << x << "," << y;
            }
        }
        layouts.insert(bricks);
    }
    // The set merges equal layouts, so fewer than ten entries would mean that two levels load the
    // same bricks.
    EXPECT_EQ(layouts.size(), 10u);
}

struct HitCase {
    const char* name;
    int level;
    Cells bricks;          // besides a spare one far away
    Cells destroyed;
    // The score for the whole step, not for one brick. In these cases a brick brings 10 plus the
    // level, so two bricks at level 9 give 2 * 19 = 38.
    int points;
};

// A brick in the ball's own cell is taken first. Otherwise two neighbours that meet at a corner go
// together, and the pairs are tried in a fixed order: left and upper, left and lower, upper and
// right, lower and right. The first complete pair wins, so one step destroys at most two bricks.
// Opposite or diagonal neighbours do not count as a pair.
TEST_F(BreakerTest, HitsDestroyBricksScoreAndSendTheBallBack) {
    // The ball steps up-right from (3, 5) into (4, 4).
    const Cells spare{{9, 0}};
    const std::vector<HitCase> cases{
        {"single brick, level 0", 0, {{4, 4}}, {{4, 4}}, 10},
        {"single brick, level 9", 9, {{4, 4}}, {{4, 4}}, 19},
        {"left and lower neighbours, level 0", 0, {{3, 4}, {4, 5}}, {{3, 4}, {4, 5}}, 20},
        {"left and lower neighbours, level 9", 9, {{3, 4}, {4, 5}}, {{3, 4}, {4, 5}}, 38},
        {"left and upper neighbours", 0, {{3, 4}, {4, 3}}, {{3, 4}, {4, 3}}, 20},
        {"upper and right neighbours", 0, {{4, 3}, {5, 4}}, {{4, 3}, {5, 4}}, 20},
        {"lower and right neighbours", 0, {{4, 5}, {5, 4}}, {{4, 5}, {5, 4}}, 20},
        {"all four: left and upper come first", 0, {{3, 4}, {4, 3}, {4, 5}, {5, 4}}, {{3, 4}, {4, 3}}, 20},
        {"left and lower before upper and right", 0, {{3, 4}, {4, 5}, {5, 4}}, {{3, 4}, {4, 5}}, 20},
        {"left and right only", 0, {{3, 4}, {5, 4}}, {}, 0},
        {"upper and lower only", 0, {{4, 3}, {4, 5}}, {}, 0},
        {"diagonal neighbours only", 0, {{3, 3}, {5, 5}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrickBreakerGame* game = launch(c.level, 0);
        Cells all = c.bricks;
        // The spare brick at (9, 0) is out of reach of both steps. It keeps the matrix from
        // running empty, which would complete the level in the middle of a case.
        all.insert(all.end(), spare.begin(), spare.end());
        game->setBrickMatrix(matrixOf(all));
        // Throws away the sounds of the launch, so the count below covers this one step.
        testing_support::takeEvents();
        Ball* ball = holdBall(game, 3, 5, 1, -1);
        ball->move(false);

        using CellSet = std::set<std::pair<int, int>>;
        // Sets make the comparison independent of the order in which the case lists its cells.
        CellSet left(all.begin(), all.end());
        for (auto cell : c.destroyed) left.erase(cell);
        const Cells remaining = bricksOf(game);
        EXPECT_EQ(CellSet(remaining.begin(), remaining.end()), left);
        EXPECT_EQ(game->getScore(), c.points);
        EXPECT_EQ(game->getScoreLabel()->getString(), std::to_string(c.points));
        // Relies on the best score starting at 0 in each case: a hit alone does not store it, so
        // the case with 38 points can be followed by one that shows 20.
        EXPECT_EQ(game->getHiScoreLabel()->getString(), std::to_string(c.points));
        const bool hit = !c.destroyed.empty();
        // A pair of bricks still makes one sound, as the sound belongs to the hit and not to the
        // brick.
        EXPECT_EQ(countOf(testing_support::takeEventValues("effect"), "small_explosion.mp3"), hit ? 1 : 0);
        EXPECT_EQ(ball->getX(), 4);
        EXPECT_EQ(ball->getY(), 4);
        // A hit reverses both parts of the step, (1, -1) to (-1, 1), while the ball stays in the
        // cell it has entered. Without a hit it keeps its direction.
        EXPECT_EQ(ball->getVX(), hit ? -1 : 1);
        EXPECT_EQ(ball->getVY(), hit ? 1 : -1);
        // Sent back, it comes down the diagonal it went up.
        ball->move(false);
        // After a hit the ball returns to (3, 5). After a miss it goes on to (5, 3), where none of
        // the cases without a hit leaves it a complete pair.
        EXPECT_EQ(ball->getX(), hit ? 3 : 5);
        EXPECT_EQ(ball->getY(), hit ? 5 : 3);
    }
}

// The brick is kept in two places, the matrix and the map's tile, and a hit has to update both.
// The test needs level 0 to have a brick at (5, 4), and it reads the same tile after the hit, so
// the sprite must be hidden and not destroyed.
TEST_F(BreakerTest, DestroyedBrickOfTheLevelMapIsHidden) {
    BrickBreakerGame* game = launch(0, 0);
    vx::Sprite* tile = game->getLevelLayer()->getTileAt(5, 4);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tile->isVisible());
    holdBall(game, 4, 5, 1, -1)->move(false);
    EXPECT_FALSE(tile->isVisible());
    EXPECT_EQ(game->getBrickMatrix()[5][4], 0);
    EXPECT_EQ(game->getScore(), 10);
}

TEST_F(BreakerTest, HiScoreFollowsOnlyAScoreAboveIt) {
    writeBreakerRecord(0, 15, 0, 0);
    BrickBreakerGame* game = launch(0, 0);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "15");
    // The bricks at (4, 4) and (6, 4) are hit one at a time for 10 points each. The first score,
    // 10, stays below the stored 15; the second, 20, passes it. The brick at (9, 0) keeps the
    // level going.
    game->setBrickMatrix(matrixOf({{4, 4}, {6, 4}, {9, 0}}));
    holdBall(game, 3, 5, 1, -1)->move(false);
    EXPECT_EQ(game->getScore(), 10);
    EXPECT_EQ(game->getHScore(), 15);
    holdBall(game, 5, 5, 1, -1)->move(false);
    EXPECT_EQ(game->getScore(), 20);
    EXPECT_EQ(game->getHScore(), 20);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "20");
}

struct PaddleCase {
    int fromX, vx;  // the ball comes down from (fromX, 17)
    bool bounced;
};

// The paddle is checked when the ball enters row 18. Above the paddle it turns at once; beside it
// the ball keeps falling, and the loss comes with the next step into row 19.
TEST_F(BreakerTest, BallBouncesOnlyAbovethePaddleAndIsLostAtTheNextStepOtherwise) {
    // The paddle stands on columns 3 to 6.
    const std::vector<PaddleCase> cases{
        {2, 1, true},    // to column 3, the paddle's left end
        {7, -1, true},   // to column 6, the right end
        {4, 1, true},
        {6, 1, false},   // to column 7, one past the right end
        {3, -1, false},  // to column 2, one past the left end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromX + c.vx);
        BrickBreakerGame* game = launch(0, 0);
        ASSERT_EQ(paddleLeft(game), 3);
        Ball* ball = holdBall(game, c.fromX, 17, c.vx, 1);
        ball->move(false);
        EXPECT_EQ(ball->getY(), 18);
        EXPECT_EQ(game->isBallHitPaddle(), c.bounced);
        // The paddle turns the vertical part alone; the ball keeps its sideways direction, even at
        // the paddle's ends.
        EXPECT_EQ(ball->getVX(), c.vx);
        EXPECT_EQ(ball->getVY(), c.bounced ? -1 : 1);
        testing_support::takeEvents();
        ball->move(false);
        if (c.bounced) {
            EXPECT_EQ(ball->getY(), 17);
            EXPECT_FALSE(game->isServePending());
            continue;
        }
        EXPECT_EQ(ball->getY(), 19);
        EXPECT_TRUE(game->isServePending());
        EXPECT_EQ(countOf(testing_support::takeEventValues("effect"), "explosion.mp3"), 1);
        // The ball waits 0.12 s, then the next one is served above the paddle's second cell.
        stepFrames(framesFor(brick::kBreakerServeDelay) - 1);
        // One frame before the delay runs out, nothing has changed yet: the life is taken together
        // with the serve, not when the ball drops.
        EXPECT_EQ(game->getLives(), 4);
        EXPECT_EQ(ball->getY(), 19);
        stepFrames(1);
        EXPECT_EQ(game->getLives(), 3);
        EXPECT_EQ(livesShown(game), 3);
        EXPECT_EQ(ball->getX(), 4);
        EXPECT_EQ(ball->getY(), 18);
        EXPECT_EQ(ball->getVY(), -1);
        // The serve starts the timer that holdBall had paused, and the new ball waits a full step
        // delay before it leaves its cell.
        EXPECT_EQ(framesUntilBallSteps(ball, 100), framesFor(brick::BALL_STEP_DELAY[0]));
        EXPECT_EQ(ball->getY(), 17);
    }
}

struct CarryCase {
    const char* name;
    int ballX, paddleLeft;
    std::vector<ConsoleButton> taps;
    int wantBallX, wantPaddleLeft;
};

// A ball in one of the paddle's four columns follows each tap. When the wall stops the paddle, the
// ball still slides a column, and a ball already in the outermost column is turned inwards: with
// the paddle at 6, Right takes it from 8 to 9 and from 9 to 8. A ball beside the paddle stays
// where it is.
TEST_F(BreakerTest, PaddleCarriesTheBallRestingAboveItEvenAtTheWall) {
    using B = ConsoleButton;
    const std::vector<CarryCase> cases{
        {"right", 4, 3, {B::Right}, 5, 4},
        {"left", 4, 3, {B::Left}, 3, 2},
        {"right to the wall", 4, 3, {B::Right, B::Right, B::Right}, 7, 6},
        {"right against the wall", 8, 6, {B::Right}, 9, 6},
        {"right from the wall", 9, 6, {B::Right}, 8, 6},
        {"left against the wall", 1, 0, {B::Left}, 0, 0},
        {"left from the wall", 0, 0, {B::Left}, 1, 0},
        {"one column past the paddle stays", 7, 3, {B::Right}, 7, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrickBreakerGame* game = launch(0, 0);
        Ball* ball = holdBall(game, 4, 18, 1, -1);
        while (paddleLeft(game) < c.paddleLeft) game->moveBrick(game->getPaddle(), brick::RIGHT);
        while (paddleLeft(game) > c.paddleLeft) game->moveBrick(game->getPaddle(), brick::LEFT);
        // Placed once the paddle is in position, so the starting column does not depend on what
        // the paddle's moves did to the ball. Its direction is set too, as carrying must leave it
        // unchanged.
        ball->updatePositionAndVel(c.ballX, 18, 1, -1);
        for (B b : c.taps) tap(game, b);
        EXPECT_EQ(ball->getX(), c.wantBallX);
        EXPECT_EQ(ball->getY(), 18);
        EXPECT_EQ(ball->getVX(), 1);
        EXPECT_EQ(ball->getVY(), -1);
        EXPECT_EQ(paddleLeft(game), c.wantPaddleLeft);
        // A cell's column and row are stored apart from its sprite's position, so the drawn paddle
        // is checked against the logical one, also where the wall held it back.
        for (brick::Grid* cell : game->getPaddle()->getGridList())
            EXPECT_EQ(cell->getSprite()->getPosition(),
                      game->getBoardMapData()->getPositionFromGrid(cell->getX(), cell->getY()));
    }
}

TEST_F(BreakerTest, HeldPaddleButtonRepeatsAfterAPauseAndStopsOnRelease) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        BrickBreakerGame* game = launch(0, 0);
        game->getBall()->pause();
        game->moveBrick(game->getPaddle(), brick::LEFT);
        game->moveBrick(game->getPaddle(), brick::LEFT);
        game->moveBrick(game->getPaddle(), brick::LEFT);
        // From column 0 the paddle has room for six moves to the right, exactly the number
        // expected below.
        ASSERT_EQ(paddleLeft(game), 0);
        if (paused) tap(game, ConsoleButton::SP);
        testing_support::takeEvents();
        press(game, ConsoleButton::Right);
        std::vector<int> moves;
        // The press moves the paddle before any frame has run, which is noted as frame 0.
        if (paddleLeft(game) == 1) moves.push_back(0);
        for (int f = 1; f <= 27; ++f) {
            const int before = paddleLeft(game);
            stepFrames(1);
            if (paddleLeft(game) != before) moves.push_back(f);
        }
        // At once, after 0.16 s, then every 0.07 s from there.
        const int first = framesFor(brick::kFirstRepeatDelay);
        std::vector<int> want{0, first};
        // Each repeat is rounded from the first one and not from the repeat before it, so rounding
        // does not add up. With 0.16 s and 0.07 s the moves come at frames 0, 10, 15, 19, 23 and
        // 27.
        for (int k = 1; k <= 4; ++k) want.push_back(first + framesFor(k * brick::kBreakerPaddleRepeat));
        EXPECT_EQ(moves, want);
        // The press makes the sound; the repeats are silent.
        EXPECT_EQ(countOf(testing_support::takeEventValues("effect"), "move.mp3"), 1);
        release(game, ConsoleButton::Right);
        const int at = paddleLeft(game);
        stepFrames(30);
        EXPECT_EQ(paddleLeft(game), at);
    }
}

TEST_F(BreakerTest, BallStepsFastWhileTheActionButtonIsHeld) {
    BrickBreakerGame* game = launch(0, 3);
    Ball* ball = holdBall(game, 4, 10, 1, -1);
    // holdBall has paused the timer, so it must be started again before the button's effect can be
    // timed.
    ball->startMove();
    press(game, ConsoleButton::Action);
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), 0.05f);
    EXPECT_EQ(framesUntilBallSteps(ball, 100), 3);
    // A second measurement shows that the fast delay lasts while the button is held and is not
    // spent on one step.
    EXPECT_EQ(framesUntilBallSteps(ball, 100), 3);
    release(game, ConsoleButton::Action);
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), brick::BALL_STEP_DELAY[3]);
    EXPECT_EQ(framesUntilBallSteps(ball, 100), framesFor(brick::BALL_STEP_DELAY[3]));
    // Paused, the button does nothing.
    tap(game, ConsoleButton::SP);
    press(game, ConsoleButton::Action);
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), brick::BALL_STEP_DELAY[3]);
    EXPECT_EQ(framesUntilBallSteps(ball, 60), -1);
    release(game, ConsoleButton::Action);
    // Letting go of the button must not start the ball either, as long as the game is paused.
    EXPECT_EQ(framesUntilBallSteps(ball, 60), -1);
}

TEST_F(BreakerTest, DownButtonStepsTheSpeedRoundOnRelease) {
    const std::vector<std::pair<int, int>> cases{{0, 1}, {4, 5}, {8, 9}, {9, 0}};
    for (auto [from, to] : cases) {
        SCOPED_TRACE(from);
        BrickBreakerGame* game = launch(2, from);
        testing_support::takeEvents();
        press(game, ConsoleButton::Down);
        // The press alone changes nothing; the step is made on release. From 9 the speed goes
        // round to 0.
        EXPECT_EQ(game->getSpeed(), from);
        release(game, ConsoleButton::Down);
        EXPECT_EQ(game->getSpeed(), to);
        EXPECT_EQ(game->getSpeedLabel()->getString(), std::to_string(to));
        EXPECT_FLOAT_EQ(game->getBall()->getMoveDelay(), brick::BALL_STEP_DELAY[to]);
        EXPECT_EQ(testing_support::takeEventValues("effect"), std::vector<std::string>{"small_button.mp3"});
        // The new delay counts from the release, with no step left over from the old one.
        EXPECT_EQ(framesUntilBallSteps(game->getBall(), 100), framesFor(brick::BALL_STEP_DELAY[to]));
        // The new speed reaches the record with the next save, and the next scene keeps it.
        tap(game, ConsoleButton::Up);
        BrickBreakerGame* next = current();
        EXPECT_EQ(next->getSpeed(), to);
        EXPECT_EQ(readBreakerRecord().speed, to);
    }
}

TEST_F(BreakerTest, UpButtonMovesOnToTheNextLevelRoundAfterNine) {
    const std::vector<std::pair<int, int>> cases{{0, 1}, {3, 4}, {9, 0}};
    for (auto [from, to] : cases) {
        SCOPED_TRACE(from);
        BrickBreakerGame* game = launch(from, 6);
        press(game, ConsoleButton::Up);
        // The scene must survive the press, because the level changes on release.
        ASSERT_EQ(current(), game);
        release(game, ConsoleButton::Up);
        BrickBreakerGame* next = current();
        // The old scene is still in held_, so its address cannot have been given to the new game
        // and the comparison means what it says.
        ASSERT_NE(next, game);
        EXPECT_EQ(next->getLevel(), to);
        EXPECT_EQ(next->getSpeed(), 6);
        EXPECT_EQ(next->getLevelLabel()->getString(), std::to_string(to));
        EXPECT_EQ(next->getLives(), 4);
        EXPECT_EQ(readBreakerRecord().level, to);
    }
}

TEST_F(BreakerTest, CompletedLevelWipesTheBoardThenMovesOnWithTheAdvertisementEveryThirdLevel) {
    BrickBreakerGame* game = launch(8, 4);
    std::vector<bool> adverts;
    std::vector<int> levels;
    for (int i = 0; i < 5; ++i) {
        testing_support::takeEvents();
        game = completeLevel(game);
        adverts.push_back(countOf(testing_support::takeEventValues("host"), "showFbCompleteAd") == 1);
        levels.push_back(game->getLevel());
        EXPECT_EQ(game->getSpeed(), 4);
        EXPECT_EQ(game->getLives(), 4);
    }
    // Starting from a count of 0, the advertisement comes with the first completed level and then
    // with every third one after it: completions 1 and 4 of these five.
    EXPECT_EQ(adverts, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(levels, (std::vector<int>{9, 0, 1, 2, 3}));
    EXPECT_EQ(brick::UserDataController::getInstance()->getLevelCount(), 5);
}

TEST_F(BreakerTest, BoardWipeRunsBeforeTheNextLevelAndTheBallKeepsGoing) {
    BrickBreakerGame* game = launch(0, 9);
    Cells bricks = bricksOf(game);
    for (size_t i = 1; i < bricks.size(); ++i) game->onGridGetHit(bricks[i].first, bricks[i].second);
    // One brick is left, so the level must still be running.
    EXPECT_EQ(current(), game);
    game->onGridGetHit(bricks[0].first, bricks[0].second);
    Ball* ball = game->getBall();
    ball->updatePositionAndVel(4, 10, 1, -1);
    stepFrames(15);
    EXPECT_EQ(current(), game);
    // The wipe starts with row 19 and clears it last, at its 39th frame, so the cells of that row
    // are there at frame 15.
    EXPECT_NE(game->getChildByName("intro_grid_19"), nullptr);
    // At speed 9 the ball steps every 3 frames, so in 15 frames it has climbed well away from row
    // 10 and has had no time to come back.
    EXPECT_NE(ball->getY(), 10);  // still stepping
    // Makes 45 frames in all, past the 39 of the wipe.
    stepFrames(30);
    BrickBreakerGame* next = current();
    EXPECT_NE(next, game);
    EXPECT_EQ(next->getLevel(), 1);
}

TEST_F(BreakerTest, FourthLostBallEndsTheGameAndTheNewSceneKeepsLevelSpeedAndBestScore) {
    // Two best scores are stored apart: the breaker's own record, here 500, and the high_score
    // key, here 100. The game shows the one from its record, and 650 is above both, so both must
    // rise.
    vx::deviceStore().setDouble("high_score", 100);
    writeBreakerRecord(0, 500, 0, 0);
    BrickBreakerGame* game = launch(4, 6);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "500");
    game->synScore(650);
    game->synHighScore(650);
    std::vector<int> lives;
    for (int i = 0; i < 3; ++i) {
        loseBall(game);
        lives.push_back(livesShown(game));
    }
    EXPECT_EQ(lives, (std::vector<int>{3, 2, 1}));
    // Three lost balls leave the same game running with one life; the fourth ends it.
    ASSERT_EQ(current(), game);
    testing_support::takeEvents();
    loseBall(game);
    BrickBreakerGame* next = current();
    ASSERT_NE(next, game);
    const auto calls = game_test::soundsAndCalls(testing_support::takeEvents());
    EXPECT_EQ(countOf(calls, "host:showFbCompleteAd"), 1);
    EXPECT_EQ(countOf(calls, "effect:explosion.mp3"), 2);  // the lost ball, then the game over

    EXPECT_EQ(next->getLevel(), 4);
    EXPECT_EQ(next->getSpeed(), 6);
    EXPECT_EQ(next->getScore(), 0);
    EXPECT_EQ(next->getHScore(), 650);
    EXPECT_EQ(next->getHiScoreLabel()->getString(), "650");
    EXPECT_EQ(next->getLives(), 4);
    EXPECT_EQ(livesShown(next), 4);
    EXPECT_EQ(next->getState(), brick::GAME_PLAYING);
    BreakerRecord record = readBreakerRecord();
    // The new scene has already written its own start, so the score of the finished game is gone
    // from the record while the best score remains.
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.hScore, 650);
    EXPECT_EQ(vx::deviceStore().getDouble("high_score", 0), 650);
}

TEST_F(BreakerTest, SharedHighScoreIsNeverLowered) {
    struct Case {
        double stored;
        double want;
    };
    // The stored value is above, below and equal to the game's 120. It must end up as the larger
    // of the two.
    for (Case c : {Case{9999, 9999}, Case{40, 120}, Case{120, 120}}) {
        SCOPED_TRACE(c.stored);
        vx::deviceStore().setDouble("high_score", c.stored);
        BrickBreakerGame* game = launch(0, 0);
        game->synHighScore(120);
        tap(game, ConsoleButton::Reset);
        EXPECT_NE(current(), game);
        EXPECT_EQ(vx::deviceStore().getDouble("high_score", 0), c.want);
    }
}

TEST_F(BreakerTest, BestScoreIsKeptAcrossResetsAndLevels) {
    writeBreakerRecord(70, 300, 0, 0);
    BrickBreakerGame* game = launch(2, 1);
    EXPECT_EQ(game->getHScore(), 300);
    // The stored score of 70 is not taken over: a new scene starts from 0 and keeps the best score
    // alone.
    EXPECT_EQ(game->getScore(), 0);
    EXPECT_EQ(readBreakerRecord().hScore, 300);
    game->synScore(420);
    game->synHighScore(420);
    tap(game, ConsoleButton::Reset);
    game = current();
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_EQ(game->getScore(), 0);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "420");
    EXPECT_EQ(readBreakerRecord().hScore, 420);
    tap(game, ConsoleButton::Up);
    game = current();
    EXPECT_EQ(game->getLevel(), 3);
    EXPECT_EQ(game->getHScore(), 420);
    EXPECT_EQ(readBreakerRecord().hScore, 420);
}

TEST_F(BreakerTest, SoundFlagComesFromTheStoredSwitch) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        // Stored before the launch, since the game takes the flag over when it is created.
        brick::UserDataController::getInstance()->saveIsSound(on);
        testing_support::takeEvents();
        BrickBreakerGame* game = launch(0, 0);
        EXPECT_EQ(game->getIsSound(), on);
        EXPECT_EQ(game->soundIconShowsOn(), on);
        // The step goes to (5, 4), where level 0 has a brick.
        holdBall(game, 4, 5, 1, -1)->move(false);  // a hit
        // In column 0 and moving left, the ball turns at the wall, which has a sound of its own.
        holdBall(game, 0, 10, -1, -1)->move(false);  // the wall
        const auto effects = testing_support::takeEventValues("effect");
        EXPECT_EQ(countOf(effects, "start_game.mp3"), on ? 1 : 0);
        EXPECT_EQ(countOf(effects, "small_explosion.mp3"), on ? 1 : 0);
        EXPECT_EQ(countOf(effects, "move.mp3"), on ? 1 : 0);
        // Playing through a launch and two sounds must leave the stored switch as it was.
        EXPECT_EQ(brick::UserDataController::getInstance()->getIsSound(), on);
    }
}

TEST_F(BreakerTest, PauseStopsTheBallButNotThePaddle) {
    BrickBreakerGame* game = launch(0, 0);
    Ball* ball = game->getBall();
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);
    EXPECT_TRUE(game->getPauseIcon()->isVisible());
    // 120 frames are eight times the 15 of speed 0, so a ball that was still running would have
    // stepped.
    EXPECT_EQ(framesUntilBallSteps(ball, 120), -1);
    tap(game, ConsoleButton::Left);
    EXPECT_EQ(paddleLeft(game), 2);
    EXPECT_EQ(ball->getX(), 3);  // carried while it rests above the paddle
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_FALSE(game->getPauseIcon()->isVisible());
    // The resume starts a full step delay; time waited before the pause is not counted.
    EXPECT_EQ(framesUntilBallSteps(ball, 120), framesFor(brick::BALL_STEP_DELAY[0]));
}

TEST_F(BreakerTest, PauseDuringTheServeDelayCostsOneBallOnly) {
    // Resumed within the delay: the serve still starts the ball.
    BrickBreakerGame* game = launch(0, 9);
    Ball* ball = holdBall(game, 8, 18, 1, 1);
    ball->move(false);
    tap(game, ConsoleButton::SP);
    stepFrames(2);
    tap(game, ConsoleButton::SP);
    stepFrames(60);
    // The resume must not set the lost ball going again, which would cost a second life before the
    // serve.
    EXPECT_EQ(game->getLives(), 3);
    EXPECT_LT(ball->getY(), 18);

    // Paused across the serve: the served ball waits for the resume.
    ball = holdBall(game, 8, 18, 1, 1);
    ball->move(false);
    tap(game, ConsoleButton::SP);
    stepFrames(60);
    // The pause does not stop the serve delay: the life is taken and the ball placed above the
    // paddle's second cell, but its timer stays off until the resume.
    EXPECT_EQ(game->getLives(), 2);
    EXPECT_EQ(ball->getY(), 18);
    EXPECT_EQ(ball->getX(), 4);
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(framesUntilBallSteps(ball, 60), framesFor(brick::BALL_STEP_DELAY[9]));
}

TEST_F(BreakerTest, FastBallButtonDuringTheServeDelayDoesNotLoseASecondBall) {
    BrickBreakerGame* game = launch(0, 0);
    holdBall(game, 8, 18, 1, 1)->move(false);
    press(game, ConsoleButton::Action);
    Ball* ball = game->getBall();
    // The button changes the delay at once. At 0.05 s a running ball would step every 3 frames, so
    // the 7 frames watched next would show it.
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), 0.05f);
    // The lost ball waits for its serve even while the button asks for the fast ball.
    EXPECT_EQ(framesUntilBallSteps(ball, framesFor(brick::kBreakerServeDelay) - 1), -1);
    // The serve falls due at the start of these frames, with the button still held.
    stepFrames(30);
    release(game, ConsoleButton::Action);
    stepFrames(30);
    EXPECT_EQ(game->getLives(), 3);
    EXPECT_LT(ball->getY(), 18);
    // The button was pressed before the serve and released after it, and the ordinary delay still
    // has to come back.
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), brick::BALL_STEP_DELAY[0]);
}

TEST_F(BreakerTest, BackKeyGoesHomeWithScoreZeroAndTheQuickSecondPressSavesAndAsksToQuit) {
    BrickBreakerGame* game = launch(3, 2);
    game->synScore(90);
    game->onFirstKeyClick();
    vx::Scene* running = vx::Director::getInstance()->getRunningScene();
    auto* home = running ? running->getChildByName<brick::HomeScene>(brick::kHomeLayerName) : nullptr;
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->getLetterIdx(), 3);
    // Going home gives up the running score, so the 90 points do not reach the record.
    EXPECT_EQ(readBreakerRecord().score, 0);

    game = launch(3, 2);
    game->synScore(90);
    testing_support::takeEvents();
    // Called directly, without a first press before it, so the game is still running and its score
    // of 90 is what gets saved.
    game->onDoubleKey();
    EXPECT_EQ(testing_support::takeEventValues("host"), std::vector<std::string>{"showConfirmDialog"});
    EXPECT_EQ(readBreakerRecord().score, 90);
}

TEST_F(BreakerTest, EffectsArePreloadedByAWorkerThread) {
    // Installed before the launch, so that the names the new scene preloads arrive in this audio
    // object.
    vx::HeadlessAudio audio = vx::installHeadlessAudio([] { return vx::Director::getInstance()->getTime(); });
    launch(0, 0);
    // Workers of earlier scenes may still hand in the same names, so the names are compared.
    const std::set<std::string> want{"small_button.mp3", "start_game.mp3",  "move.mp3",
                                     "shoot.mp3",        "score_sound.mp3", "loose_sound.mp3"};
    // Copying into a set drops the order and any repeats, neither of which is fixed when several
    // threads hand in names.
    auto preloaded = [&] {
        auto files = audio.effects->preloadedFiles();
        return std::set<std::string>(files.begin(), files.end());
    };
    // The worker runs in real time, which stepping frames does not wait for. The test therefore
    // polls against a real clock, and the check after the loop fails if ten seconds were not
    // enough.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (preloaded() != want && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(preloaded(), want);
}

TEST_F(BreakerTest, ReplacedSceneLeavesNoTimerBehind) {
    // A lost ball waiting for its serve, a held button and the board wipe are all pending when
    // the scene goes.
    BrickBreakerGame* game = launch(0, 9);
    Cells bricks = bricksOf(game);
    // With the last brick gone, the board wipe begins, and at its end it would move on to level 1.
    for (auto [x, y] : bricks) game->onGridGetHit(x, y);
    press(game, ConsoleButton::Left);
    holdBall(game, 8, 18, 1, 1)->move(false);
    tap(game, ConsoleButton::Reset);
    // The fixture's own references would keep the old scene alive. Once they are dropped the old
    // game can be destroyed, and the pointer game must not be used any more.
    held_.clear();
    // Longer than any of the pending waits: about 8 frames for the serve and 39 for the wipe.
    stepFrames(120);
    BrickBreakerGame* next = current();
    ASSERT_NE(next, nullptr);
    // A leftover wipe would show as level 1, and a leftover serve as a missing life.
    EXPECT_EQ(next->getLevel(), 0);
    EXPECT_EQ(next->getLives(), 4);
}

}  // namespace
