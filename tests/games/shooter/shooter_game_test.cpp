// The shooter's rules on the headless engine: the set-up, the starting wall, the wall's steps
// and both ends of the game, the gun's moves, held and continuous fire, hits and points,
// pause and resume, the sound switch, reset and the back key.
#include "games/shooter/brick_shooter_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/headless_audio.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/store/key_value_store.h"
#include "home/home_scene.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::BrickShooterGame;
using brick::ConsoleButton;
using brick::Grid;
using game_test::press;
using game_test::release;
using game_test::tap;
using testing_support::stepFrames;
using Cell = std::pair<int, int>;

// Log lines from any thread (the sound preloading logs from its worker). The sink keeps its
// buffer alive, so a line arriving after the watch is gone lands harmlessly.
class LogWatch {
public:
    // The lambda captures a copy of the shared pointer and not this. Each line is stored with the
    // id of the thread that logged it, so a test can tell the worker's lines from its own.
    LogWatch() : log_(std::make_shared<Shared>()) {
        sink_ = vx::addLogSink([log = log_](const std::string& tag, const std::string& line) {
            if (tag != "Pravik") return;
            std::lock_guard<std::mutex> lock(log->mutex);
            log->lines.emplace_back(line, std::this_thread::get_id());
        });
    }
    ~LogWatch() { vx::removeLogSink(sink_); }

    // Looks every 10 ms and returns as soon as the line is there, so the 30 s are spent only on a
    // failure. The last look after the loop catches a line that arrived during the final sleep.
    bool waitFor(const std::string& line) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (threadOf(line)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return threadOf(line).has_value();
    }
    // Gives the thread of the first line that equals the text exactly, or nothing when there is
    // none. Callers that dereference the result rely on the line having been logged.
    std::optional<std::thread::id> threadOf(const std::string& line) const {
        std::lock_guard<std::mutex> lock(log_->mutex);
        for (const auto& [text, id] : log_->lines)
            if (text == line) return id;
        return std::nullopt;
    }
    int count(const std::string& line) const {
        std::lock_guard<std::mutex> lock(log_->mutex);
        int n = 0;
        for (const auto& entry : log_->lines) n += entry.first == line;
        return n;
    }

private:
    // The mutex guards the lines, since the sink may append from a worker while the test reads.
    struct Shared {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::thread::id>> lines;
    };
    std::shared_ptr<Shared> log_;
    int sink_ = 0;
};

class ShooterTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // A launch draws its starting wall from the random source, so a fixed seed gives each test
        // the same wall on every run.
        vx::seedRandom(5);
    }
    void TearDown() override {
        // The held scenes are dropped before the base class tears the headless engine down, so
        // that they do not outlive it.
        held_.clear();
        HeadlessTest::TearDown();
    }

    // The pointer returned is plain. It stays valid while held_ has the scene, so it must not be
    // used after held_.clear() once another scene runs.
    BrickShooterGame* launch(int level) {
        testing_support::runScene(BrickShooterGame::createSceneWithLevel(level));
        return current();
    }
    // The running game; its scene is kept alive so that a game replaced by a direct call can
    // still be read.
    BrickShooterGame* current() {
        // Each call adds a reference, even for a scene already held. Tests that launch in a loop
        // clear the list at the end of each round so that old scenes do not pile up.
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        return game_test::runningGame<BrickShooterGame>();
    }

    // An empty wall that does not step by itself.
    static void clearWall(BrickShooterGame* game) {
        // Without this a later frame would bring in a new top row. The loop then asks for every
        // cell, filled or not, and the bricks it takes off go to the pool, from which addBrick can
        // draw them again.
        game->unschedule(brick::kWallStepKey);
        for (int x = 0; x < brick::kBoardCols; ++x)
            for (int y = 0; y < brick::kBoardRows; ++y) game->spareBrick(x, y);
    }

    // Besides collecting the filled cells, it checks that the wall agrees with itself: a brick's
    // own coordinates must match the slot that holds it, and its picture must be visible. The set
    // is ordered by column and then row, so two walls compare directly.
    static std::set<Cell> bricksOf(const BrickShooterGame* game) {
        std::set<Cell> out;
        for (int x = 0; x < brick::kBoardCols; ++x)
            for (int y = 0; y < brick::kBoardRows; ++y)
                if (Grid* g = game->getBrick(x, y)) {
                    EXPECT_EQ(g->getX(), x);
                    EXPECT_EQ(g->getY(), y);
                    EXPECT_TRUE(g->getSprite()->isVisible());
                    out.insert({x, y});
                }
        return out;
    }

    static int muzzleColumn(const BrickShooterGame* game) {
        return game->getBrickGun()->getGridList()[brick::GUN_MUZZLE]->getX();
    }
    // Lists the columns in the order of the gun's grid list, so the folded shape shows as repeated
    // numbers: 0, 1, 2, 1 at the start and 0, 0, 1, 0 against the left wall.
    static std::vector<int> gunColumns(const BrickShooterGame* game) {
        std::vector<int> out;
        for (const Grid* g : game->getBrickGun()->getGridList()) out.push_back(g->getX());
        return out;
    }

    // Shots fired since the last take: every shot asks the firing profile to play.
    static int takeShots() {
        // Taking the events empties the record, so those of other types are lost as well. A test
        // that needs both must take the events itself first. The rfind with position 0 is a prefix
        // test on the sound's name.
        int n = 0;
        for (const auto& e : testing_support::takeEvents())
            if ((e.type == "profile_effect" || e.type == "profile_refused") && e.value.rfind("shoot_long.mp3", 0) == 0)
                ++n;
        return n;
    }

    std::vector<vx::ScenePtr> held_;
};

