// The car race on the headless engine: the start, the step and its timing, passing and
// colliding cars, lane changes, hits and the wipe, level-ups, the boost, pause, game over,
// the sound switch and the sound preloading worker.
#include "games/car/brick_car_game.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/headless_audio.h"
#include "engine/store/key_value_store.h"
#include "home/home_scene.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::BrickCarGame;
using brick::CarPiece;
using brick::ConsoleButton;
using brick::Grid;
using game_test::press;
using game_test::release;
using game_test::tap;
using testing_support::stepFrames;
using testing_support::takeEventValues;

using Cells = std::vector<std::pair<int, int>>;

Cells cellsOf(const CarPiece* piece) {
    Cells out;
    for (const Grid* g : piece->getGridList()) out.emplace_back(g->getX(), g->getY());
    return out;
}

std::set<int> columnsOf(const CarPiece* piece) {
    std::set<int> cols;
    for (const Grid* g : piece->getGridList()) cols.insert(g->getX());
    return cols;
}

std::set<int> rowsOf(const CarPiece* piece) {
    std::set<int> rows;
    for (const Grid* g : piece->getGridList()) rows.insert(g->getY());
    return rows;
}

// The enemy cars' nose is the last cell of the list.
int noseRow(const CarPiece* car) { return car->getGridList().back()->getY(); }

// Seeds rand() so that the next car added enters that lane.
void steerNextCar(brick::CarLane lane) {
    for (unsigned seed = 1;; ++seed) {
        vx::seedRand31(seed);
        const double r = static_cast<double>(vx::rand31()) / 2147483648.0;
        if (static_cast<int>(2 * r) == lane) {
            vx::seedRand31(seed);
            return;
        }
    }
}

int livesShown(BrickCarGame* game) {
    int n = 0;
    for (const auto& child : game->getChildren())
        if (child->getTag() == brick::kLivesTag) ++n;
    return n;
}

std::string goalText(BrickCarGame* game) { return game->getSpeedLabel()->getString(); }

bool wipeRunning(BrickCarGame* game) {
    return game->getChildByTag(brick::INTRO_CELL_TAG) != nullptr || game->getIntroYIndex() != 19;
}

// Steps frames until the board wipe has ended.
void finishWipe(BrickCarGame* game) {
    for (int i = 0; i < 200 && wipeRunning(game); ++i) stepFrames(1);
    ASSERT_FALSE(wipeRunning(game)) << "the wipe did not end";
}

void steps(BrickCarGame* game, int n) {
    for (int i = 0; i < n; ++i) game->moveAllEnemy();
}

bool stepScheduled(BrickCarGame* game) { return game->isScheduled(brick::kCarStepKey); }

// Frames until the next step of the road (the move counter changes at every step).
int framesToNextStep(BrickCarGame* game, int limit = 60) {
    const int before = game->getMoveCount();
    for (int frames = 1; frames <= limit; ++frames) {
        stepFrames(1);
        if (game->getMoveCount() != before) return frames;
    }
    return -1;
}

// Frames from now until the n-th step from now.
int framesToSteps(BrickCarGame* game, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const int f = framesToNextStep(game);
        if (f < 0) return -1;
        total += f;
    }
    return total;
}

class CarGameTest : public testing_support::HeadlessTest {
protected:
    void TearDown() override {
        held_.clear();
        HeadlessTest::TearDown();
    }

    BrickCarGame* launch(int level) {
        testing_support::runScene(BrickCarGame::createSceneWithLevel(level));
        return current();
    }

    // The first car of the race goes into that lane.
    BrickCarGame* launchWithFirstCar(int level, brick::CarLane lane) {
        steerNextCar(lane);
        return launch(level);
    }

    // The running game; its scene is kept alive so that a game replaced during a direct call
    // can still be read.
    BrickCarGame* current() {
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        return game_test::runningGame<BrickCarGame>();
    }

    std::vector<vx::ScenePtr> held_;
};

// ---------------------------------------------------------------------------------------------
// The start

