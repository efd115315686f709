// The shared game lifecycle, through a small game that records which of its steps the shell
// calls.
#include "games/shell/game_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/action.h"
#include "home/home_scene.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::ConsoleButton;
using brick::GAME_PAUSED;
using brick::GAME_PLAYING;
using brick::GAME_READY;
using game_test::gameOf;
using game_test::runningGame;
using game_test::tap;
using vx::TouchPhase;

// Scenes made by the fake game's factories, for the test to look at.
int scenesMade = 0;

// Most overrides append a word to calls instead of doing any work, so a test can compare which
// steps the shell ran and in what order. Held moves are only counted, since the tests care about
// their number.
class FakeGame : public brick::GameScene {
public:
    // Hides the base template of the same name, hence the qualified call; the template argument
    // makes the shell build this class.
    static vx::ScenePtr createSceneWithLevel(int level) { return GameScene::createSceneWithLevel<FakeGame>(level); }
    static vx::ScenePtr createScene() { return GameScene::createScene<FakeGame>(); }

    brick::GameType gameType() const override { return brick::kShooterGame; }
    // Uses the factory without a level, so a game that replaces another ends its calls with
    // "created", which the reset test looks for.
    vx::ScenePtr createFreshScene() const override { return createScene(); }

    std::vector<std::string> soundsToPreload() const override { return {"a.mp3", "b.mp3"}; }
    void initGame() override { calls.push_back("initGame"); }
    // Unlike the other recording steps, this one still runs the shared version, and records itself
    // only afterwards.
    void addInfo() override {
        GameScene::addInfo();
        calls.push_back("addInfo");
    }
    void onLeftBtn() override { calls.push_back("left"); }
    void onRightBtn() override { calls.push_back("right"); }
    void onUpBtn() override { calls.push_back("up"); }
    void onDownBtn() override { calls.push_back("down"); }
    void onShootBtn() override { calls.push_back("shoot"); }

    std::vector<std::string> calls;
    int moves = 0;
    // Returned by savesOnDoubleKey(), so one class can play both a game that saves on the quick
    // second press and one that does not.
    bool saveOnDouble = true;

protected:
    void styleFrame(brick::FrameStyle& style) const override { style.sceneName = "shooter"; }
    // Both factories end up here; withLevel tells them apart. The counter is not set back between
    // tests, so a test has to compare it with a value taken earlier.
    void onSceneCreated(bool withLevel) override {
        ++scenesMade;
        calls.push_back(withLevel ? "created with level" : "created");
    }
    void onGameStart() override { calls.push_back("own start"); }
    void stopGameTimer() override { calls.push_back("stop timer"); }
    void restartGameTimer() override { calls.push_back("restart timer"); }
    void moveHeld(brick::DIRECTION) override { ++moves; }
    std::string gameOverSound() const override { return "explosion.mp3"; }
    void stopMovingObjects() override { calls.push_back("stop moving"); }
    bool savesOnDoubleKey() const override { return saveOnDouble; }
};

class GameSceneTest : public testing_support::HeadlessTest {
protected:
    // Creation with a level also writes the record, with score 0, so a test that begins here has a
    // stored record before it does anything.
    FakeGame* start(int level) {
        testing_support::runScene(FakeGame::createSceneWithLevel(level));
        return current();
    }
    // The running game. The test keeps its scene alive, so that a game replaced by a direct
    // call (outside a frame or event, where the engine drops it at once) can still be read.
    FakeGame* current() {
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        // Null when the running scene is not a FakeGame, as after a return to the home scene.
        return runningGame<FakeGame>();
    }
    void TearDown() override {
        // Lets go of the kept scenes before the base class tears down; left to the destructor,
        // they would outlive that step.
        held_.clear();
        HeadlessTest::TearDown();
    }
    std::vector<vx::ScenePtr> held_;
};

TEST_F(GameSceneTest, CreationSetsUpInOrderAndWritesTheChosenLevel) {
    // None of these numbers is 6 or 0, so the level and score read back below cannot be left over
    // from this record.
    game_test::writeRecord(brick::kShooterGame, 30, 500, 2);
    auto log = game_test::captureLog();
    // The scene is built but not run, so the calls seen are those of creation alone.
    vx::ScenePtr scene = FakeGame::createSceneWithLevel(6);
    FakeGame* game = gameOf<FakeGame>(scene.get());
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->getParent(), scene.get());
    EXPECT_EQ(game->calls, (std::vector<std::string>{"initGame", "addInfo", "created with level"}));
    EXPECT_EQ(game->getState(), GAME_READY);

    // The record was written with the new level (and this scene's values, which a game that
    // does not start during its set-up has not read yet) and read back.
    auto record = game_test::readRecord(brick::kShooterGame);
    EXPECT_EQ(record.level, 6);
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(game->getLevelLabel()->getString(), "6");
    EXPECT_FALSE(game->getPauseIcon()->isVisible());
    EXPECT_EQ(log->lines.front(), "exit loadsound");
}