// ---------------------------------------------------------------------------------------------
// Set-up and panel

// The best is the shooter's own record's; the shared number may be another game's.
TEST_F(ShooterTest, SetUpPreloadsOnAWorkerAndTakesItsOwnRecordsBest) {
    // The audio's clock is the director's time, so it moves with the stepped frames and not with
    // real time.
    vx::HeadlessAudio audio = vx::installHeadlessAudio([] { return vx::Director::getInstance()->getTime(); });
    game_test::writeRecord(brick::kShooterGame, 40, 321, 1);
    // Larger than the record's 321, so a game that took the shared number would show 900 and fail
    // below.
    vx::deviceStore().setDouble("high_score", 900.0);
    // The watch has to exist before the launch, because the lines it looks for are logged while
    // the game is set up.
    LogWatch log;
    BrickShooterGame* game = launch(3);

    // The list of preloaded files is read further down, so the worker must have finished first.
    // This wait also makes sure that the earlier "enter" line is there to be dereferenced.
    ASSERT_TRUE(log.waitFor("exit loadsound"));
    ASSERT_TRUE(log.threadOf("enter loadsound"));
    EXPECT_NE(*log.threadOf("enter loadsound"), std::this_thread::get_id());
    EXPECT_EQ(*log.threadOf("enter init..."), std::this_thread::get_id());
    EXPECT_EQ(audio.effects->preloadedFiles(),
              (std::vector<std::string>{"small_button.mp3", "start_game.mp3", "move.mp3", "shoot.mp3",
                                        "score_sound.mp3", "loose_sound.mp3"}));

    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(game->getHScore(), 321);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "321");
    EXPECT_EQ(game->getScoreLabel()->getString(), "0");
    EXPECT_EQ(game->getLevelLabel()->getString(), "3");
    EXPECT_FALSE(game->getIsAutoShooting());
    EXPECT_FALSE(game->getIsAutoLevel());
    game_test::Record record = game_test::readRecord(brick::kShooterGame);
    EXPECT_TRUE(record.loaded);
    // The record was written with level 1 above, so a 3 here shows that the start itself stored
    // the new level, while the best of 321 was kept.
    EXPECT_EQ(record.level, 3);
    EXPECT_EQ(record.hScore, 321);
}

TEST_F(ShooterTest, PanelLabelsTheLevelSpeedAndHidesTheGoal) {
    BrickShooterGame* game = launch(0);
    EXPECT_EQ(game->consoleSceneName(), "shooter");
    EXPECT_EQ(game->getScoreCaption()->getString(), "Score");
    EXPECT_EQ(game->getHiScoreCaption()->getString(), "Hi-Score");
    EXPECT_EQ(game->getLevelCaption()->getString(), "Speed");
    // Stops the test on a missing label before the lines below dereference it. The goal's caption
    // and value exist with their texts and are merely invisible.
    ASSERT_TRUE(game->getSpeedCaption() && game->getSpeedLabel());
    EXPECT_EQ(game->getSpeedCaption()->getString(), "Goal");
    EXPECT_EQ(game->getSpeedLabel()->getString(), "0%");
    EXPECT_FALSE(game->getSpeedCaption()->isVisible());
    EXPECT_FALSE(game->getSpeedLabel()->isVisible());
}