TEST_F(CarGameTest, StartPutsTheCarInTheLeftLaneBetweenTwoRails) {
    BrickCarGame* game = launch(5);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(game_test::readRecord(brick::kCarGame).level, 5);
    EXPECT_EQ(game->getLevelLabel()->getString(), "5");

    EXPECT_EQ(rowsOf(game->getPlayerCar()), (std::set<int>{16, 17, 18, 19}));
    EXPECT_EQ(columnsOf(game->getPlayerCar()), (std::set<int>{2, 3, 4}));
    EXPECT_EQ(game->getCarPos(), brick::LEFT_LANE);
    EXPECT_EQ(columnsOf(game->getLeftRail()), std::set<int>{0});
    EXPECT_EQ(columnsOf(game->getRightRail()), std::set<int>{9});
    EXPECT_EQ(rowsOf(game->getLeftRail()), rowsOf(game->getRightRail()));
    // Every piece on the board is shown where its cells are.
    for (const CarPiece* piece : {static_cast<const CarPiece*>(game->getPlayerCar()),
                                  static_cast<const CarPiece*>(game->getLeftRail()),
                                  static_cast<const CarPiece*>(game->getRightRail())})
        for (const Grid* g : piece->getGridList()) {
            EXPECT_TRUE(g->getSprite()->isVisible());
            EXPECT_EQ(g->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(g->getX(), g->getY()));
        }

    EXPECT_EQ(game->getLeftEnemies().size() + game->getRightEnemies().size(), 1u);
    EXPECT_EQ(game->getLives(), 4);
    EXPECT_EQ(livesShown(game), 4);
    EXPECT_TRUE(stepScheduled(game));

    // The fourth panel pair is the goal counter, two level-value heights under the level.
    EXPECT_EQ(game->getSpeedCaption()->getString(), "Goal");
    EXPECT_EQ(goalText(game), "0/50");
    EXPECT_TRUE(game->getSpeedLabel()->isVisible());
    vx::Label* level = game->getLevelLabel();
    EXPECT_FLOAT_EQ(game->getSpeedCaption()->getPositionY(),
                    level->getPositionY() - 2 * level->getContentSize().height);
}

// The first step comes one interval after the start: the nose shows on row 0, the rest of the
// car is still above the board and hidden.
TEST_F(CarGameTest, FirstEnemyNoseShowsOnRowZeroOneIntervalAfterTheStart) {
    struct Case {
        int level;
        int frames;  // the first frame at or after the level's interval
    };
    for (const Case c : {Case{0, 9}, Case{2, 8}, Case{5, 5}, Case{9, 2}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        BrickCarGame* game = launch(c.level);
        const CarPiece* car = game->getLeftEnemies().empty()
                                  ? static_cast<const CarPiece*>(game->getRightEnemies().front())
                                  : static_cast<const CarPiece*>(game->getLeftEnemies().front());
        for (const Grid* g : car->getGridList()) EXPECT_FALSE(g->getSprite()->isVisible());
        stepFrames(c.frames - 1);
        EXPECT_EQ(noseRow(car), -1);
        stepFrames(1);
        ASSERT_EQ(noseRow(car), 0);
        for (const Grid* g : car->getGridList()) {
            const bool onBoard = g->getY() >= 0;
            EXPECT_EQ(g->getSprite()->isVisible(), onBoard);
            if (onBoard) {
                EXPECT_EQ(g->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(g->getX(), 0));
            }
        }
    }
}

TEST_F(CarGameTest, RailsScrollAtTheLevelsInterval) {
    BrickCarGame* game = launch(0);
    const std::set<int> start = rowsOf(game->getLeftRail());
    stepFrames(8);
    EXPECT_EQ(rowsOf(game->getLeftRail()), start);
    stepFrames(1);
    EXPECT_EQ(rowsOf(game->getLeftRail()), (std::set<int>{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19}));
    EXPECT_EQ(rowsOf(game->getRightRail()), rowsOf(game->getLeftRail()));
    for (const Grid* g : game->getRightRail()->getGridList())
        EXPECT_EQ(g->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(9, g->getY()));
}

// ---------------------------------------------------------------------------------------------
// Passing and colliding

TEST_F(CarGameTest, CarInTheFreeLaneCountsAtItsTwentyFourthStepAndIsPooledAtTheNext) {
    BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
    ASSERT_EQ(game->getRightEnemies().size(), 1u);
    brick::BrickEnemyRight* car = game->getRightEnemies().front();
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 23);
    EXPECT_EQ(game->getScore(), 0);
    EXPECT_EQ(goalText(game), "0/50");
    EXPECT_FALSE(car->getIsStandBy());

    steps(game, 1);
    EXPECT_EQ(game->getScore(), 100);
    EXPECT_EQ(game->getScoreLabel()->getString(), "100");
    EXPECT_EQ(game->getHScore(), 100);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "100");
    EXPECT_EQ(goalText(game), "1/50");
    EXPECT_TRUE(car->getIsStandBy());
    EXPECT_EQ(noseRow(car), -1);  // back on its start points
    for (const Grid* g : car->getGridList()) EXPECT_FALSE(g->getSprite()->isVisible());
    EXPECT_TRUE(game->getRightPool().empty());

    steps(game, 1);
    ASSERT_EQ(game->getRightPool().size(), 1u);
    EXPECT_EQ(game->getRightPool().front(), car);
    const auto& road = game->getRightEnemies();
    EXPECT_EQ(std::count(road.begin(), road.end(), car), 0);
    EXPECT_EQ(game->getScore(), 100);
    EXPECT_EQ(game->getLives(), 4);

    // The pooled car is the next one taken for its lane.
    game->addEnemyToRight();
    EXPECT_EQ(game->getRightEnemies().back(), car);
    EXPECT_FALSE(car->getIsStandBy());
    EXPECT_TRUE(game->getRightPool().empty());
}