// No record is written beforehand, so one that loads could only have come from the factory.
TEST_F(GameSceneTest, LevelLessFactoryNeitherSavesNorLoads) {
    vx::ScenePtr scene = FakeGame::createScene();
    FakeGame* game = gameOf<FakeGame>(scene.get());
    EXPECT_EQ(game->calls.back(), "created");
    EXPECT_FALSE(game_test::readRecord(brick::kShooterGame).loaded);
}

// One button event and what it should cause; an empty list means that no recorded step may run.
struct Dispatch {
    ConsoleButton button;
    TouchPhase phase;
    std::vector<std::string> calls;  // the game's steps it triggers
};

TEST_F(GameSceneTest, ButtonsActOnThePhaseTheirKindActsOn) {
    const std::vector<Dispatch> table{
        {ConsoleButton::Left, TouchPhase::Began, {"left"}},
        {ConsoleButton::Right, TouchPhase::Began, {"right"}},
        {ConsoleButton::Down, TouchPhase::Began, {"down"}},
        {ConsoleButton::Left, TouchPhase::Ended, {}},
        {ConsoleButton::Down, TouchPhase::Canceled, {}},
        {ConsoleButton::Left, TouchPhase::Moved, {}},
        // Up only moves in games that say so; here it acts on release.
        {ConsoleButton::Up, TouchPhase::Began, {}},
        {ConsoleButton::Up, TouchPhase::Ended, {"up"}},
        {ConsoleButton::Up, TouchPhase::Canceled, {"up"}},
        {ConsoleButton::Action, TouchPhase::Began, {"shoot"}},
        {ConsoleButton::Action, TouchPhase::Ended, {}},
        {ConsoleButton::SP, TouchPhase::Began, {}},
        {ConsoleButton::SP, TouchPhase::Canceled, {"own start"}},
        {ConsoleButton::Reset, TouchPhase::Began, {}},
        {ConsoleButton::Music, TouchPhase::Began, {}},
        {ConsoleButton::OnOff, TouchPhase::Began, {}},
    };
    for (const auto& row : table) {
        // A new game for each row, because a row can change the state: S/P starts the game, and a
        // second S/P would then pause it.
        FakeGame* game = start(0);
        // Drops the entries made during creation, leaving only what the button causes.
        game->calls.clear();
        game->onConsoleButton(row.button, row.phase);
        EXPECT_EQ(game->calls, row.calls) << "button " << static_cast<int>(row.button) << " phase "
                                    << static_cast<int>(row.phase);
    }
}