// The flag comes from the stored switch, not forced on.
TEST_F(ShooterTest, SoundFlagFollowsTheStoredSwitch) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        brick::UserDataController::getInstance()->saveIsSound(on);
        // Throws away what the previous round recorded, so that the start sound counted below
        // belongs to this launch.
        testing_support::takeEvents();
        BrickShooterGame* game = launch(0);
        EXPECT_EQ(game->getIsSound(), on);
        EXPECT_EQ(game->soundIconShowsOn(), on);
        auto effects = game_test::valuesOf(testing_support::takeEvents(), "effect");
        EXPECT_EQ(std::count(effects.begin(), effects.end(), "start_game.mp3"), on ? 1 : 0);
        // The default is the opposite of the expected value, so a missing key fails instead of
        // passing by luck.
        EXPECT_EQ(vx::deviceStore().getBool("GAME_IS_SOUND", !on), on);
    }
}

// ---------------------------------------------------------------------------------------------
// The wall

TEST_F(ShooterTest, StartingWallFollowsTheDrawsAndStaysUnderTheLevelsHeight) {
    struct Case {
        int level;
        int highestRow;  // floor(u x START_ROWS) rows at most, so rows 0 .. START_ROWS - 2
    };
    // By the rule above, 11 belongs to a START_ROWS of 13: the largest height is 12, which fills
    // rows 0 to 11. In the same way 8 belongs to a START_ROWS of 10.
    for (Case c : {Case{0, 11}, Case{9, 8}}) {
        SCOPED_TRACE(c.level);
        int highest = -1;
        // Many seeds are needed because the check after the loop asks for equality: the highest
        // row must actually be reached by some wall, and not just respected by all of them.
        for (unsigned seed = 1; seed <= 60; ++seed) {
            vx::seedRandom(seed);
            BrickShooterGame* game = launch(c.level);
            // The same draws in the same order: a column's height, then one per row.
            vx::seedRandom(seed);
            std::set<Cell> want;
            for (int x = 0; x < brick::kBoardCols; ++x) {
                // The cast cuts the fraction off. With START_ROWS 13 a draw of 0.5 gives 6.5 and
                // so a height of 6, and rows 0 to 5 then take one draw each. A row left empty uses
                // up its draw too, which keeps the two sequences in step.
                const int height = static_cast<int>(vx::random0_1() * brick::START_ROWS[c.level]);
                for (int y = 0; y < height; ++y)
                    if (vx::random0_1() < 0.85) want.insert({x, y});
            }
            const std::set<Cell> got = bricksOf(game);
            ASSERT_EQ(got, want) << "seed " << seed;
            for (auto [x, y] : got) highest = std::max(highest, y);
            // A fresh game has no spare cells; they come from bricks that leave the wall.
            EXPECT_TRUE(game->getCellPool().empty());
            held_.clear();
        }
        EXPECT_EQ(highest, c.highestRow);
    }
}

TEST_F(ShooterTest, WallStepsDownAtTheLevelsIntervalWithANewRandomTopRow) {
    struct Case {
        int level;
        int frames;  // the first frame at or after DESCENT_INTERVALS[level]
    };
    // At 60 frames a second 45 frames are 0.75 s, so a step on frame 45 but not on 44 puts the
    // level 0 interval between 0.733 and 0.75 s.
    for (Case c : {Case{0, 45}, Case{3, 38}, Case{4, 34}, Case{9, 15}}) {
        SCOPED_TRACE(c.level);
        BrickShooterGame* game = launch(c.level);
        clearWall(game);
        game->addBrick(4, 5);
        // Kept to show that the step moves the same cell down a row and does not build another one
        // there.
        Grid* marker = game->getBrick(4, 5);
        // Counted with the marker already out of the pool. With 8 new bricks in the top row, want
        // holds 9 cells with the marker, and the pool must have shrunk by 8: spare + 1 - 9.
        const size_t spare = game->getCellPool().size();
        // clearWall took the step off its schedule. Scheduling it again under the same key starts
        // the interval from zero here, so the frames below can be counted exactly.
        game->schedule([game](float) { game->moveAllBrick(); }, brick::DESCENT_INTERVALS[c.level],
                       brick::kWallStepKey);
        stepFrames(c.frames - 1);
        EXPECT_EQ(marker->getY(), 5);
        // Seeded just before the frame that steps, so the top row takes the first draws of this
        // sequence and the loop below can repeat them.
        vx::seedRandom(99);
        stepFrames(1);
        EXPECT_EQ(game->getBrick(4, 6), marker);
        EXPECT_EQ(game->getBrick(4, 5), nullptr);
        EXPECT_EQ(marker->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(4, 6));
        vx::seedRandom(99);
        std::set<Cell> want{{4, 6}};
        for (int x = 0; x < brick::kBoardCols; ++x)
            if (vx::random0_1() < 0.85) want.insert({x, 0});
        EXPECT_EQ(bricksOf(game), want);
        // The new top row came out of the pool.
        EXPECT_EQ(game->getCellPool().size(), spare + 1 - want.size());
        held_.clear();
    }
}