TEST_F(CarGameTest, CarInThePlayersLaneIsFlaggedAtItsSeventeenthStepAndHitsAtTheEighteenth) {
    BrickCarGame* game = launchWithFirstCar(0, brick::LEFT_LANE);
    brick::BrickEnemy* car = game->getLeftEnemies().front();
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 16);
    EXPECT_FALSE(game->getIsCarHit());
    takeEventValues("effect");

    steps(game, 1);
    EXPECT_EQ(noseRow(car), 16);
    EXPECT_TRUE(game->getIsCarHit());
    EXPECT_EQ(takeEventValues("effect"), std::vector<std::string>{"explosion.mp3"});
    EXPECT_EQ(game->getLives(), 4);

    const Cells player = cellsOf(game->getPlayerCar());
    steps(game, 1);
    EXPECT_FALSE(game->getIsCarHit());
    EXPECT_EQ(game->getLives(), 3);
    EXPECT_EQ(livesShown(game), 3);
    EXPECT_EQ(noseRow(car), -1);  // the hit took it off the road: not moved by this step
    EXPECT_TRUE(game->getLeftEnemies().empty());
    EXPECT_TRUE(game->getRightEnemies().empty());
    EXPECT_EQ(std::count(game->getLeftPool().begin(), game->getLeftPool().end(), car), 1);
    EXPECT_TRUE(car->getIsStandBy());
    EXPECT_FALSE(stepScheduled(game));
    EXPECT_TRUE(wipeRunning(game));

    // At the end of the wipe the road starts again; the player's car kept its lane.
    finishWipe(game);
    EXPECT_TRUE(stepScheduled(game));
    EXPECT_EQ(game->getLeftEnemies().size() + game->getRightEnemies().size(), 1u);
    EXPECT_EQ(cellsOf(game->getPlayerCar()), player);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
}

// Changing into a lane is tested at once: the enemy's rows k-4 .. k-1 after its k-th step
// against the player's rows 16 .. 19.
TEST_F(CarGameTest, LaneChangeIntoACarIsAnImmediateHit) {
    struct Case {
        int enemySteps;
        bool hit;
    };
    for (const Case c : {Case{16, false}, Case{17, true}, Case{23, true}, Case{24, false}}) {
        SCOPED_TRACE("after " + std::to_string(c.enemySteps) + " steps");
        BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
        steerNextCar(brick::RIGHT_LANE);
        steps(game, c.enemySteps);
        ASSERT_FALSE(game->getIsCarHit());
        takeEventValues("effect");

        press(game, ConsoleButton::Right);
        EXPECT_EQ(columnsOf(game->getPlayerCar()), (std::set<int>{5, 6, 7}));
        EXPECT_EQ(game->getCarPos(), brick::RIGHT_LANE);
        const auto effects = takeEventValues("effect");
        if (c.hit) {
            EXPECT_EQ(effects, (std::vector<std::string>{"move.mp3", "explosion.mp3"}));
            EXPECT_EQ(game->getLives(), 3);
            EXPECT_TRUE(wipeRunning(game));
            EXPECT_TRUE(game->getRightEnemies().empty());
        } else {
            EXPECT_EQ(effects, std::vector<std::string>{"move.mp3"});
            EXPECT_EQ(game->getLives(), 4);
            EXPECT_FALSE(wipeRunning(game));
        }
        EXPECT_FALSE(game->getIsCarHit());
    }
}

TEST_F(CarGameTest, ChangingIntoTheLaneTheCarIsInOnlyPlaysTheMoveSound) {
    BrickCarGame* game = launchWithFirstCar(0, brick::LEFT_LANE);
    steps(game, 17);  // the car touches the player's car; the hit is due at the next step
    const Cells before = cellsOf(game->getPlayerCar());
    takeEventValues("effect");
    press(game, ConsoleButton::Left);
    EXPECT_EQ(takeEventValues("effect"), std::vector<std::string>{"move.mp3"});
    EXPECT_EQ(cellsOf(game->getPlayerCar()), before);
    EXPECT_EQ(game->getLives(), 4);

    press(game, ConsoleButton::Right);
    press(game, ConsoleButton::Right);
    EXPECT_EQ(takeEventValues("effect"), (std::vector<std::string>{"move.mp3", "move.mp3"}));
    EXPECT_EQ(columnsOf(game->getPlayerCar()), (std::set<int>{5, 6, 7}));
}