TEST_F(GameSceneTest, StartRunsTheSharedStepsThenTheGamesOwn) {
    FakeGame* game = start(0);
    game->runAction(vx::DelayTime::create(10));  // something left running from before
    // Any value but 19 would do, so that the 19 expected below is known to come from the start.
    game->setIntroYIndex(4);
    auto intro = vx::Sprite::create();
    intro->setTag(brick::INTRO_CELL_TAG);
    game->addChild(intro, 99);
    testing_support::takeEvents();

    game->startGame(true);
    EXPECT_EQ(game->getState(), GAME_PLAYING);
    EXPECT_EQ(game->getIntroYIndex(), 19);
    EXPECT_EQ(game->getChildByName("layer_Vexmo"), nullptr);
    EXPECT_EQ(game->getChildByTag(brick::INTRO_CELL_TAG), nullptr);
    // The ten-second delay from above would still be running if the start had not stopped it. The
    // fake game's own start adds no action.
    EXPECT_EQ(game->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(game->calls.back(), "own start");
    EXPECT_EQ(game_test::valuesOf(testing_support::takeEvents(), "effect"),
              std::vector<std::string>{"start_game.mp3"});
}

TEST_F(GameSceneTest, PauseButtonCyclesThroughTheStateTable) {
    FakeGame* game = start(0);
    tap(game, ConsoleButton::SP);  // ready: start
    ASSERT_EQ(game->getState(), GAME_PLAYING);
    game->calls.clear();

    // Each row is the outcome of one more tap, beginning from a playing game. Three taps therefore
    // stop the timer, restart it and stop it again.
    const std::vector<std::pair<brick::GAME_STATE, bool>> expected{
        {GAME_PAUSED, true}, {GAME_PLAYING, false}, {GAME_PAUSED, true}};
    for (auto [state, iconShown] : expected) {
        tap(game, ConsoleButton::SP);
        EXPECT_EQ(game->getState(), state);
        EXPECT_EQ(game->getPauseIcon()->isVisible(), iconShown);
    }
    EXPECT_EQ(game->calls, (std::vector<std::string>{"stop timer", "restart timer", "stop timer"}));

    // Any other state only logs.
    game->setState(brick::GAME_OVER);
    auto log = game_test::captureLog();
    tap(game, ConsoleButton::SP);
    // The whole list is compared, so the tap may log this one line and nothing else.
    EXPECT_EQ(log->lines, std::vector<std::string>{"invalid game state..."});
    EXPECT_EQ(game->getState(), brick::GAME_OVER);
}

TEST_F(GameSceneTest, ClickSoundsComeBeforeOrAfterTheirCall) {
    FakeGame* game = start(0);
    // Set by hand so that the first MUSIC tap is known to switch the sound off.
    game->setIsSound(true);
    testing_support::takeEvents();

    // MUSIC: switching off plays nothing, switching on clicks afterwards.
    tap(game, ConsoleButton::Music);
    EXPECT_FALSE(game->getIsSound());
    EXPECT_FALSE(game->soundIconShowsOn());
    EXPECT_TRUE(game_test::valuesOf(testing_support::takeEvents(), "effect").empty());
    tap(game, ConsoleButton::Music);
    EXPECT_TRUE(game->soundIconShowsOn());
    EXPECT_EQ(game_test::valuesOf(testing_support::takeEvents(), "effect"),
              std::vector<std::string>{"small_button.mp3"});

    // S/P: the click before the start sound of the start it triggers.
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game_test::valuesOf(testing_support::takeEvents(), "effect"),
              (std::vector<std::string>{"small_button.mp3", "start_game.mp3"}));

    // RESET: the click before the new scene replaces this one.
    tap(game, ConsoleButton::Reset);
    EXPECT_EQ(game_test::valuesOf(testing_support::takeEvents(), "effect"),
              std::vector<std::string>{"small_button.mp3"});
    // The reset put another scene in place, so the old pointer no longer means the running game.
    game = current();
    ASSERT_NE(game, nullptr);

    // ON/OFF: the click, then every effect is stopped on the way home (what the home scene
    // plays next is its own).
    tap(game, ConsoleButton::OnOff);
    auto home = game_test::soundsAndCalls(testing_support::takeEvents());
    // The next check steps two entries past begin(), which needs at least two.
    ASSERT_GE(home.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(home.begin(), home.begin() + 2),
              (std::vector<std::string>{"effect:small_button.mp3", "effects_stop_all:"}));

    // Sound off: no click at all.
    game = start(0);
    game->setIsSound(false);
    testing_support::takeEvents();
    tap(game, ConsoleButton::SP);
    // This tap starts the game as well, so both the click and the start sound have to be missing.
    EXPECT_TRUE(game_test::valuesOf(testing_support::takeEvents(), "effect").empty());
}

TEST_F(GameSceneTest, ResetReplacesTheSceneOnlyAfterTheStart) {
    FakeGame* game = start(3);
    game->setScore(70);
    // Earlier tests may have raised the counter, so only the difference counts.
    int before = scenesMade;
    game->resetGame();
    EXPECT_EQ(runningGame<FakeGame>(), game);  // ready: nothing
    EXPECT_EQ(scenesMade, before);

    game->startGame(true);
    // Set again because the start reads the record, which creation wrote with score 0, and so
    // replaces the first 70.
    game->setScore(70);
    game->resetGame();
    FakeGame* fresh = current();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, game);
    EXPECT_EQ(fresh->calls.back(), "created");
    auto record = game_test::readRecord(brick::kShooterGame);
    // The 70 points are gone from the record while level 3 stays, so the new game begins at the
    // same level with nothing scored.
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.level, 3);
}

TEST_F(GameSceneTest, GameOverRunsItsSequenceAndResets) {
    FakeGame* game = start(2);
    game->startGame(true);
    game->setScore(40);
    // Higher than the score of 40, so the 90 found in the record below is the old best, not the
    // score just played.
    game->setHScore(90);
    // Cleared so that the 1 expected after the game over must have been written by it.
    game->getGameMap()[4][7] = 0;
    game->calls.clear();
    testing_support::takeEvents();

    game->onGameOver();
    EXPECT_EQ(game->calls, (std::vector<std::string>{"stop moving", "stop timer"}));
    EXPECT_EQ(game->getState(), brick::GAME_OVER);
    // By now another scene has replaced this one; the map can still be read because the fixture
    // holds the old scene.
    EXPECT_EQ(game->getGameMap()[4][7], 1);
    EXPECT_EQ(game_test::soundsAndCalls(testing_support::takeEvents()),
              (std::vector<std::string>{"host:showFbCompleteAd", "effect:explosion.mp3"}));
    FakeGame* fresh = current();
    ASSERT_NE(fresh, game);
    auto record = game_test::readRecord(brick::kShooterGame);
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.hScore, 90);
}