TEST_F(ShooterTest, WallReachingTheBottomRowOrTheGunEndsTheGame) {
    struct Case {
        const char* name;
        Cell brick;
        bool over;
    };
    // Each cell is the place before the step, and the brick lands one row lower. The gun stands in
    // columns 0 to 2 of row 19 with its muzzle at column 1, row 18. So a brick from (1, 17) lands
    // on the muzzle, while one from (2, 17) lands beside it at (2, 18) and the game goes on.
    const std::vector<Case> cases{
        {"into row 19 away from the gun", {6, 18}, true},
        {"into row 19 beside the gun", {3, 18}, true},
        {"onto the muzzle", {1, 17}, true},
        {"one row short", {6, 17}, false},
        {"beside the muzzle", {2, 17}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that the 30 read back below was stored by this game over and
        // not by an earlier case.
        vx::deviceStore().setDouble("high_score", 0);
        BrickShooterGame* game = launch(2);
        clearWall(game);
        game->addBrick(c.brick.first, c.brick.second);
        game->setScore(30);
        game->setHScore(30);
        // Drops the launch's own start sound, which would otherwise be counted with that of the
        // replacing game.
        testing_support::takeEvents();
        // A direct call needs no frame: when the game ends, the replacing scene is already the
        // running one on return. The old game can still be asked for its state because launch
        // holds its scene.
        game->moveAllBrick();

        BrickShooterGame* now = game_test::runningGame<BrickShooterGame>();
        const auto events = game_test::soundsAndCalls(testing_support::takeEvents());
        if (!c.over) {
            EXPECT_EQ(now, game);
            EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
            EXPECT_TRUE(events.empty());
            held_.clear();
            continue;
        }
        ASSERT_NE(now, game);
        EXPECT_EQ(game->getState(), brick::GAME_OVER);
        // The order is part of the check: the host call, then the explosion, then the start sound
        // of the new game.
        EXPECT_EQ(events, (std::vector<std::string>{"host:showFbCompleteAd", "effect:explosion.mp3",
                                                    "effect:start_game.mp3"}));
        EXPECT_EQ(vx::deviceStore().getDouble("high_score", 0), 30);
        EXPECT_EQ(now->getState(), brick::GAME_PLAYING);
        EXPECT_EQ(now->getScore(), 0);
        EXPECT_EQ(now->getHScore(), 30);
        EXPECT_EQ(now->getLevel(), 2);
        // The start of the new game has written the record again, with the score back at 0 and the
        // best carried over.
        game_test::Record record = game_test::readRecord(brick::kShooterGame);
        EXPECT_EQ(record.score, 0);
        EXPECT_EQ(record.hScore, 30);
        held_.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Bullets

TEST_F(ShooterTest, BulletIntoAnEmptyColumnLeavesAtTheTopWithItsPicture) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    // Spared bricks stay in the scene as hidden nodes, so the count is taken after the wall is
    // cleared and differs later by the bullet alone.
    const size_t nodes = game->countNodes();
    game->onShootBtn();
    ASSERT_EQ(game->getBullets().size(), 1u);
    // A weak pointer, since a strong one would keep the picture alive and hide a leak.
    std::weak_ptr<vx::Sprite> picture = game->getBullets()[0]->getSprite();
    EXPECT_EQ(game->countNodes(), nodes + 1);
    // Half a second, longer than a bullet's flight to the top.
    stepFrames(30);
    EXPECT_TRUE(game->getBullets().empty());
    EXPECT_EQ(game->countNodes(), nodes);
    EXPECT_TRUE(picture.expired());
    EXPECT_EQ(game->getScore(), 0);
}

TEST_F(ShooterTest, AHitScoresLevelPlusOneAndItsCellIsTheNextOneReused) {
    for (int level : {0, 4, 9}) {
        SCOPED_TRACE(level);
        BrickShooterGame* game = launch(level);
        game->unschedule(brick::kWallStepKey);
        // With nothing spare at the start, the one cell in the pool after the shot must be the one
        // that was hit.
        ASSERT_TRUE(game->getCellPool().empty());
        // The gun under a column that has bricks.
        auto lowestBrick = [game](int x) {
            // Searches from the bottom row upwards, so it finds the brick that a bullet meets
            // first, or -1 for an empty column.
            for (int y = brick::kBoardRows - 1; y >= 0; --y)
                if (game->getBrick(x, y)) return y;
            return -1;
        };
        // The muzzle starts in column 1 and needs 8 moves to reach column 9, so 9 tries cover
        // every column to its right. Moving the gun directly avoids the button's repeats.
        for (int i = 0; i < 9 && lowestBrick(muzzleColumn(game)) < 0; ++i)
            game->moveBrick(game->getBrickGun(), brick::RIGHT);
        const int x = muzzleColumn(game), y = lowestBrick(x);
        ASSERT_GE(y, 0);
        // Stays valid after the hit, because the pool takes the cell over from the wall.
        Grid* hit = game->getBrick(x, y);

        game->onShootBtn();
        stepFrames(30);
        EXPECT_EQ(game->getScore(), level + 1);
        EXPECT_EQ(game->getScoreLabel()->getString(), std::to_string(level + 1));
        EXPECT_EQ(game->getHiScoreLabel()->getString(), std::to_string(level + 1));
        EXPECT_EQ(game->getBrick(x, y), nullptr);
        EXPECT_TRUE(game->getBullets().empty());
        ASSERT_EQ(game->getCellPool().size(), 1u);
        EXPECT_EQ(game->getCellPool().front().get(), hit);
        EXPECT_FALSE(hit->getSprite()->isVisible());
        // The hidden picture remains a child of the game, so using the cell again adds no node.
        EXPECT_EQ(hit->getSprite()->getParent(), game);

        // Cell (7, 0) may hold a brick already, so it is emptied first. That brick goes behind the
        // hit cell, and addBrick takes from the front.
        game->spareBrick(7, 0);  // (the pool's front stays the hit cell)
        game->addBrick(7, 0);
        EXPECT_EQ(game->getBrick(7, 0), hit);
        EXPECT_TRUE(hit->getSprite()->isVisible());
        EXPECT_EQ(hit->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(7, 0));
        held_.clear();
    }
}

// A scene replaced with bullets in flight takes them with it.
TEST_F(ShooterTest, BulletsInFlightDieWithTheirScene) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    tap(game, ConsoleButton::Up);
    // 10 frames are 0.167 s, enough for shots at 0, 0.045, 0.09 and 0.135 s, all still on their
    // way up.
    stepFrames(10);
    std::vector<std::weak_ptr<vx::Sprite>> pictures;
    for (brick::Bullet* b : game->getBullets()) pictures.push_back(b->getSprite());
    ASSERT_GE(pictures.size(), 2u);
    std::weak_ptr<vx::Node> node = game->shared_from_this();

    testing_support::runScene(vx::Scene::create());
    // The references held by the test would keep the old scene alive, so they go before the check
    // that it has died.
    held_.clear();
    stepFrames(1);
    EXPECT_TRUE(node.expired());
    for (const auto& p : pictures) EXPECT_TRUE(p.expired());
}

// Continuous fire into an empty column: the scene does not grow.
TEST_F(ShooterTest, ContinuousFireKeepsTheSceneSize) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    tap(game, ConsoleButton::Up);
    // The first second lets the number of bullets in flight reach its steady level before the base
    // count is taken.
    stepFrames(60);
    const size_t settled = game->countNodes();
    for (int second = 0; second < 10; ++second) {
        stepFrames(60);
        // One more node is allowed because the count depends on where between two shots the sample
        // falls. The first round ends 2 s after the fire began, hence second + 2.
        EXPECT_LE(game->countNodes(), settled + 1) << "after " << second + 2 << " s";
    }
}