TEST_F(CarGameTest, TheFourthHitEndsTheGame) {
    vx::deviceStore().setDouble("high_score", 0);
    BrickCarGame* game = launch(3);
    for (int lives = 3; lives >= 1; --lives) {
        game->onPlayerCarHit();
        EXPECT_EQ(game->getLives(), lives);
        EXPECT_EQ(livesShown(game), lives);
        finishWipe(game);
    }
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    game->setScore(700);
    game->setHScore(700);
    testing_support::takeEvents();

    game->onPlayerCarHit();
    EXPECT_EQ(game->getState(), brick::GAME_OVER);
    const auto events = testing_support::takeEvents();
    EXPECT_EQ(game_test::valuesOf(events, "effect"), std::vector<std::string>{"loose_sound.mp3"});
    EXPECT_EQ(game_test::valuesOf(events, "host"), std::vector<std::string>{"showFbCompleteAd"});
    EXPECT_DOUBLE_EQ(vx::deviceStore().getDouble("high_score", -1), 700);
    const auto record = game_test::readRecord(brick::kCarGame);
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.hScore, 700);
    EXPECT_EQ(record.level, 3);

    BrickCarGame* fresh = current();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, game);
    EXPECT_EQ(fresh->getState(), brick::GAME_READY);
    EXPECT_EQ(fresh->getHScore(), 700);
}

// ---------------------------------------------------------------------------------------------
// Levels

TEST_F(CarGameTest, FiftiethCarAtLevelNineLeadsToLevelZeroWithTheLivesUnchanged) {
    BrickCarGame* game = launchWithFirstCar(9, brick::RIGHT_LANE);
    steerNextCar(brick::RIGHT_LANE);
    game->setCarPass(49);
    steps(game, 23);
    takeEventValues("effect");
    steps(game, 1);
    EXPECT_EQ(takeEventValues("effect"), std::vector<std::string>{"score_sound.mp3"});
    EXPECT_EQ(game->getCarPass(), 50);
    EXPECT_EQ(game->getLives(), 4);
    EXPECT_TRUE(game->getIsWillLevelUp());
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 9);
    EXPECT_TRUE(wipeRunning(game));
    EXPECT_EQ(game->getLevel(), 9);  // the level rises at the end of the wipe

    finishWipe(game);
    EXPECT_FALSE(game->getIsWillLevelUp());
    EXPECT_EQ(game->getLevel(), 0);
    EXPECT_EQ(game->getLevelLabel()->getString(), "0");
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 0);
    EXPECT_EQ(goalText(game), "0/50");
    EXPECT_EQ(game->getLives(), 4);
    EXPECT_EQ(livesShown(game), 4);
    // The road runs at level 0's pace.
    framesToNextStep(game);
    EXPECT_EQ(framesToNextStep(game), 9);
}

TEST_F(CarGameTest, UpChangesTheLevelAndResetsTheCounter) {
    struct Case {
        int from;
        int to;
        int framesPerStep;
    };
    for (const Case c : {Case{3, 4, 6}, Case{9, 0, 9}}) {
        SCOPED_TRACE("level " + std::to_string(c.from));
        BrickCarGame* game = launch(c.from);
        game->setCarPass(7);
        takeEventValues("effect");
        press(game, ConsoleButton::Up);
        EXPECT_EQ(game->getLevel(), c.from);  // acts on release
        release(game, ConsoleButton::Up);
        EXPECT_EQ(takeEventValues("effect"), std::vector<std::string>{"move.mp3"});
        EXPECT_EQ(game->getLevel(), c.to);
        EXPECT_EQ(game->getLevelLabel()->getString(), std::to_string(c.to));
        EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), c.to);
        EXPECT_EQ(goalText(game), "0/50");
        EXPECT_EQ(game->getCarPass(), 0);
        EXPECT_EQ(framesToNextStep(game), c.framesPerStep);
    }
}

