// The home scene as a player meets it: the intro and its end in the stored game's letter, the
// selection buttons and their wrap, level and speed, MUSIC, the launch and its events, the quit
// confirmation, the letter and demo animations with their cache, and the image preloading.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/audio/audio.h"
#include "app/settings.h"
#include "engine/host/url_opener.h"
#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "engine/texture.h"
#include "games/shell/game_scene.h"
#include "app/game_registry.h"
#include "home/home_scene.h"
#include "save/user_data_controller.h"
#include "tests/frame/console_test_scene.h"
#include "tests/support/headless_app.h"

namespace {

using brick::ConsoleButton;
using brick::HomeScene;
using testing_support::stepFrames;
using testing_support::takeEventValues;

// The normal intro's last row goes dark at this frame.
constexpr int kIntroEndFrame = 331;

// The fields follow the argument order of makeRecord, which is not the order panel() shows: game 2
// is stored as 1250, 2, 9800, 0 and appears as "1250", "9800", "2", "-".
struct Saved {
    int score, level, hiScore, speed;
};

// Every game has a record of its own, so each selection shows different values.
const Saved kSaved[brick::kGameCount] = {{120, 3, 900, 0}, {40, 7, 500, 0}, {1250, 2, 9800, 0},
                                         {75, 9, 300, 6}, {15, 1, 60, 0}};

// A path without a slash comes back whole: find_last_of then gives npos, and npos + 1 wraps round
// to 0.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The picture an element shows now ("a_map_0.png" ...), empty when it has none.
std::string shownFile(const vx::Node* node) {
    // The cast gives null both for a null node and for a node that is not a sprite, so a caller
    // may pass the result of a failed child lookup and get the empty string.
    auto* sprite = dynamic_cast<const vx::Sprite*>(node);
    if (!sprite || !sprite->getTexture()) return "";
    return fileName(sprite->getTexture()->getPath());
}

// Counts direct children only. A lookup by name gives back a single node, so the tests against
// duplicates need this count instead.
int childrenNamed(const vx::Node& parent, const std::string& name) {
    return static_cast<int>(std::count_if(parent.getChildren().begin(), parent.getChildren().end(),
                                          [&](const vx::NodePtr& c) { return c->getName() == name; }));
}

// Fixture for the home tests. It fills the device store and starts listening to the log before a
// test body makes its scene, because the scene reads the store as it starts and loads images from
// then on. A test that needs CURRENT_GAME or GAME_IS_SOUND must set it before run() as well.
class HomeTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // Animations are cached for the process; each test starts without them.
        vx::AnimationCache::instance().clear();
        // The lambda holds this, so the sink must not outlive the fixture; TearDown removes it by
        // the id kept here. Lines with another tag are dropped.
        sink_ = vx::addLogSink([this](const std::string& tag, const std::string& line) {
            if (tag == "Pravik") logs.push_back(line);
        });
        for (int g = 0; g < brick::kGameCount; ++g) {
            // The loop index serves both as row of kSaved and as GameType, so the rows must stay
            // in the order of the enum's values.
            const Saved& s = kSaved[g];
            auto type = static_cast<brick::GameType>(g);
            vx::deviceStore().setString(brick::UserDataController::recordKey(type),
                                        brick::UserDataController::makeRecord(type, s.score, s.level, s.hiScore, s.speed));
        }
    }
    // The sink goes first, so that nothing logged while the base class tears down is pushed into
    // logs.
    void TearDown() override {
        vx::removeLogSink(sink_);
        HeadlessTest::TearDown();
    }

    // Runs a scene and returns its home layer.
    HomeScene* run(vx::ScenePtr scene) {
        // The copy must come before the move below, which gives the local pointer away. Afterwards
        // scene_ still names the scene for the lookup and for later comparisons with the running
        // scene.
        scene_ = scene;
        testing_support::runScene(std::move(scene));
        return homeOf(scene_.get());
    }
    // Two ways in: this one plays the intro and takes the selected game from the store, while
    // runSelecting starts after the intro with the given game's letter already on the board.
    HomeScene* runFirstScene() { return run(createHomeFirstScene()); }
    HomeScene* runSelecting(int game) { return run(HomeScene::createWithActiveGame(game)); }

    // Gives null for a null scene and for a scene without a home layer. Tests use the second case
    // to tell that a game scene has replaced the home scene.
    static HomeScene* homeOf(vx::Node* scene) {
        return scene ? scene->getChildByName<HomeScene>(brick::kHomeLayerName) : nullptr;
    }
    static HomeScene* runningHome() { return homeOf(vx::Director::getInstance()->getRunningScene()); }

    // Press and release follow each other with no frame between them, so a tap never moves the
    // intro or an animation forward and the frame counts in the tests stay exact.
    static void tap(HomeScene* home, ConsoleButton b) {
        press(home, b, vx::TouchPhase::Began);
        press(home, b, vx::TouchPhase::Ended);
    }
    // The phase as the button's command brings it (a touch or a key alike).
    static void press(HomeScene* home, ConsoleButton b, vx::TouchPhase phase) {
        // A fatal assertion returns from this helper only. The calling test records the failure
        // and goes on with its next line.
        ASSERT_TRUE(home->getButton(b));
        // Any phase other than Began and Ended is sent as Cancel.
        const vx::CommandPhase command = phase == vx::TouchPhase::Began   ? vx::CommandPhase::Press
                                         : phase == vx::TouchPhase::Ended ? vx::CommandPhase::Release
                                                                          : vx::CommandPhase::Cancel;
        home->takeButtonCommand(b, command);
    }

    // Gives the empty string while the board has no letter element, as during the intro, because
    // shownFile accepts null.
    static std::string letterShown(const HomeScene* home) {
        return shownFile(home->getBoardMap()->getChildByName(brick::kLetterElementName));
    }
    static std::string demoShown(const HomeScene* home) {
        return shownFile(home->getBoardMap()->getChildByName(brick::kDemoElementName));
    }
    // Score, hi-score, level and speed texts; "-" where the label is hidden.
    static std::vector<std::string> panel(const HomeScene* home) {
        // The order is fixed by the loop below: score, hi-score, level, speed. Visibility is asked
        // through the tree, so a label under a hidden parent also counts as hidden.
        std::vector<std::string> out;
        for (vx::Label* l : {home->getScoreLabel(), home->getHiScoreLabel(), home->getLevelLabel(), home->getSpeedLabel()})
            out.push_back(l->isVisibleInTree() ? l->getString() : "-");
        return out;
    }
    // Builds what panel() must return once a game's letter is shown. Only the breaker shows a
    // speed: game 3 gives "75", "300", "9", "6", while game 0 gives "120", "900", "3", "-"
    // although its record holds speed 0.
    static std::vector<std::string> savedPanel(int game) {
        const Saved& s = kSaved[game];
        return {std::to_string(s.score), std::to_string(s.hiScore), std::to_string(s.level),
                game == brick::kBreakerGame ? std::to_string(s.speed) : "-"};
    }
    // Compares whole lines, so "finish loading: 7" would not count "finish loading: 74".
    int countLogs(const std::string& line) const { return static_cast<int>(std::count(logs.begin(), logs.end(), line)); }

    // Grows from SetUp to TearDown and is not emptied between scenes, so a test that runs several
    // scenes finds the lines of all of them here.
    std::vector<std::string> logs;
    // While this holds the first scene, a later scene cannot take over its address, which makes
    // comparing the running scene with scene_.get() meaningful. A test about the scene going away
    // has to reset it first.
    vx::ScenePtr scene_;