// ---------------------------------------------------------------------------------------------
// Firing

TEST_F(ShooterTest, HeldActionButtonFiresEvery45Milliseconds) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    takeShots();
    press(game, ConsoleButton::Action);
    // Shots at 0, 0.045 and 0.09 s after the press: with the press itself (frame 0), then each
    // on the first frame that reaches its time, frame 3 (0.05 s) and frame 6 (0.1 s).
    std::vector<int> shotFrames;
    // Round 0 reads what the press fired before any frame has run. The inner loop adds one entry
    // per shot, so two shots in one frame would show as a repeated number.
    for (int f = 0; f <= 8; ++f) {
        if (f > 0) stepFrames(1);
        for (int n = takeShots(); n > 0; --n) shotFrames.push_back(f);
    }
    EXPECT_EQ(shotFrames, (std::vector<int>{0, 3, 6}));
    release(game, ConsoleButton::Action);
    stepFrames(30);
    EXPECT_EQ(takeShots(), 0);
    // Releasing the button must also remove the firing action, or it would go on shooting.
    EXPECT_EQ(game->getActionByTag(brick::kFireTag), nullptr);
}

TEST_F(ShooterTest, FirstShotPlaysTheFiringSoundOnItsProfile) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    testing_support::takeEvents();
    game->onShootBtn();
    game->onShootBtn();  // while the first sound still plays: silent
    auto events = testing_support::takeEvents();
    EXPECT_EQ(game_test::valuesOf(events, "profile_effect"), (std::vector<std::string>{"shoot_long.mp3"}));
    EXPECT_EQ(game_test::valuesOf(events, "profile_refused"), (std::vector<std::string>{"shoot_long.mp3"}));
    // A refused sound does not cancel its shot: both bullets are in flight.
    EXPECT_EQ(game->getBullets().size(), 2u);
}