// The hit found in the step of the 50th car survives the level-up wipe and is taken at the
// first step after it.
TEST_F(CarGameTest, HitFlaggedWithTheFiftiethCarIsTakenAfterTheWipe) {
    BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
    game->setCarPass(49);
    steps(game, 7);
    // A car in the player's lane whose 17th step is the right car's 24th.
    game->addEnemyToLeft();
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 16);
    EXPECT_FALSE(game->getIsCarHit());
    takeEventValues("effect");

    steps(game, 1);
    EXPECT_EQ(takeEventValues("effect"), (std::vector<std::string>{"explosion.mp3", "score_sound.mp3"}));
    EXPECT_TRUE(game->getIsCarHit());
    EXPECT_EQ(game->getLives(), 4);
    finishWipe(game);
    EXPECT_EQ(game->getLevel(), 1);
    EXPECT_EQ(goalText(game), "0/50");
    EXPECT_TRUE(game->getIsCarHit());
    EXPECT_EQ(game->getLives(), 4);

    framesToNextStep(game, 20);  // the step only takes the hit: the counter does not move
    EXPECT_TRUE(wipeRunning(game));
    EXPECT_FALSE(game->getIsCarHit());
    EXPECT_EQ(game->getLives(), 3);
}

// A player who always dodges finishes a level at the fastest pace without losing a life.
TEST_F(CarGameTest, DodgingPlayerCompletesALevelWithoutAHit) {
    BrickCarGame* game = launch(9);
    // The lowest row of the cars of a lane that still matter to the player's car.
    auto nearest = [](const auto& cars) {
        int lowest = -100;
        for (const auto* car : cars)
            if (!car->getIsStandBy()) lowest = std::max(lowest, noseRow(car));
        return lowest;
    };
    for (int frame = 0; frame < 3000 && game->getLevel() == 9; ++frame) {
        const int mine = game->getCarPos() == brick::LEFT_LANE ? nearest(game->getLeftEnemies())
                                                                : nearest(game->getRightEnemies());
        const int other = game->getCarPos() == brick::LEFT_LANE ? nearest(game->getRightEnemies())
                                                                 : nearest(game->getLeftEnemies());
        const bool danger = mine >= 12 && mine <= 22;
        const bool otherClear = other < 12 || other > 23;
        if (danger && otherClear)
            press(game, game->getCarPos() == brick::LEFT_LANE ? ConsoleButton::Right : ConsoleButton::Left);
        stepFrames(1);
        ASSERT_EQ(game->getLives(), 4) << "frame " << frame;
    }
    EXPECT_EQ(game->getLevel(), 0);
    EXPECT_EQ(game->getScore(), 5000);
    EXPECT_EQ(game->getHScore(), 5000);
    EXPECT_EQ(goalText(game), "0/50");
    EXPECT_EQ(game->getLives(), 4);
}

// ---------------------------------------------------------------------------------------------
// The boost

TEST_F(CarGameTest, BoostAtLevelTwoStepsEvery003SecondsAndReturnsOnRelease) {
    BrickCarGame* game = launchWithFirstCar(2, brick::RIGHT_LANE);
    takeEventValues("effect");
    press(game, ConsoleButton::Action);
    EXPECT_TRUE(game->isBoosting());
    // Ten steps of 0.03 s are 18 frames, never more than two frames apart.
    int frames = 0;
    for (int i = 0; i < 10; ++i) {
        const int gap = framesToNextStep(game);
        EXPECT_TRUE(gap == 1 || gap == 2) << gap;
        frames += gap;
    }
    EXPECT_EQ(frames, 18);
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_EQ(game->getLevelLabel()->getString(), "2");

    release(game, ConsoleButton::Action);
    EXPECT_FALSE(game->isBoosting());
    EXPECT_TRUE(takeEventValues("effect").empty());
    EXPECT_EQ(game->getLevel(), 2);
    EXPECT_EQ(game->getLevelLabel()->getString(), "2");
    // Ten steps of 0.1233 s are 73.98 frames.
    EXPECT_EQ(framesToSteps(game, 10), 74);
}

// The rails take the boost's pace from their next wait on.
TEST_F(CarGameTest, RailsFollowTheBoostFromTheirNextWait) {
    BrickCarGame* game = launch(2);
    press(game, ConsoleButton::Action);
    const Grid* railCell = game->getLeftRail()->getGridList().front();
    std::vector<int> stepFramesSeen;
    for (int f = 1, row = railCell->getY(); f <= 40; ++f) {
        stepFrames(1);
        if (railCell->getY() != row) stepFramesSeen.push_back(f);
        row = railCell->getY();
    }
    ASSERT_GE(stepFramesSeen.size(), 2u);
    EXPECT_LE(stepFramesSeen.front(), 8);  // the wait begun at level 2's pace
    for (size_t i = 1; i < stepFramesSeen.size(); ++i) EXPECT_EQ(stepFramesSeen[i] - stepFramesSeen[i - 1], 2);
}