private:
    int sink_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Creation and the intro

TEST_F(HomeTest, IntroPlaysThenEndsInTheStoredGamesLetterWithItsSavedValues) {
    // Must be stored before the scene is made: the selected index is already 2 before the first
    // frame is stepped.
    vx::deviceStore().setInt("CURRENT_GAME", 2);
    HomeScene* home = runFirstScene();
    ASSERT_TRUE(home);
    EXPECT_EQ(scene_->getChildrenCount(), 1u);
    EXPECT_EQ(home->getLetterIdx(), 2);
    EXPECT_TRUE(home->getIsSound());
    EXPECT_EQ(takeEventValues("music"), (std::vector<std::string>{"begin_music.mp3"}));
    EXPECT_FALSE(home->getIsIntroFinish());
    // Level and speed start at 0, not at the saved values, which arrive together with the letter
    // at the end of the intro.
    EXPECT_EQ(home->getLevel(), 0);
    EXPECT_EQ(home->getSpeed(), 0);
    EXPECT_TRUE(home->getChildByName("layer_Vexmo"));
    EXPECT_FALSE(home->getBoardMap()->getChildByName(brick::kLetterElementName));
    // The speed pair shows during the intro.
    EXPECT_EQ(panel(home), (std::vector<std::string>{"0", "0", "0", "0"}));

    // Stepping 330 frames and then a single one pins the end to frame 331 exactly; an intro one
    // frame shorter or longer fails one of the two checks.
    stepFrames(kIntroEndFrame - 1);
    EXPECT_FALSE(home->getIsIntroFinish());
    stepFrames(1);
    EXPECT_TRUE(home->getIsIntroFinish());
    EXPECT_EQ(home->getIntroYIndex(), 19);
    EXPECT_EQ(frame_test::countIntroCells(*home), 0);
    EXPECT_EQ(letterShown(home), "c_map_0.png");
    EXPECT_EQ(demoShown(home), "c_demo_0.png");
    EXPECT_EQ(panel(home), savedPanel(2));
    EXPECT_EQ(home->getLevel(), kSaved[2].level);
    // The record of game 2 holds speed 0, yet the scene reports -1, the negative value that hides
    // the speed caption and number for games without a speed.
    EXPECT_EQ(home->getSpeed(), -1);
}

TEST_F(HomeTest, StoredSoundOffGivesASilentIntroAndTheOffIcon) {
    vx::deviceStore().setBool("GAME_IS_SOUND", false);
    HomeScene* home = runFirstScene();
    EXPECT_FALSE(home->getIsSound());
    EXPECT_FALSE(home->soundIconShowsOn());
    stepFrames(kIntroEndFrame);
    EXPECT_TRUE(home->getIsIntroFinish());
    // The events are taken only after the whole intro has run, so this covers music started at
    // creation as well as music started on any later frame.
    EXPECT_TRUE(takeEventValues("music").empty());
}

TEST_F(HomeTest, AStoredGameThatNamesNoGameSelectsTheFirst) {
    // Valid selections run from 0 to 4, so 7 lies outside the range and the scene falls back to 0.
    vx::deviceStore().setInt("CURRENT_GAME", 7);
    HomeScene* home = runFirstScene();
    EXPECT_EQ(home->getLetterIdx(), 0);
    stepFrames(kIntroEndFrame);
    EXPECT_EQ(letterShown(home), "a_map_0.png");
}