TEST_F(ShooterTest, UpOrDownTogglesContinuousFireAndTheActionButtonWaits) {
    for (ConsoleButton toggle : {ConsoleButton::Up, ConsoleButton::Down}) {
        SCOPED_TRACE(toggle == ConsoleButton::Up ? "up" : "down");
        BrickShooterGame* game = launch(0);
        clearWall(game);
        testing_support::takeEvents();
        press(game, toggle);  // acts when the touch ends
        stepFrames(10);
        EXPECT_EQ(takeShots(), 0);
        release(game, toggle);
        EXPECT_TRUE(game->getIsAutoShooting());
        // takeShots emptied the record just before the release, so these events belong to the
        // release alone. They are taken whole because the move sound is checked as well.
        const auto events = testing_support::takeEvents();
        EXPECT_EQ(game_test::valuesOf(events, "effect"), (std::vector<std::string>{"move.mp3"}));
        EXPECT_EQ(game_test::valuesOf(events, "profile_effect"), (std::vector<std::string>{"shoot_long.mp3"}))
            << "the first shot comes with the release";
        stepFrames(50);
        EXPECT_EQ(takeShots(), 18);  // then at 0.045, ... 0.81 s of 0.83 s

        press(game, ConsoleButton::Action);
        release(game, ConsoleButton::Action);
        // Letting go of the action button ends held fire, but must leave the action of continuous
        // fire running.
        EXPECT_NE(game->getActionByTag(brick::kFireTag), nullptr);
        stepFrames(50);
        // 100 frames after the first shot are 1.667 s, in which 37 repeats fall due (37 x 0.045 =
        // 1.665). 18 of them were taken above, which leaves 19.
        EXPECT_EQ(takeShots(), 19);

        tap(game, toggle);
        EXPECT_FALSE(game->getIsAutoShooting());
        stepFrames(30);
        EXPECT_EQ(takeShots(), 0);
        held_.clear();
    }
}