// The boost only changes the pace: a level change or a save while it is held uses the
// player's level, not level 9.
TEST_F(CarGameTest, BoostKeepsThePlayersLevelForLevelChangesAndTheRecord) {
    BrickCarGame* game = launch(2);
    press(game, ConsoleButton::Action);
    tap(game, ConsoleButton::Up);
    EXPECT_EQ(game->getLevel(), 3);
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 3);
    EXPECT_FLOAT_EQ(game->stepInterval(), 0.03f);

    game->setLives(1);
    game->onPlayerCarHit();
    EXPECT_EQ(game_test::readRecord(brick::kCarGame).level, 3);
}

// ---------------------------------------------------------------------------------------------
// Game over and the next game

TEST_F(CarGameTest, AfterAGameOverTheNewSceneWaitsAndStartsAtTheSavedLevel) {
    BrickCarGame* game = launch(3);
    tap(game, ConsoleButton::Up);
    steps(game, 30);
    game->setScore(500);
    game->setHScore(800);
    game->setLives(1);
    game->onPlayerCarHit();

    BrickCarGame* fresh = current();
    ASSERT_NE(fresh, game);
    EXPECT_EQ(fresh->getState(), brick::GAME_READY);
    stepFrames(120);
    EXPECT_EQ(fresh->getState(), brick::GAME_READY);
    EXPECT_EQ(fresh->getPlayerCar(), nullptr);
    EXPECT_FALSE(stepScheduled(fresh));
    EXPECT_TRUE(fresh->getLeftEnemies().empty() && fresh->getRightEnemies().empty());
    // Nothing but the frame is shown: no lives yet.
    EXPECT_EQ(livesShown(fresh), 0);

    takeEventValues("effect");
    press(fresh, ConsoleButton::Left);
    EXPECT_EQ(takeEventValues("effect"), (std::vector<std::string>{"move.mp3", "start_game.mp3"}));
    EXPECT_EQ(fresh->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(fresh->getLevel(), 4);
    EXPECT_EQ(fresh->getLevelLabel()->getString(), "4");
    EXPECT_EQ(fresh->getScore(), 0);
    EXPECT_EQ(fresh->getScoreLabel()->getString(), "0");
    EXPECT_EQ(fresh->getHiScoreLabel()->getString(), "800");
    EXPECT_EQ(fresh->getLives(), 4);
    EXPECT_EQ(livesShown(fresh), 4);
    EXPECT_EQ(columnsOf(fresh->getPlayerCar()), (std::set<int>{2, 3, 4}));
    EXPECT_EQ(framesToNextStep(fresh), 6);  // level 4: 0.0967 s
}

TEST_F(CarGameTest, AnyDirectionOrSpStartsTheWaitingScene) {
    for (ConsoleButton b : {ConsoleButton::Left, ConsoleButton::Right, ConsoleButton::Up, ConsoleButton::Down,
                            ConsoleButton::SP}) {
        testing_support::runScene(BrickCarGame::createScene());
        BrickCarGame* game = current();
        ASSERT_EQ(game->getState(), brick::GAME_READY);
        tap(game, b);
        EXPECT_EQ(game->getState(), brick::GAME_PLAYING) << static_cast<int>(b);
        EXPECT_EQ(game->getCarPos(), brick::LEFT_LANE);
    }
}

// ---------------------------------------------------------------------------------------------
// Pause

TEST_F(CarGameTest, PauseStopsTheRoadAndResumeRestartsIt) {
    BrickCarGame* game = launch(0);
    stepFrames(20);
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);
    EXPECT_TRUE(game->getPauseIcon()->isVisible());
    const int count = game->getMoveCount();
    const std::set<int> rail = rowsOf(game->getLeftRail());
    stepFrames(60);
    EXPECT_EQ(game->getMoveCount(), count);
    EXPECT_EQ(rowsOf(game->getLeftRail()), rail);

    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_FALSE(game->getPauseIcon()->isVisible());
    EXPECT_EQ(framesToNextStep(game), 9);
    EXPECT_NE(rowsOf(game->getLeftRail()), rail);
}