TEST_F(GameSceneTest, BackKeySavesScoreZeroWhileTheQuickSecondPressKeepsIt) {
    FakeGame* game = start(1);
    game->startGame(true);
    game->setScore(55);
    game->onDoubleKey();
    EXPECT_EQ(game_test::readRecord(brick::kShooterGame).score, 55);

    vx::Director::getInstance()->reset();  // a new run of the application, same store
    testing_support::runScene(FakeGame::createScene());
    game = current();
    game->startGame(true);
    EXPECT_EQ(game->getScore(), 55);  // the start reads the record
    game->setScore(55);
    game->onFirstKeyClick();
    EXPECT_EQ(game_test::readRecord(brick::kShooterGame).score, 0);
    EXPECT_EQ(current(), nullptr);  // the home scene runs
}

// Two quick releases of the back key through the engine: the first takes the game to the
// selector with score 0 saved; the second saves the score it had (unless the game saves nothing
// then), and then a window or a page asks "Quit?" (answered no here: the selector goes on), while
// a phone's own back key ends the program at once.
TEST_F(GameSceneTest, TheQuickSecondPressSavesThenAsksToQuitButEndsAtOnceOnAPhone) {
    struct Case {
        const char* name;
        bool phone;
        bool savesOnDouble;
        int storedScore;
    };
    const Case cases[] = {
        {"window, saving game", false, true, 55},
        {"window, game that saves nothing then", false, false, 0},
        {"phone, saving game", true, true, 55},
        {"phone, game that saves nothing then", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.phone) vx::setHostBridge(std::make_unique<game_test::PhoneHost>());
        FakeGame* game = start(1);
        game->startGame(true);
        game->saveOnDouble = c.savesOnDouble;
        game->setScore(55);
        testing_support::stepFrames(5);
        testing_support::takeEvents();
        auto* d = vx::Director::getInstance();
        d->keyReleased(vx::KeyCode::Back);
        EXPECT_EQ(current(), nullptr) << "the first press shows the selector";
        EXPECT_EQ(game_test::readRecord(brick::kShooterGame).score, 0);
        testing_support::stepFrames(20);
        d->keyReleased(vx::KeyCode::Escape);
        EXPECT_EQ(game_test::readRecord(brick::kShooterGame).score, c.storedScore);
        const auto hostCalls = testing_support::takeEventValues("host");
        if (c.phone) {
            EXPECT_TRUE(d->isEnded());
            EXPECT_EQ(hostCalls, std::vector<std::string>{});
        } else {
            EXPECT_FALSE(d->isEnded());
            EXPECT_EQ(hostCalls, std::vector<std::string>{"showConfirmDialog"});
            testing_support::stepFrames(2);
            EXPECT_NE(d->getRunningScene()->getChildByName(brick::kHomeLayerName), nullptr)
                << "no to the question: the selector goes on";
        }
        held_.clear();
        testing_support::tearDownHeadless();
        testing_support::setUpHeadless();
    }
}

TEST_F(GameSceneTest, ReleasingADirectionButtonStopsBothRepeats) {
    FakeGame* game = start(0);
    game->startGame(true);
    game->registerMoveWithDir(brick::LEFT);
    // Nine frames stay short of 0.16 s and the eleven used further down go past it: at 60 frames a
    // second, 0.15 s and about 0.18 s.
    testing_support::stepFrames(9);
    game->onConsoleButton(ConsoleButton::Left, TouchPhase::Ended);
    // Long enough for a repeat that survived the release to add to the count.
    testing_support::stepFrames(60);
    EXPECT_EQ(game->moves, 1);  // released before 0.16 s: moved exactly once

    game->registerMoveWithDir(brick::RIGHT);
    testing_support::stepFrames(11);
    // Makes sure the repeat is really running, or finding it gone after the release would mean
    // nothing.
    EXPECT_NE(game->getActionByTag(brick::kMoveRepeatTag), nullptr);
    game->onConsoleButton(ConsoleButton::Right, TouchPhase::Canceled);
    EXPECT_EQ(game->getActionByTag(brick::kMoveRepeatTag), nullptr);
    EXPECT_EQ(game->getActionByTag(brick::kMoveFirstRepeatTag), nullptr);
    // The count so far is not fixed here; what matters is that it stops growing after the release.
    int moved = game->moves;
    testing_support::stepFrames(60);
    EXPECT_EQ(game->moves, moved);
}

}  // namespace