TEST_F(ShooterTest, FirstPressOfAGameThatWaitsStartsIt) {
    for (ConsoleButton button : {ConsoleButton::Up, ConsoleButton::Action, ConsoleButton::Left}) {
        testing_support::runScene(BrickShooterGame::createScene());
        BrickShooterGame* game = current();
        ASSERT_EQ(game->getState(), brick::GAME_READY);
        // A scene made without a level has no gun until the game starts, so the start must create
        // it.
        EXPECT_EQ(game->getBrickGun(), nullptr);
        tap(game, button);
        EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
        ASSERT_NE(game->getBrickGun(), nullptr);
        EXPECT_EQ(gunColumns(game), (std::vector<int>{0, 1, 2, 1}));
        // The press that starts the game is used up by that: even the release of Up does not
        // switch continuous fire on.
        EXPECT_FALSE(game->getIsAutoShooting());
        held_.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// The gun's moves

TEST_F(ShooterTest, HeldLeftAtTheLeftWallFoldsOnceAndTheRepeatsChangeNothing) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    press(game, ConsoleButton::Left);
    // The muzzle goes to column 0 and the left wing, already there, ends up under the centre.
    EXPECT_EQ(gunColumns(game), (std::vector<int>{0, 0, 1, 0}));
    // 40 frames are 0.667 s and hold the repeats due at 0.16, 0.24 and so on to 0.64 s. None of
    // them may push the folded gun further.
    stepFrames(40);
    EXPECT_EQ(gunColumns(game), (std::vector<int>{0, 0, 1, 0}));
    release(game, ConsoleButton::Left);
    for (Grid* g : game->getBrickGun()->getGridList())
        EXPECT_EQ(g->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(g->getX(), g->getY()));

    press(game, ConsoleButton::Right);
    EXPECT_EQ(gunColumns(game), (std::vector<int>{0, 1, 2, 1}));
    stepFrames(60);  // 0.16 s, then every 0.08 s: at the right wall long before 1 s
    release(game, ConsoleButton::Right);
    // The mirror image of the left fold. From column 1 the muzzle needs 8 moves, the last of them
    // due at 0.16 + 7 x 0.08 = 0.72 s.
    EXPECT_EQ(gunColumns(game), (std::vector<int>{8, 9, 9, 9}));
}

TEST_F(ShooterTest, PressingTheGunIntoTheWallEndsTheGameButARepeatDoesNot) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    game->addBrick(2, 18);
    press(game, ConsoleButton::Right);
    // The old scene is still held, so its address cannot be used again for the new game and the
    // comparison means something.
    EXPECT_NE(game_test::runningGame<BrickShooterGame>(), game);
    held_.clear();

    game = current();
    clearWall(game);
    press(game, ConsoleButton::Right);  // muzzle at column 2
    game->addBrick(3, 18);
    // 12 frames are 0.2 s. The first repeat is due at 0.16 s and the second at 0.24 s, so exactly
    // one move happens.
    stepFrames(12);                     // the first repeat puts the muzzle on it
    EXPECT_EQ(muzzleColumn(game), 3);
    EXPECT_EQ(game_test::runningGame<BrickShooterGame>(), game);
    release(game, ConsoleButton::Right);
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

TEST_F(ShooterTest, SPClicksTwiceAndPauseFreezesTheWall) {
    BrickShooterGame* game = launch(0);
    LogWatch log;
    testing_support::takeEvents();
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);
    // The button clicks twice but pauses once; a second pause would show as another line.
    EXPECT_EQ(log.count("enter pause game..."), 1);
    auto effects = game_test::valuesOf(testing_support::takeEvents(), "effect");
    EXPECT_EQ(effects, (std::vector<std::string>{"small_button.mp3", "small_button.mp3"}));
    EXPECT_FALSE(game->isScheduled(brick::kWallStepKey));
    const std::set<Cell> wall = bricksOf(game);
    // Two seconds, in which a running wall at level 0 would have stepped more than once.
    stepFrames(120);
    EXPECT_EQ(bricksOf(game), wall);

    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_TRUE(game->isScheduled(brick::kWallStepKey));
    // One full interval of level 0, so the wall steps once after the resume.
    stepFrames(45);
    EXPECT_NE(bricksOf(game), wall);
}

// While paused nothing scores: the firing and the bullets stop with the wall; the gun moves.
TEST_F(ShooterTest, PauseStopsContinuousFireAndTheBulletsUntilTheResume) {
    BrickShooterGame* game = launch(0);
    // The wall stands still, so a change in the score can come from bullets alone.
    game->unschedule(brick::kWallStepKey);
    // A full column over the muzzle keeps every bullet busy.
    for (int y = 0; y < 15; ++y) game->addBrick(1, y);
    tap(game, ConsoleButton::Up);
    stepFrames(20);
    ASSERT_GT(game->getScore(), 0);
    ASSERT_FALSE(game->getBullets().empty());

    tap(game, ConsoleButton::SP);
    // Discards the shots fired before the pause, so that the next count covers the paused time
    // only.
    takeShots();
    const double score = game->getScore();
    std::vector<int> rows;
    for (brick::Bullet* b : game->getBullets()) {
        rows.push_back(b->getY());
        EXPECT_FALSE(b->getSprite()->isVisible());
    }
    // Three seconds, far longer than a bullet's flight, so one that still moved would have changed
    // its row or left the list.
    stepFrames(180);
    EXPECT_EQ(game->getScore(), score);
    EXPECT_EQ(takeShots(), 0);
    std::vector<int> rowsLater;
    for (brick::Bullet* b : game->getBullets()) rowsLater.push_back(b->getY());
    // Comparing the whole lists checks the number of bullets as well as their rows.
    EXPECT_EQ(rowsLater, rows);
    // Continuous fire stays switched on, and the gun still moves (away from the column).
    EXPECT_TRUE(game->getIsAutoShooting());
    press(game, ConsoleButton::Right);
    release(game, ConsoleButton::Right);
    EXPECT_EQ(muzzleColumn(game), 2);
    // Brings the muzzle back under the filled column, without which the bullets after the resume
    // could miss it and the score might not rise.
    press(game, ConsoleButton::Left);
    release(game, ConsoleButton::Left);

    tap(game, ConsoleButton::SP);
    for (brick::Bullet* b : game->getBullets()) EXPECT_TRUE(b->getSprite()->isVisible());
    stepFrames(30);
    EXPECT_GT(takeShots(), 5);
    EXPECT_GT(game->getScore(), score);
}