// While paused, a hit from a lane change still costs a life and plays its wipe, but the road
// stays still under the pause until the resume.
TEST_F(CarGameTest, LaneChangeHitWhilePausedKeepsTheRoadStill) {
    BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
    steps(game, 17);
    tap(game, ConsoleButton::SP);
    press(game, ConsoleButton::Right);
    EXPECT_EQ(game->getLives(), 3);
    EXPECT_TRUE(wipeRunning(game));
    const std::set<int> leftRail = rowsOf(game->getLeftRail());
    const std::set<int> rightRail = rowsOf(game->getRightRail());

    finishWipe(game);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);
    EXPECT_FALSE(stepScheduled(game));
    ASSERT_EQ(game->getLeftEnemies().size() + game->getRightEnemies().size(), 1u);
    const CarPiece* next = game->getLeftEnemies().empty()
                               ? static_cast<const CarPiece*>(game->getRightEnemies().front())
                               : static_cast<const CarPiece*>(game->getLeftEnemies().front());
    stepFrames(120);
    EXPECT_EQ(noseRow(next), -1);
    EXPECT_EQ(rowsOf(game->getLeftRail()), leftRail);
    EXPECT_EQ(rowsOf(game->getRightRail()), rightRail);
    EXPECT_TRUE(game->getPauseIcon()->isVisible());

    tap(game, ConsoleButton::SP);
    stepFrames(9);
    EXPECT_EQ(noseRow(next), 0);
    EXPECT_NE(rowsOf(game->getLeftRail()), leftRail);
    EXPECT_NE(rowsOf(game->getRightRail()), rightRail);
}

// A resume during a wipe that began in the pause starts the road; the wipe's end must not
// start the rails a second time.
TEST_F(CarGameTest, ResumeDuringAWipeLeavesOneChainPerRail) {
    BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
    steps(game, 17);
    tap(game, ConsoleButton::SP);
    press(game, ConsoleButton::Right);
    ASSERT_TRUE(wipeRunning(game));
    stepFrames(5);
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    finishWipe(game);

    const Grid* railCell = game->getLeftRail()->getGridList().front();
    std::vector<int> seen;
    for (int f = 1, row = railCell->getY(); f <= 40; ++f) {
        stepFrames(1);
        if (railCell->getY() != row) seen.push_back(f);
        row = railCell->getY();
    }
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i - 1], 9);
}

// While paused, Up raises the level and resets the counter; the road waits for the resume and
// then runs at the new level's pace. The boost does not start it either.
TEST_F(CarGameTest, UpAndBoostWhilePausedKeepTheRoadStill) {
    BrickCarGame* game = launch(2);
    game->setCarPass(12);
    tap(game, ConsoleButton::SP);
    tap(game, ConsoleButton::Up);
    EXPECT_EQ(game->getLevel(), 3);
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 3);
    EXPECT_EQ(goalText(game), "0/50");
    press(game, ConsoleButton::Action);
    release(game, ConsoleButton::Action);
    EXPECT_FALSE(stepScheduled(game));

    const int count = game->getMoveCount();
    const std::set<int> rail = rowsOf(game->getLeftRail());
    stepFrames(120);
    EXPECT_EQ(game->getMoveCount(), count);
    EXPECT_EQ(rowsOf(game->getLeftRail()), rail);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);

    tap(game, ConsoleButton::SP);
    EXPECT_EQ(framesToNextStep(game), 7);  // level 3: 0.11 s
}

// A boost held through a pause goes on after the resume.
TEST_F(CarGameTest, BoostHeldThroughAPauseResumesAtTheBoostPace) {
    BrickCarGame* game = launch(0);
    tap(game, ConsoleButton::SP);
    press(game, ConsoleButton::Action);
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(framesToNextStep(game), 2);
    release(game, ConsoleButton::Action);
    EXPECT_EQ(framesToNextStep(game), 9);
}

// ---------------------------------------------------------------------------------------------
// The sound switch, the back key

TEST_F(CarGameTest, SoundFlagComesFromTheStoredSwitch) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored on" : "stored off");
        vx::deviceStore().setBool("GAME_IS_SOUND", stored);
        takeEventValues("effect");
        BrickCarGame* game = launch(0);
        EXPECT_EQ(game->getIsSound(), stored);
        EXPECT_EQ(game->soundIconShowsOn(), stored);
        EXPECT_EQ(brick::UserDataController::getInstance()->getIsSound(), stored);
        const auto effects = takeEventValues("effect");
        EXPECT_EQ(std::count(effects.begin(), effects.end(), "start_game.mp3"), stored ? 1 : 0);
        press(game, ConsoleButton::Right);
        EXPECT_EQ(takeEventValues("effect").empty(), !stored);
        // The game over's reset saves the flag it has: still the player's.
        game->setLives(1);
        game->onPlayerCarHit();
        EXPECT_EQ(brick::UserDataController::getInstance()->getIsSound(), stored);
    }
}

TEST_F(CarGameTest, BackKeyReturnsHomeWithTheCarSelected) {
    BrickCarGame* game = launch(2);
    game->setScore(400);
    game->onFirstKeyClick();
    EXPECT_EQ(game_test::readRecord(brick::kCarGame).score, 0);
    auto* home = vx::Director::getInstance()->getRunningScene()->getChildByName<brick::HomeScene>("HOME_LAYER");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->getLetterIdx(), brick::kCarGame);
}