TEST_F(HomeTest, ReturnFromAGameStartsSelectingThatGame) {
    HomeScene* home = runSelecting(3);
    ASSERT_TRUE(home);
    EXPECT_TRUE(home->getIsIntroFinish());
    EXPECT_EQ(home->getLetterIdx(), 3);
    EXPECT_EQ(letterShown(home), "d_map_0.png");
    EXPECT_EQ(demoShown(home), "d_demo_0.png");
    EXPECT_TRUE(home->getSpeedCaption()->isVisible());
    EXPECT_EQ(panel(home), savedPanel(3));
    EXPECT_EQ(home->getSpeed(), kSaved[3].speed);
    EXPECT_EQ(frame_test::countIntroCells(*home), 0);
    EXPECT_FALSE(home->getChildByName("layer_Vexmo"));
    // The intro music was started by the creation and is stopped at once.
    EXPECT_EQ(takeEventValues("music_stop").size(), 1u);
    EXPECT_FALSE(vx::backgroundMusic().isBackgroundMusicPlaying());
    // The intro never comes back.
    stepFrames(kIntroEndFrame + 10);
    EXPECT_EQ(frame_test::countIntroCells(*home), 0);
    EXPECT_EQ(letterShown(home).substr(0, 6), "d_map_");
}

TEST_F(HomeTest, FinishIntroAfterTheIntroChangesNothing) {
    HomeScene* home = runFirstScene();
    stepFrames(kIntroEndFrame);
    // The node is remembered by address. Had the second finishIntro built the letter anew, the
    // lookup below would find another node even though the picture looked the same.
    vx::Node* letter = home->getBoardMap()->getChildByName(brick::kLetterElementName);
    // Music is started by hand so that an unwanted stop would have something to stop. The stop
    // event left from the real end of the intro is then taken away, leaving the list empty for the
    // check.
    vx::backgroundMusic().playBackgroundMusic("begin_music.mp3", false);
    takeEventValues("music_stop");
    home->finishIntro();
    EXPECT_EQ(home->getBoardMap()->getChildByName(brick::kLetterElementName), letter);
    EXPECT_TRUE(takeEventValues("music_stop").empty());
    EXPECT_EQ(home->getNumberOfRunningActions(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Selection

struct SelectCase {
    // One button phase applied to a scene that starts at game "from". Where "to" equals "from",
    // the press must change nothing and make no click.
    int from;
    ConsoleButton button;
    vx::TouchPhase phase;
    int to;
};

class SelectTest : public HomeTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, ChangesTheGameAndShowsItsLetterAndSavedValues) {
    const SelectCase c = GetParam();
    HomeScene* home = runSelecting(c.from);
    // Takes away the sounds made while the scene started, so the check at the end sees only what
    // the press caused.
    takeEventValues("effect");
    // A single phase is sent, without the Began that would normally precede it, so each case shows
    // what that phase does by itself.
    press(home, c.button, c.phase);
    EXPECT_EQ(home->getLetterIdx(), c.to);
    const std::string letter = HomeScene::letters()[c.to];
    EXPECT_EQ(letterShown(home), letter + "_map_0.png");
    EXPECT_EQ(demoShown(home), letter + "_demo_0.png");
    EXPECT_EQ(panel(home), savedPanel(c.to));
    const bool changed = c.to != c.from;
    EXPECT_EQ(takeEventValues("effect"),
              changed ? std::vector<std::string>{"small_button.mp3"} : std::vector<std::string>{});
}

using vx::TouchPhase;
// Indices wrap at both ends: Left from 0 gives 4, Right from 4 gives 0. Action steps forward like
// Right, but only on Ended; Left and Right also act on Canceled.
INSTANTIATE_TEST_SUITE_P(
    Buttons, SelectTest,
    ::testing::Values(SelectCase{0, ConsoleButton::Left, TouchPhase::Ended, 4},
                      SelectCase{4, ConsoleButton::Right, TouchPhase::Ended, 0},
                      SelectCase{4, ConsoleButton::Action, TouchPhase::Ended, 0},
                      SelectCase{2, ConsoleButton::Left, TouchPhase::Ended, 1},
                      SelectCase{2, ConsoleButton::Right, TouchPhase::Ended, 3},
                      SelectCase{1, ConsoleButton::Action, TouchPhase::Ended, 2},
                      SelectCase{2, ConsoleButton::Left, TouchPhase::Canceled, 1},
                      SelectCase{2, ConsoleButton::Right, TouchPhase::Canceled, 3},
                      // A touch that ends off the action button, and touches that only began.
                      SelectCase{2, ConsoleButton::Action, TouchPhase::Canceled, 2},
                      SelectCase{2, ConsoleButton::Left, TouchPhase::Began, 2},
                      SelectCase{2, ConsoleButton::Action, TouchPhase::Began, 2}));

TEST_F(HomeTest, ASelectionButtonDuringTheIntroOnlyEndsIt) {
    for (ConsoleButton b : {ConsoleButton::Left, ConsoleButton::Right, ConsoleButton::Action}) {
        // Stored again on each pass, since a home scene writes its own selection under this key
        // when it goes away.
        vx::deviceStore().setInt("CURRENT_GAME", 1);
        HomeScene* home = runFirstScene();
        stepFrames(30);
        takeEventValues("effect");
        tap(home, b);
        EXPECT_TRUE(home->getIsIntroFinish());
        EXPECT_EQ(home->getLetterIdx(), 1);
        EXPECT_EQ(letterShown(home), "b_map_0.png");
        EXPECT_EQ(frame_test::countIntroCells(*home), 0);
        // Ending the intro with one of these three buttons is silent, unlike Start, which clicks
        // even when all it does is end the intro.
        EXPECT_TRUE(takeEventValues("effect").empty());
        // The pending intro step is gone with the blink: no cell comes back.
        stepFrames(kIntroEndFrame);
        EXPECT_EQ(frame_test::countIntroCells(*home), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Level and speed

TEST_F(HomeTest, UpCyclesTheLevelAndLevelNineWrapsToZero) {
    HomeScene* home = runSelecting(3);  // saved level 9
    ASSERT_EQ(home->getLevel(), 9);
    takeEventValues("effect");
    tap(home, ConsoleButton::Up);
    EXPECT_EQ(home->getLevel(), 0);
    EXPECT_EQ(home->getLevelLabel()->getString(), "0");
    tap(home, ConsoleButton::Up);
    EXPECT_EQ(home->getLevel(), 1);
    EXPECT_EQ(home->getLevelLabel()->getString(), "1");
    // Two taps give two clicks although each tap sends a press and a release, so the button sounds
    // once per tap.
    EXPECT_EQ(takeEventValues("effect").size(), 2u);
}

TEST_F(HomeTest, UpDuringTheIntroChangesTheLevelUntilTheLetterBringsTheSavedOne) {
    HomeScene* home = runFirstScene();  // game 0, saved level 3
    stepFrames(20);
    // The intro's level starts at 0, so two taps make it 2. When the letter appears, the saved
    // level 3 replaces it and the choice made during the intro is lost.
    tap(home, ConsoleButton::Up);
    tap(home, ConsoleButton::Up);
    EXPECT_FALSE(home->getIsIntroFinish());
    EXPECT_EQ(home->getLevel(), 2);
    EXPECT_EQ(home->getLevelLabel()->getString(), "2");
    stepFrames(kIntroEndFrame);
    EXPECT_TRUE(home->getIsIntroFinish());
    EXPECT_EQ(home->getLevel(), kSaved[0].level);
    EXPECT_EQ(panel(home), savedPanel(0));
}

TEST_F(HomeTest, DownWithTheSpeedHiddenClicksAndChangesNothing) {
    HomeScene* home = runSelecting(0);
    ASSERT_FALSE(home->getSpeedLabel()->isVisible());
    // The value is read rather than assumed, because the test is about Down leaving it alone,
    // whatever a game without a speed holds.
    const int speed = home->getSpeed();
    takeEventValues("effect");
    tap(home, ConsoleButton::Down);
    EXPECT_EQ(takeEventValues("effect"), (std::vector<std::string>{"small_button.mp3"}));
    EXPECT_EQ(home->getSpeed(), speed);
    EXPECT_FALSE(home->getSpeedLabel()->isVisible());
    EXPECT_FALSE(home->getSpeedCaption()->isVisible());
    EXPECT_EQ(panel(home), savedPanel(0));
}

TEST_F(HomeTest, DownCyclesTheBreakersSpeedAndNineWrapsToZero) {
    HomeScene* home = runSelecting(3);  // saved speed 6
    // Starting from the saved 6, five taps pass through 9 and wrap to 0, ending at 1.
    for (const char* expected : {"7", "8", "9", "0", "1"}) {
        tap(home, ConsoleButton::Down);
        EXPECT_EQ(home->getSpeedLabel()->getString(), expected);
    }
    EXPECT_EQ(home->getSpeed(), 1);
}

TEST_F(HomeTest, DownWorksDuringTheIntroWhileTheSpeedIsShown) {
    HomeScene* home = runFirstScene();
    // The speed number is visible during the intro, even for game 0, which has no speed of its
    // own, so Down raises it from 0 to 1.
    tap(home, ConsoleButton::Down);
    EXPECT_EQ(home->getSpeed(), 1);
    EXPECT_EQ(home->getSpeedLabel()->getString(), "1");
    EXPECT_FALSE(home->getIsIntroFinish());
}

TEST_F(HomeTest, SyncGameDataStoresLevelAndSpeedAndANegativeSpeedHidesThePair) {
    HomeScene* home = runSelecting(1);
    // The arguments are level, score, hi-score, speed, a different order from the stored record
    // and from the panel. Here 4, 30, 70, -1 is shown as "30", "70", "4", "-".
    home->syncGameData(4, 30, 70, -1);
    EXPECT_EQ(home->getLevel(), 4);
    EXPECT_EQ(home->getSpeed(), -1);
    EXPECT_EQ(panel(home), (std::vector<std::string>{"30", "70", "4", "-"}));
    // Zero is a real speed: it brings the hidden pair back, and only a negative value hides it.
    home->syncGameData(5, 0, 0, 0);
    EXPECT_EQ(panel(home), (std::vector<std::string>{"0", "0", "5", "0"}));
}

// ---------------------------------------------------------------------------------------------
// MUSIC, RESET, ON/OFF, back key, like

TEST_F(HomeTest, MusicDuringTheIntroMusicSwitchesAndSavesButTheMusicGoesOn) {
    HomeScene* home = runFirstScene();
    stepFrames(30);
    ASSERT_TRUE(vx::backgroundMusic().isBackgroundMusicPlaying());
    testing_support::takeEvents();

    tap(home, ConsoleButton::Music);
    EXPECT_FALSE(home->getIsSound());
    EXPECT_FALSE(home->soundIconShowsOn());
    // The default is the opposite of the expected value, so a setting that was never written fails
    // the check. The read after the second tap does the same with false.
    EXPECT_FALSE(vx::deviceStore().getBool("GAME_IS_SOUND", true));
    EXPECT_TRUE(vx::backgroundMusic().isBackgroundMusicPlaying());

    tap(home, ConsoleButton::Music);
    EXPECT_TRUE(home->getIsSound());
    EXPECT_TRUE(home->soundIconShowsOn());
    EXPECT_TRUE(vx::deviceStore().getBool("GAME_IS_SOUND", false));
    EXPECT_TRUE(vx::backgroundMusic().isBackgroundMusicPlaying());
    EXPECT_FALSE(home->getIsIntroFinish());

    // Only the press that switched the sound on clicks; the music is neither stopped nor restarted.
    std::vector<std::string> seen;
    for (auto& e : testing_support::takeEvents())
        if (e.type != "log") seen.push_back(e.type + " " + e.value);
    EXPECT_EQ(seen, (std::vector<std::string>{"effect small_button.mp3"}));
}

TEST_F(HomeTest, WithTheSoundOffButtonsAreSilent) {
    vx::deviceStore().setBool("GAME_IS_SOUND", false);
    HomeScene* home = runSelecting(0);
    for (ConsoleButton b : {ConsoleButton::Left, ConsoleButton::Right, ConsoleButton::Up, ConsoleButton::Down,
                            ConsoleButton::Action})
        tap(home, b);
    EXPECT_TRUE(takeEventValues("effect").empty());
}

TEST_F(HomeTest, ResetDoesNothing) {
    HomeScene* home = runSelecting(2);
    testing_support::takeEvents();
    const auto before = panel(home);
    tap(home, ConsoleButton::Reset);
    // All kinds of events are checked, not just effects, so RESET may not even click, although the
    // sound is on.
    EXPECT_TRUE(testing_support::takeEvents().empty());
    EXPECT_EQ(panel(home), before);
    EXPECT_EQ(home->getLetterIdx(), 2);
    EXPECT_EQ(vx::Director::getInstance()->getRunningScene(), scene_.get());
}

TEST_F(HomeTest, OnOffAndBothBackKeyPressesAskToConfirmQuitting) {
    HomeScene* home = runFirstScene();
    takeEventValues("host");
    tap(home, ConsoleButton::OnOff);
    EXPECT_EQ(takeEventValues("host"), (std::vector<std::string>{"showConfirmDialog"}));

    auto* d = vx::Director::getInstance();
    d->keyReleased(vx::KeyCode::Back);  // first press
    // The two presses are ten frames apart, and each must bring up its own dialog; the second is
    // neither swallowed nor taken as a confirmation.
    stepFrames(10);
    d->keyReleased(vx::KeyCode::Back);  // quick second press
    EXPECT_EQ(takeEventValues("host"), (std::vector<std::string>{"showConfirmDialog", "showConfirmDialog"}));
    // The host said no: the home scene stays.
    EXPECT_FALSE(d->isEnded());
    EXPECT_EQ(runningHome(), home);
}

TEST_F(HomeTest, LikeSendsItsEventThenOpensTheStorePage) {
    HomeScene* home = runFirstScene();
    testing_support::takeEvents();
    tap(home, ConsoleButton::Like);
    // The list keeps the order in which events were recorded, so comparing it whole also checks
    // that the analytics event precedes the opening of the page.
    std::vector<std::string> seen;
    for (auto& e : testing_support::takeEvents())
        if (e.type == "host" || e.type == "url" || (e.type == "log" && e.value == "like btn"))
            seen.push_back(e.type + " " + e.value);
    EXPECT_EQ(seen, (std::vector<std::string>{"host logEventWithFirebase Like_Btn", "url " + app::storePageUrl()}));
    EXPECT_EQ(countLogs("like btn"), 1);
}

// ---------------------------------------------------------------------------------------------
// Launch and return

std::vector<std::string> analytics() {
    // Takes all pending host events but returns only the analytics names with the prefix cut off:
    // "logEventWithFirebase Like_Btn" becomes "Like_Btn", and "showConfirmDialog" is dropped.
    std::vector<std::string> out;
    const std::string prefix = "logEventWithFirebase ";
    for (auto& v : takeEventValues("host"))
        if (v.rfind(prefix, 0) == 0) out.push_back(v.substr(prefix.size()));
    return out;
}

TEST_F(HomeTest, StartDuringTheIntroOnlyEndsItAndTheNextStartLaunches) {
    HomeScene* home = runFirstScene();
    stepFrames(40);
    testing_support::takeEvents();
    // Start during the intro already sends the general selection event, but not the one naming a
    // game, and the home scene stays on. The second tap sends both and launches.
    tap(home, ConsoleButton::SP);
    // The click comes first, then the event.
    std::vector<std::string> seen;
    for (auto& e : testing_support::takeEvents())
        if (e.type == "effect" || e.type == "host") seen.push_back(e.value);
    EXPECT_EQ(seen, (std::vector<std::string>{"small_button.mp3", "logEventWithFirebase Select_game_from_home"}));
    EXPECT_TRUE(home->getIsIntroFinish());
    EXPECT_EQ(letterShown(home), "a_map_0.png");
    EXPECT_EQ(vx::Director::getInstance()->getRunningScene(), scene_.get());

    tap(home, ConsoleButton::SP);
    EXPECT_EQ(analytics(), (std::vector<std::string>{"Select_game_from_home", "Select_Brick_Construction_Game"}));
    EXPECT_NE(vx::Director::getInstance()->getRunningScene(), scene_.get());
}

// The index is used twice: as the selection the home scene starts with and as the gameType()
// expected from the launched scene.
struct LaunchCase {
    int game;
    const char* event;
    const char* scene;
};

class LaunchTest : public HomeTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchTest, StartSendsBothEventsAndReplacesTheHomeScene) {
    const LaunchCase c = GetParam();
    HomeScene* home = runSelecting(c.game);
    takeEventValues("host");
    tap(home, ConsoleButton::SP);
    EXPECT_EQ(analytics(), (std::vector<std::string>{"Select_game_from_home", c.event}));
    EXPECT_NE(vx::Director::getInstance()->getRunningScene(), scene_.get());
    // The home layer is looked up in the running scene, so null here means that the scene was
    // replaced, not that a game was laid over it.
    EXPECT_EQ(runningHome(), nullptr);
    // The game of the selected letter, through its factory.
    auto* game = vx::Director::getInstance()->getRunningScene()->getChildByName<brick::GameScene>(brick::kGameLayerName);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->gameType(), c.game);
    EXPECT_EQ(game->consoleSceneName(), c.scene);
}

INSTANTIATE_TEST_SUITE_P(Games, LaunchTest,
                         ::testing::Values(LaunchCase{0, "Select_Brick_Construction_Game", "construction"},
                                           LaunchCase{1, "Select_Brick_Tank_Game", "tank"},
                                           LaunchCase{2, "Select_Brick_Car_Game", "car"},
                                           LaunchCase{3, "Select_Brick_Breaker_Game", "breaker"},
                                           LaunchCase{4, "Select_Brick_Shoot_Game", "shooter"}));

TEST_F(HomeTest, TheConstructionGameStartsAtTheChosenLevel) {
    HomeScene* home = runSelecting(0);  // saved level 3
    // Two taps raise the saved level 3 to 5. The launched game must report 5, the level on the
    // panel, not the 3 written to its record in SetUp.
    tap(home, ConsoleButton::Up);
    tap(home, ConsoleButton::Up);
    ASSERT_EQ(home->getLevel(), 5);
    tap(home, ConsoleButton::SP);
    vx::Scene* running = vx::Director::getInstance()->getRunningScene();
    auto* game = running->getChildByName<brick::GameScene>(brick::kGameLayerName);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->consoleSceneName(), "construction");
    EXPECT_EQ(game->getLevel(), 5);
}

TEST_F(HomeTest, LeavingTheGameWithTheBackKeyReturnsToItsLetter) {
    HomeScene* home = runSelecting(4);
    // Starts at 4 and walks down to 0, so the game launched differs from the one the scene was
    // created with. A return to 0 then shows that the launched game decides which letter comes
    // back.
    tap(home, ConsoleButton::Left);
    tap(home, ConsoleButton::Left);
    tap(home, ConsoleButton::Left);
    tap(home, ConsoleButton::Left);  // 4 -> 0
    ASSERT_EQ(home->getLetterIdx(), 0);
    tap(home, ConsoleButton::SP);
    stepFrames(30);
    ASSERT_EQ(runningHome(), nullptr);
    takeEventValues("host");

    vx::Director::getInstance()->keyReleased(vx::KeyCode::Back);
    // No frame is stepped after the key, so the home scene must already be running when
    // keyReleased returns.
    HomeScene* back = runningHome();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->getIsIntroFinish());
    EXPECT_EQ(back->getLetterIdx(), 0);
    EXPECT_EQ(letterShown(back), "a_map_0.png");
    // The press that left the game is not a press in the home scene.
    EXPECT_TRUE(takeEventValues("host").empty());
    // Gives any delayed effect of the same key press a second to show itself; the home scene must
    // still be the same object.
    stepFrames(60);
    EXPECT_EQ(runningHome(), back);
}

TEST_F(HomeTest, TheSelectedGameIsSavedWhenTheSceneGoes) {
    HomeScene* home = runSelecting(1);
    tap(home, ConsoleButton::Right);
    tap(home, ConsoleButton::Right);
    // Changing the selection does not write it. The -1 default shows that the key is still absent
    // after two steps from 1 to 3.
    ASSERT_EQ(vx::deviceStore().getInt("CURRENT_GAME", -1), -1);
    // The fixture's pointer is dropped before the empty scene takes over, otherwise it would keep
    // the home scene alive and the save could not be seen. The home pointer is not used after
    // this.
    scene_.reset();
    testing_support::runScene(vx::Scene::create());
    EXPECT_EQ(vx::deviceStore().getInt("CURRENT_GAME", -1), 3);
}

// ---------------------------------------------------------------------------------------------
// Letters and demos

TEST_F(HomeTest, TheFirstLetterRemovesTheTitlePictureAndStopsItsBlink) {
    HomeScene* home = runFirstScene();
    ASSERT_TRUE(home->getActionByTag(brick::kTitleBlinkTag));
    // The flag is set directly so that finishIntro does not run. The removal of the title and its
    // blink can then only come from addLetterEffect.
    home->setIsIntroFinish(true);  // as the intro's end step does, without its other actions
    home->addLetterEffect("a");
    EXPECT_EQ(childrenNamed(*home, "layer_Vexmo"), 0);
    EXPECT_FALSE(home->getActionByTag(brick::kTitleBlinkTag));
    // Leaves a blink that was still running the time to bring the title back.
    stepFrames(60);
    EXPECT_EQ(childrenNamed(*home, "layer_Vexmo"), 0);
}

TEST_F(HomeTest, ShowingALetterTwiceLeavesOneOfEachElement) {
    HomeScene* home = runSelecting(2);
    home->addLetterEffect("c");
    home->addLetterEffect("c");
    const vx::Node& map = *home->getBoardMap();
    // The letter has been shown three times by now, once at creation and twice by hand, so each
    // showing must remove or reuse the elements of the one before.
    EXPECT_EQ(childrenNamed(map, brick::kLetterElementName), 1);
    EXPECT_EQ(childrenNamed(map, brick::kDemoElementName), 1);
    // Each element runs one animation.
    EXPECT_EQ(map.getChildByName(brick::kLetterElementName)->getNumberOfRunningActions(), 1u);
    EXPECT_EQ(map.getChildByName(brick::kDemoElementName)->getNumberOfRunningActions(), 1u);
}

TEST_F(HomeTest, LetterAndDemoCoverTheBoardExactly) {
    HomeScene* home = runSelecting(0);
    const vx::Rect board = home->getBoardLayer()->getBoundingBox();
    for (const char* name : {brick::kLetterElementName, brick::kDemoElementName}) {
        const vx::Rect box = home->getBoardMap()->getChildByName(name)->getBoundingBox();
        EXPECT_NEAR(box.origin.x, board.origin.x, 0.01) << name;
        EXPECT_NEAR(box.origin.y, board.origin.y, 0.01) << name;
        EXPECT_NEAR(box.size.width, board.size.width, 0.01) << name;
        EXPECT_NEAR(box.size.height, board.size.height, 0.01) << name;
    }
    // The letter is drawn first, the demo over it.
    const auto& children = home->getBoardMap()->getChildren();
    // Returns a position in the child list, so the order of two children can be compared. A
    // missing demo would give the end position and pass the comparison, but the loop above has
    // already looked up both elements.
    auto at = [&](const char* name) {
        return std::find_if(children.begin(), children.end(), [&](auto& c) { return c->getName() == name; });
    };
    EXPECT_LT(at(brick::kLetterElementName), at(brick::kDemoElementName));
}

TEST_F(HomeTest, EveryLetterShowsSomethingOnTheBoardAndNoTwoAlike) {
    std::vector<std::vector<std::string>> boards;
    for (int g = 0; g < brick::kGameCount; ++g) {
        HomeScene* home = runSelecting(g);
        auto rows = frame_test::boardRows(*home, *scene_);
        const bool lit = std::any_of(rows.begin(), rows.end(),
                                     [](const std::string& r) { return r.find('#') != std::string::npos; });
        EXPECT_TRUE(lit) << HomeScene::letters()[g];
        // The board is compared with the earlier ones before it is added to them; the other way
        // round it would always find itself.
        EXPECT_EQ(std::find(boards.begin(), boards.end(), rows), boards.end()) << HomeScene::letters()[g];
        boards.push_back(rows);
    }
}

TEST_F(HomeTest, AnimationsStepThroughTheirFramesAndRepeat) {
    HomeScene* home = runSelecting(1);
    // Letter frames 0.15 s (9 frames), demo frames 0.5 s (30 frames); "b" has six demo frames.
    stepFrames(9);
    EXPECT_EQ(letterShown(home), "b_map_1.png");
    EXPECT_EQ(demoShown(home), "b_demo_0.png");
    // 9 + 21 makes 30 frames, which is 0.5 s, the moment the demo moves to its second picture.
    stepFrames(21);
    EXPECT_EQ(demoShown(home), "b_demo_1.png");
    stepFrames(60 * 3 - 30);  // one demo cycle is 3.0 s, one letter cycle 1.5 s
    EXPECT_EQ(demoShown(home), "b_demo_0.png");
    EXPECT_EQ(letterShown(home), "b_map_0.png");
    // The total is now 330 frames or 5.5 s, which is 2.5 s into the second demo cycle; 2.5 / 0.5
    // gives picture 5, the last of the six.
    stepFrames(150);
    EXPECT_EQ(demoShown(home), "b_demo_5.png");
}

TEST_F(HomeTest, DemoFrameCountsAreFiveSixFiveFiveFive) {
    const std::vector<size_t> counts{5, 6, 5, 5, 5};
    for (int g = 0; g < brick::kGameCount; ++g) {
        // Selecting a game puts its two animations into the cache under the keys read below, so
        // the scene has to run before the lookups.
        runSelecting(g);
        const std::string letter = HomeScene::letters()[g];
        auto demo = vx::AnimationCache::instance().getAnimation(letter + "_demo_animation");
        ASSERT_TRUE(demo) << letter;
        EXPECT_EQ(demo->getFrames().size(), counts[g]) << letter;
        // For "b" this is 0.5 * 6 = 3.0 s. Exact comparison works because 0.5 has an exact binary
        // form; the letter's 0.15 s has none, so its 1.5 s is checked with a tolerance.
        EXPECT_DOUBLE_EQ(demo->getDuration(), 0.5 * static_cast<double>(counts[g])) << letter;
        auto frames = vx::AnimationCache::instance().getAnimation(letter + "_animation");
        ASSERT_TRUE(frames) << letter;
        EXPECT_EQ(frames->getFrames().size(), 10u) << letter;
        EXPECT_NEAR(frames->getDuration(), 1.5, 1e-6) << letter;
    }
}

TEST_F(HomeTest, SwitchingAToBAndBackReusesTheAnimationsOfA) {
    HomeScene* home = runSelecting(0);
    // Let the preloading finish, so that nothing else decodes meanwhile.
    for (int i = 0; i < 200 && !(home->isEvenPreloadDone() && home->isOddPreloadDone()); ++i) stepFrames(1);
    ASSERT_TRUE(home->isEvenPreloadDone() && home->isOddPreloadDone());
    auto letterA = vx::AnimationCache::instance().getAnimation("a_animation");
    auto demoA = vx::AnimationCache::instance().getAnimation("a_demo_animation");
    ASSERT_TRUE(letterA && demoA);

    tap(home, ConsoleButton::Right);
    ASSERT_EQ(letterShown(home), "b_map_0.png");
    // Counted after "b" is on the board, so only the way back to "a" is measured. An unchanged
    // count means that no picture was decoded again.
    const size_t decodes = vx::TextureCache::instance().decodeCount();
    tap(home, ConsoleButton::Left);
    EXPECT_EQ(letterShown(home), "a_map_0.png");
    EXPECT_EQ(vx::TextureCache::instance().decodeCount(), decodes);
    EXPECT_EQ(vx::AnimationCache::instance().getAnimation("a_animation"), letterA);
    EXPECT_EQ(vx::AnimationCache::instance().getAnimation("a_demo_animation"), demoA);
    EXPECT_EQ(home->getLetterAnimation("a"), letterA);
    EXPECT_EQ(home->getDemoAnimation("a"), demoA);
}

TEST_F(HomeTest, ACachedAnimationIsReturnedWithoutLoadingAnything) {
    HomeScene* home = runSelecting(0);
    auto made = vx::Animation::create({}, 0.25f);
    vx::AnimationCache::instance().addAnimation(made, "x_animation");
    // The file prefix matches no picture and the count and delay differ from the cached animation.
    // Getting the same object back shows that the key alone decides and the other arguments are
    // ignored on a hit.
    EXPECT_EQ(home->addAnimation("x_animation", "no_such_picture_", 4, 0.5f, 0), made);
    // A new one is built from the numbered pictures from `first` on, and cached.
    auto built = home->addAnimation("a_tail", "a_map_", 3, 0.2f, 7);
    ASSERT_EQ(built->getFrames().size(), 3u);
    EXPECT_EQ(fileName(built->getFrames()[0]->getTexture()->getPath()), "a_map_7.png");
    EXPECT_EQ(fileName(built->getFrames()[2]->getTexture()->getPath()), "a_map_9.png");
    EXPECT_FLOAT_EQ(built->getDelayPerUnit(), 0.2f);
    EXPECT_EQ(vx::AnimationCache::instance().getAnimation("a_tail"), built);
}

TEST_F(HomeTest, ALaterHomeSceneReusesTheAnimations) {
    runSelecting(2);
    auto letter = vx::AnimationCache::instance().getAnimation("c_animation");
    ASSERT_TRUE(letter);
    // The second run replaces the first home scene. The cache belongs to the process, not to the
    // scene, so the same animation object must still be there.
    runSelecting(2);
    EXPECT_EQ(vx::AnimationCache::instance().getAnimation("c_animation"), letter);
}

// ---------------------------------------------------------------------------------------------
// Preloading

TEST_F(HomeTest, PreloadListHoldsEachGamesDemoThenLetterFrames) {
    // Each game takes its demo frames plus ten letter frames: "a" fills 0 to 14, "b" with six demo
    // frames 15 to 30, and "c" starts at 31. The total is 26 + 50 = 76 images, so the last index
    // is 75.
    const auto& images = HomeScene::preloadImages();
    EXPECT_EQ(images[0], "a_demo_0.png");
    EXPECT_EQ(images[4], "a_demo_4.png");
    EXPECT_EQ(images[5], "a_map_0.png");
    EXPECT_EQ(images[14], "a_map_9.png");
    EXPECT_EQ(images[15], "b_demo_0.png");
    EXPECT_EQ(images[20], "b_demo_5.png");
    EXPECT_EQ(images[21], "b_map_0.png");
    EXPECT_EQ(images[31], "c_demo_0.png");
    EXPECT_EQ(images[75], "e_map_9.png");
    // The list is constant, so a copy is sorted. Equal names would then stand side by side, where
    // adjacent_find detects them.
    std::vector<std::string> sorted(images.begin(), images.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_F(HomeTest, PreloadRunsTwoChainsThatEndWith74And75AndReportOnce) {
    HomeScene* home = runFirstScene();
    stepFrames(120);
    std::vector<int> order;
    for (auto& line : logs)
        if (line.rfind("finish loading: ", 0) == 0) order.push_back(std::stoi(line.substr(16)));
    ASSERT_EQ(order.size(), 76u);
    std::vector<int> even, odd;
    // Splitting by parity separates the two chains: each must go up in steps of two without a gap,
    // while how their lines interleave is left open.
    for (int i : order) (i % 2 ? odd : even).push_back(i);
    for (size_t k = 0; k < even.size(); ++k) EXPECT_EQ(even[k], static_cast<int>(2 * k));
    for (size_t k = 0; k < odd.size(); ++k) EXPECT_EQ(odd[k], static_cast<int>(2 * k + 1));
    EXPECT_EQ(even.back(), 74);
    EXPECT_EQ(odd.back(), 75);
    EXPECT_EQ(countLogs("Finish loading all image"), 1);
    // The final line comes after both chains' last images.
    auto pos = [&](const std::string& l) { return std::find(logs.begin(), logs.end(), l) - logs.begin(); };
    EXPECT_GT(pos("Finish loading all image"), pos("finish loading: 74"));
    EXPECT_GT(pos("Finish loading all image"), pos("finish loading: 75"));
    EXPECT_TRUE(home->isEvenPreloadDone() && home->isOddPreloadDone());
    // Every image is in the texture cache now.
    for (auto& name : HomeScene::preloadImages()) EXPECT_TRUE(vx::TextureCache::instance().getTextureForKey(name)) << name;
}

TEST_F(HomeTest, PreloadOfAGoneSceneStopsWithoutCallingIt) {
    runFirstScene();
    // No frame has been stepped since the scene started, so its loads are still under way when it
    // goes. Both holders have to let go: the fixture here and the director on the next line.
    scene_.reset();
    testing_support::runScene(vx::Scene::create());
    stepFrames(120);
    int reported = 0;
    // The comparison yields 0 or 1, so the sum is the number of lines with this prefix.
    for (auto& line : logs) reported += line.rfind("finish loading: ", 0) == 0;
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(countLogs("Finish loading all image"), 0);
    // The loads under way must still be worked off by the texture cache, even though their scene
    // is no longer there to hear of it.
    EXPECT_FALSE(vx::TextureCache::instance().hasPendingLoads());
}

}  // namespace