TEST_F(ShooterTest, HeldFireAcrossAPauseResumesOnlyWhileStillHeld) {
    for (bool releasedDuringPause : {false, true}) {
        SCOPED_TRACE(releasedDuringPause);
        BrickShooterGame* game = launch(0);
        clearWall(game);
        press(game, ConsoleButton::Action);
        stepFrames(10);
        tap(game, ConsoleButton::SP);
        takeShots();
        stepFrames(60);
        EXPECT_EQ(takeShots(), 0);
        // The pause has already stopped the fire, but the release must still be noticed, or the
        // resume would go on firing with no button held.
        if (releasedDuringPause) release(game, ConsoleButton::Action);
        tap(game, ConsoleButton::SP);
        stepFrames(26);  // shots at 0 .. 0.405 s of 0.43 s
        // The resume fires at once and then every 0.045 s: one shot at 0 and nine more up to 0.405
        // s make 10.
        EXPECT_EQ(takeShots(), releasedDuringPause ? 0 : 10);
        release(game, ConsoleButton::Action);
        held_.clear();
    }
}

TEST_F(ShooterTest, ContinuousFireSwitchedOnDuringThePauseStartsAtTheResume) {
    BrickShooterGame* game = launch(0);
    clearWall(game);
    tap(game, ConsoleButton::SP);
    tap(game, ConsoleButton::Up);
    // The switch changes during the pause, but the firing itself waits for the resume.
    EXPECT_TRUE(game->getIsAutoShooting());
    takeShots();
    stepFrames(60);
    EXPECT_EQ(takeShots(), 0);
    tap(game, ConsoleButton::SP);
    stepFrames(26);
    // Ten shots in 26 frames again, so the first one comes with the resume and not 0.045 s later.
    EXPECT_EQ(takeShots(), 10);
}

// ---------------------------------------------------------------------------------------------
// Reset, the sound switch across it, the back key

TEST_F(ShooterTest, ResetStoresTheHighScoreAndStartsAgainAtTheSameLevel) {
    BrickShooterGame* game = launch(6);
    game->setScore(17);
    game->setHScore(17);
    tap(game, ConsoleButton::Reset);
    BrickShooterGame* now = current();
    ASSERT_NE(now, game);
    EXPECT_EQ(vx::deviceStore().getDouble("high_score", 0), 17);
    EXPECT_EQ(now->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(now->getLevel(), 6);
    EXPECT_EQ(now->getScore(), 0);
    EXPECT_EQ(now->getHScore(), 17);
    game_test::Record record = game_test::readRecord(brick::kShooterGame);
    // The 17 points went to the best alone; the restarted game has stored its own score of 0.
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.level, 6);

    testing_support::runScene(BrickShooterGame::createScene());
    BrickShooterGame* waiting = current();
    tap(waiting, ConsoleButton::Reset);
    // A game still waiting to start ignores the reset and its scene is not replaced.
    EXPECT_EQ(game_test::runningGame<BrickShooterGame>(), waiting);
}

TEST_F(ShooterTest, MusicSwitchedOffSurvivesResetAndGameOver) {
    BrickShooterGame* game = launch(0);
    tap(game, ConsoleButton::Music);
    ASSERT_FALSE(game->getIsSound());
    tap(game, ConsoleButton::Reset);
    game = current();
    EXPECT_FALSE(game->getIsSound());
    clearWall(game);
    // Column 5 is away from the gun. The brick drops into row 19 and ends the game, so the switch
    // is checked across a second kind of restart.
    game->addBrick(5, 18);
    game->moveAllBrick();
    game = current();
    EXPECT_FALSE(game->getIsSound());
    EXPECT_FALSE(game->soundIconShowsOn());
}

TEST_F(ShooterTest, BackKeyGoesHomeWithTheShooterSelected) {
    BrickShooterGame* game = launch(0);
    // Points of an unfinished game. The record read at the end must still hold 0, so leaving by
    // this key does not store them.
    game->setScore(12);
    tap(game, ConsoleButton::OnOff);
    // The home layer is looked up by name in the scene that runs right after the tap, with no
    // frame stepped between.
    auto* home = vx::Director::getInstance()->getRunningScene()->getChildByName<brick::HomeScene>(brick::kHomeLayerName);
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->getLetterIdx(), 4);
    EXPECT_EQ(game_test::readRecord(brick::kShooterGame).score, 0);
}

}  // namespace