TEST_F(CarGameTest, QuickSecondBackPressSavesTheScoreAndAsksToQuit) {
    BrickCarGame* game = launch(2);
    game->setScore(400);
    testing_support::takeEvents();
    game->onDoubleKey();
    EXPECT_EQ(game_test::readRecord(brick::kCarGame).score, 400);
    EXPECT_EQ(testing_support::takeEventValues("host"), std::vector<std::string>{"showConfirmDialog"});
}

// ---------------------------------------------------------------------------------------------
// Pools

TEST_F(CarGameTest, PooledCarStillOnTheRoadIsHiddenAndSkipped) {
    // The worker's log lines may arrive at any time: keep them behind a lock.
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto lines = std::make_shared<Lines>();
    const int sink = vx::addLogSink([lines](const std::string& tag, const std::string& line) {
        std::lock_guard<std::mutex> lock(lines->mutex);
        if (tag == "Pravik") lines->lines.push_back(line);
    });

    BrickCarGame* game = launchWithFirstCar(0, brick::LEFT_LANE);
    brick::BrickEnemy* onRoad = game->getLeftEnemies().front();
    game->getLeftPool().push_front(onRoad);
    game->addEnemyToLeft();
    vx::removeLogSink(sink);

    {
        std::lock_guard<std::mutex> lock(lines->mutex);
        EXPECT_EQ(std::count(lines->lines.begin(), lines->lines.end(), "!!! pool duplicate..."), 1);
    }
    EXPECT_TRUE(onRoad->getIsHide());
    ASSERT_EQ(game->getLeftEnemies().size(), 2u);
    EXPECT_EQ(game->getLeftEnemies().front(), onRoad);
    EXPECT_NE(game->getLeftEnemies().back(), onRoad);
    EXPECT_TRUE(game->getLeftPool().empty());
}

// Every car goes into the right lane here, away from the player's car.
TEST_F(CarGameTest, ACarEntersEveryTenStepsAndPassedCarsAreReused) {
    BrickCarGame* game = launchWithFirstCar(0, brick::RIGHT_LANE);
    brick::BrickEnemyRight* first = game->getRightEnemies().front();
    const auto& road = game->getRightEnemies();
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 9);
    EXPECT_EQ(road.size(), 1u);
    steps(game, 1);
    EXPECT_EQ(road.size(), 2u);
    EXPECT_EQ(game->getMoveCount(), 0);
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 10);
    EXPECT_EQ(road.size(), 3u);
    steps(game, 4);  // the first car passes
    EXPECT_EQ(road.size(), 3u);
    steps(game, 1);  // and goes to the pool
    EXPECT_EQ(road.size(), 2u);
    steerNextCar(brick::RIGHT_LANE);
    steps(game, 5);  // the fourth car is the first one again
    ASSERT_EQ(road.size(), 3u);
    EXPECT_EQ(road.back(), first);
    EXPECT_TRUE(game->getRightPool().empty());
    EXPECT_TRUE(game->getLeftEnemies().empty());
    EXPECT_EQ(game->getScore(), 100);
}

// ---------------------------------------------------------------------------------------------
// Sound preloading

TEST_F(CarGameTest, SoundsArePreloadedOnAWorkerThatLogsItsStartAndEnd) {
    auto audio = vx::installHeadlessAudio([] { return vx::Director::getInstance()->getTime(); });
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto lines = std::make_shared<Lines>();
    const int sink = vx::addLogSink([lines](const std::string& tag, const std::string& line) {
        std::lock_guard<std::mutex> lock(lines->mutex);
        if (tag == "Pravik") lines->lines.push_back(line);
    });
    auto linesSoFar = [lines] {
        std::lock_guard<std::mutex> lock(lines->mutex);
        return lines->lines;
    };
    auto has = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };

    testing_support::runScene(BrickCarGame::createScene());
    current();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has(linesSoFar(), "exit loadsound") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vx::removeLogSink(sink);

    const auto seen = linesSoFar();
    ASSERT_TRUE(has(seen, "exit loadsound"));
    const auto enter = std::find(seen.begin(), seen.end(), "enter loadsound");
    const auto exit = std::find(seen.begin(), seen.end(), "exit loadsound");
    EXPECT_LT(enter, exit);
    EXPECT_TRUE(has(seen, "enter init..."));
    const auto preloaded = audio.effects->preloadedFiles();
    for (const char* file : {"small_button.mp3", "start_game.mp3", "move.mp3", "shoot.mp3", "score_sound.mp3",
                             "loose_sound.mp3"})
        EXPECT_TRUE(has(preloaded, file)) << file;
}

}  // namespace
