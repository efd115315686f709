/*
 * Checks how the user data controller turns a game's values into JSON text in the device store and
 * back into calls on a game or on the home panel. Fake scenes supply the values to save and note
 * what each load hands them, so a test compares whole sets of numbers and can tell a call with
 * zeros from no call. The controller is one shared instance that reaches its store through a
 * global, so the fixture puts a new memory store in place before each test, and looping tests do
 * so again where cases must not affect each other. Records are also written as raw text, which
 * lets damaged or partial ones be loaded. The expected texts are exact, so member names, their
 * order and the number format are all part of what is checked.
 */
#include "save/user_data_controller.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/store/key_value_store.h"

namespace brick {
namespace {

// One load as a fake received it, in the same field order for games and for the home panel. A
// speed of -1 means that there was none, which differs from a breaker speed of 0.
struct Synced {
    int score;
    int hScore;
    int level;
    int speed;
    bool operator==(const Synced&) const = default;
};

// Lets a failed comparison print the fields by name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Synced& s) {
    return os << "{score " << s.score << ", hScore " << s.hScore << ", level " << s.level << ", speed "
              << s.speed << "}";
}

// A game scene as the store sees it: values to save, and what the load handed back.
class FakeGame : public SaveableGame {
public:
    // The type decides which of the two sync calls below is accepted; the other one fails the
    // running test.
    explicit FakeGame(GameType type) : type_(type) {}

    // These are the values a save reads. A load does not change them, since the sync calls only
    // append to the list below, so one object can be saved and then loaded without mixing the two.
    double score = 0;
    double hScore = 0;
    int level = 0;
    int speed = 0;
    bool isSound = true;
    // Kept as a list so that a missing call and a repeated call both show up.
    std::vector<Synced> synced;

    double getScore() const override { return score; }
    double getHScore() const override { return hScore; }
    int getLevel() const override { return level; }
    bool getIsSound() const override { return isSound; }
    int getSpeed() const override { return speed; }
    void syncGameData(int s, int h, int l) override {
        // The breaker must always be handed its speed.
        EXPECT_NE(type_, kBreakerGame) << "breaker loaded without its speed";
        // The fake itself puts in the -1, since this call carries no speed.
        synced.push_back({s, h, l, -1});
    }
    void syncGameDataWithSpeed(int s, int h, int l, int sp) override {
        EXPECT_EQ(type_, kBreakerGame) << "speed handed to a game without one";
        synced.push_back({s, h, l, sp});
    }

private:
    GameType type_;
};

// The home scene's panel as the store sees it (its own argument order: level first).
class FakeHome : public HomeDataSink {
public:
    // Takes a plain int, not a game type, so that selections such as 5 and -1 can be tried.
    explicit FakeHome(int letter) : letter_(letter) {}
    std::vector<Synced> synced;
    int getLetterIdx() const override { return letter_; }
    void syncGameData(int level, int score, int hiScore, int speed) override {
        // Puts the level-first arguments into the order of the struct. Here the speed is whatever
        // the controller passed, so a -1 comes from the controller and not from the fake.
        synced.push_back({score, hiScore, level, speed});
    }

private:
    int letter_;
};

// The order matches the enum's values from 0 to 4. The tables of member functions further down are
// indexed by these values, so they must keep the same order.
constexpr GameType kAllGames[] = {kConstructionGame, kTankGame, kCarGame, kBreakerGame, kShooterGame};

// Gives each test an empty device store and short ways to write, read and load one game's record
// by its own key.
class UserDataTest : public ::testing::Test {
protected:
    // Also called by hand inside loops to drop everything stored so far. It replaces only the
    // store: the controller instance and what it holds in memory carry on.
    void SetUp() override { vx::setDeviceStore(vx::makeMemoryStore()); }

    UserDataController& store() { return *UserDataController::getInstance(); }
    void putRecord(GameType type, const std::string& text) {
        vx::deviceStore().setString(UserDataController::recordKey(type), text);
    }
    std::string record(GameType type) {
        // The fallback text makes an absent record differ from any JSON a save could have written.
        return vx::deviceStore().getString(UserDataController::recordKey(type), "<none>");
    }
    // Loads the game and returns what it was handed, if anything (a game with no call gets nullopt).
    std::optional<Synced> load(GameType type) {
        FakeGame game(type);
        store().loadGame(type, &game);
        // More than one call would leave it unclear which values the scene ends up with, so at
        // most one is accepted.
        EXPECT_LE(game.synced.size(), 1u);
        if (game.synced.empty()) return std::nullopt;
        return game.synced.front();
    }
};

// The last two checks read the raw keys with defaults that differ from the saved values (-7
// against 3, true against false). They pass only if the save really wrote those keys.
TEST_F(UserDataTest, DefaultsWhenNothingWasWritten) {
    EXPECT_EQ(store().getCurrentGameType(), 0);
    EXPECT_TRUE(store().getIsSound());
    store().saveCurrentGameType(3);
    store().saveIsSound(false);
    EXPECT_EQ(store().getCurrentGameType(), 3);
    EXPECT_FALSE(store().getIsSound());
    EXPECT_EQ(vx::deviceStore().getInt("CURRENT_GAME", -7), 3);
    EXPECT_FALSE(vx::deviceStore().getBool("GAME_IS_SOUND", true));
}

// Inputs of one save and the exact key and text expected for it. The speed may be set for a game
// that stores none: the shooter's 7 must not appear in its text.
struct RecordCase {
    GameType type;
    double score;
    int level;
    double hScore;
    int speed;
    const char* key;
    const char* text;
};

// Scores lose their fraction but are still written as doubles, so 1250.7 becomes 1250.0, while
// levels and speeds are written as integers.
const RecordCase kRecordCases[] = {
    {kCarGame, 1250.7, 3, 9800, 0, "CAR_DATA", R"({"CAR_SCORE":1250.0,"CAR_LEVEL":3,"CAR_H_SCORE":9800.0})"},
    {kConstructionGame, 0, 0, 0, 0, "CS_DATA", R"({"CS_SCORE":0.0,"CS_LEVEL":0,"CS_H_SCORE":0.0})"},
    {kConstructionGame, 340, 5, 12040, 0, "CS_DATA", R"({"CS_SCORE":340.0,"CS_LEVEL":5,"CS_H_SCORE":12040.0})"},
    {kTankGame, 15, 9, 120, 0, "TANK_DATA", R"({"TANK_SCORE":15.0,"TANK_LEVEL":9,"TANK_H_SCORE":120.0})"},
    {kBreakerGame, 77.9, 2, 300.2, 4, "BREAKER_DATA",
     R"({"BREAKER_SCORE":77.0,"BREAKER_LEVEL":2,"BREAKER_H_SCORE":300.0,"BREAKER_SPEED":4})"},
    {kShooterGame, 99999.99, 1, 100000, 7, "SHOOTER_DATA",
     R"({"SHOOTER_SCORE":99999.0,"SHOOTER_LEVEL":1,"SHOOTER_H_SCORE":100000.0})"},
    // Truncated toward zero, and no "-0.0".
    {kCarGame, -0.7, 1, -12.9, 0, "CAR_DATA", R"({"CAR_SCORE":0.0,"CAR_LEVEL":1,"CAR_H_SCORE":-12.0})"},
    // A negative level or speed has no unsigned form: stored as 0.
    {kBreakerGame, 10, -2, 10, -1, "BREAKER_DATA",
     R"({"BREAKER_SCORE":10.0,"BREAKER_LEVEL":0,"BREAKER_H_SCORE":10.0,"BREAKER_SPEED":0})"},
    // Values that are not finite would leave a member without a value; they are stored as 0.
    {kTankGame, std::numeric_limits<double>::quiet_NaN(), 1, std::numeric_limits<double>::infinity(), 0,
     "TANK_DATA", R"({"TANK_SCORE":0.0,"TANK_LEVEL":1,"TANK_H_SCORE":0.0})"},
    // Huge scores stay valid JSON.
    {kCarGame, 1e300, 2, -1e21, 0, "CAR_DATA", R"({"CAR_SCORE":1e300,"CAR_LEVEL":2,"CAR_H_SCORE":-1e21})"},
};

TEST_F(UserDataTest, SaveWritesTheExactRecordAndTheGamesTypeAndSound) {
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.text);
        // Without an empty store the best of an earlier case would be kept: the first car case
        // stores 9800, which would then replace the -12 expected from a later one.
        SetUp();
        // 99 is no game's number, so the check below proves that the save wrote the current game.
        // The construction game is 0, the same as the default, and would otherwise pass without
        // any write.
        vx::deviceStore().setInt("CURRENT_GAME", 99);
        FakeGame game(c.type);
        game.score = c.score;
        game.level = c.level;
        game.hScore = c.hScore;
        game.speed = c.speed;
        // Varies the sound from case to case: level 3 saves it as off, levels 0 and -2 as on.
        game.isSound = (c.level % 2) == 0;
        store().saveGame(c.type, &game);

        EXPECT_EQ(UserDataController::recordKey(c.type), c.key);
        EXPECT_EQ(vx::deviceStore().getString(c.key, "<none>"), c.text);
        // The text built directly must equal the saved one. This holds because the store was
        // empty, so the save had no earlier best to prefer over the game's own.
        EXPECT_EQ(UserDataController::makeRecord(c.type, c.score, c.level, c.hScore, c.speed), c.text);
        EXPECT_TRUE(UserDataController::isValidRecord(c.type, c.text));
        EXPECT_EQ(store().getCurrentGameType(), static_cast<int>(c.type));
        EXPECT_EQ(store().getIsSound(), game.isSound);
    }
}

// Passes everything to a memory store and notes the keys written, in order.
class WriteLog : public vx::KeyValueStore {
public:
    // Holds writes only; the getters pass through without a note, which is what lets a test show
    // that a load writes nothing.
    std::vector<std::string> written;
    bool getBool(const std::string& k, bool d) override { return inner_->getBool(k, d); }
    void setBool(const std::string& k, bool v) override {
        note(k);
        inner_->setBool(k, v);
    }
    int getInt(const std::string& k, int d) override { return inner_->getInt(k, d); }
    void setInt(const std::string& k, int v) override {
        note(k);
        inner_->setInt(k, v);
    }
    double getDouble(const std::string& k, double d) override { return inner_->getDouble(k, d); }
    void setDouble(const std::string& k, double v) override {
        note(k);
        inner_->setDouble(k, v);
    }
    std::string getString(const std::string& k, const std::string& d) override { return inner_->getString(k, d); }
    void setString(const std::string& k, const std::string& v) override {
        note(k);
        inner_->setString(k, v);
    }

private:
    void note(const std::string& k) { written.push_back(k); }
    // The real storage behind the log. Values written through the log can be read back, so saving
    // and then loading works as with a plain memory store.
    std::unique_ptr<vx::KeyValueStore> inner_ = vx::makeMemoryStore();
};

// Bests only go up: a save with a lower best keeps the stored one (a record that cannot be read
// has none to keep), and the shared number is only ever raised.
TEST_F(UserDataTest, NoSaveLowersABestScore) {
    // The record in the store before the save, the best the game brings, and the record expected
    // afterwards.
    struct Case {
        const char* stored;
        double best;
        const char* saved;
    };
    const Case cases[] = {
        {R"({"CAR_SCORE":0.0,"CAR_LEVEL":2,"CAR_H_SCORE":1500.0})", 0, R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":1500.0})"},
        {R"({"CAR_SCORE":0.0,"CAR_LEVEL":2,"CAR_H_SCORE":1500.0})", 1600.7, R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":1600.0})"},
        {"CAR_H_SCORE=900", 10, R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":10.0})"},
        {R"({"CAR_H_SCORE":"900"})", 10, R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":10.0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SetUp();
        // The score and level come from the game even when the best does not: with 1500 stored and
        // a best of 0, level 2 becomes 4 and 1500.0 stays. A best of 1600.7 wins and is stored as
        // 1600.0. The string "900" is not a number, so 10 replaces it.
        putRecord(kCarGame, c.stored);
        FakeGame game(kCarGame);
        game.level = 4;
        game.hScore = c.best;
        store().saveGame(kCarGame, &game);
        EXPECT_EQ(record(kCarGame), c.saved);
    }
    SetUp();
    store().saveSharedHighScore(900);
    // 40 is below 900 and is ignored. The later 901.5 is taken with its fraction, unlike the bests
    // inside the records, which are cut to whole numbers.
    store().saveSharedHighScore(40);
    EXPECT_EQ(store().getSharedHighScore(), 900);
    store().saveSharedHighScore(901.5);
    EXPECT_EQ(store().getSharedHighScore(), 901.5);
}

TEST_F(UserDataTest, SaveWritesRecordThenCurrentGameThenSoundAndLoadWritesNothing) {
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        auto log = std::make_unique<WriteLog>();
        // Taken before the move, which leaves the pointer empty. The reference is good only while
        // this store stays installed, that is until the next round or test replaces it.
        WriteLog& writes = *log;
        vx::setDeviceStore(std::move(log));
        FakeGame game(type);
        store().saveGame(type, &game);
        // Compares the whole list, so an extra write, a missing one or a changed order fails.
        EXPECT_EQ(writes.written,
                  (std::vector<std::string>{UserDataController::recordKey(type), "CURRENT_GAME", "GAME_IS_SOUND"}));
        // Forgets the save's writes but keeps the stored values, so both loads below find a real
        // record and are checked on the path that reads one.
        writes.written.clear();
        store().loadGame(type, &game);
        FakeHome home(type);
        store().loadHomeSceneDataForGame(&home);
        EXPECT_TRUE(writes.written.empty());
    }
}

// The store is not emptied between games, yet each check still tells: every game has its own key,
// and the current game changes with each round.
TEST_F(UserDataTest, NamedSaveOperationsWriteTheirOwnGame) {
    using Save = void (UserDataController::*)(const SaveableGame*);
    // Indexed by game type, so an entry out of order would save under another game's key.
    const Save saves[] = {&UserDataController::saveBrickConstructionGame, &UserDataController::saveBrickTankGame,
                          &UserDataController::saveBrickCarGame, &UserDataController::saveBrickBreakerGame,
                          &UserDataController::saveBrickShootGame};
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        FakeGame game(type);
        // Gives each game numbers of its own, for example score 13 and level 3 for the breaker.
        // The best and the speed stay at the fake's 0, as the expected record shows.
        game.score = 10 + type;
        game.level = type;
        // On for odd types and off for even ones, so the stored value flips with each game. The
        // first round saves off, which differs from the default of on.
        game.isSound = type % 2 == 1;
        (store().*saves[type])(&game);
        EXPECT_EQ(record(type), UserDataController::makeRecord(type, 10 + type, type, 0, 0));
        EXPECT_EQ(store().getCurrentGameType(), static_cast<int>(type));
        EXPECT_EQ(store().getIsSound(), game.isSound);
    }
}

TEST_F(UserDataTest, SaveThenLoadGivesTheSameIntegers) {
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        FakeGame saved(type);
        saved.score = 4321.9;
        // The largest int, which a double holds exactly. It must come back unchanged, neither
        // rounded nor rejected as out of range.
        saved.hScore = 2147483647.0;
        saved.level = 8;
        saved.speed = 6;
        store().saveGame(type, &saved);

        // Each game is given speed 6, but only the breaker's record carries it; the others are
        // loaded by the call without a speed, which the fake notes as -1.
        const int speed = type == kBreakerGame ? 6 : -1;
        EXPECT_EQ(load(type), (Synced{4321, 2147483647, 8, speed}));
    }
}

TEST_F(UserDataTest, NamedLoadOperationsReadTheirOwnGame) {
    using Load = void (UserDataController::*)(SaveableGame*);
    const Load loads[] = {&UserDataController::loadBrickConstructionGame, &UserDataController::loadBrickTankGame,
                          &UserDataController::loadBrickCarGame, &UserDataController::loadBrickBreakerGame,
                          &UserDataController::loadBrickShootGame};
    // All records are in place before the first load, so reading the wrong key gives wrong numbers
    // rather than nothing. The breaker's is score 3, best 103, level 3 and speed 3.
    for (GameType type : kAllGames) putRecord(type, UserDataController::makeRecord(type, type, type, 100 + type, 3));
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        FakeGame game(type);
        (store().*loads[type])(&game);
        // Stops here if the call was missing, since the next line reads the first element.
        ASSERT_EQ(game.synced.size(), 1u);
        EXPECT_EQ(game.synced[0], (Synced{type, 100 + type, type, type == kBreakerGame ? 3 : -1}));
    }
}

// A scene whose game has no record is left alone, so it keeps the values it started with. This
// differs from an unreadable record, which does lead to a call with zeros.
TEST_F(UserDataTest, NoRecordMeansNoCall) {
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        SetUp();
        EXPECT_EQ(load(type), std::nullopt);
        // The other games' records are not this game's.
        for (GameType other : kAllGames) {
            // Fills the store with everything but this game's record, so the second load would be
            // called if it fell back to another key.
            if (other != type) putRecord(other, UserDataController::makeRecord(other, 1, 1, 1, 1));
        }
        EXPECT_EQ(load(type), std::nullopt);
    }
}

TEST_F(UserDataTest, HomeSceneGetsTheSelectedGamesRecord) {
    // Score, best and level differ for each game, so swapped arguments show up as well as a wrong
    // record: the tank gives 10, 1001 and 1. The speed 5 reaches the panel only for the breaker.
    for (GameType type : kAllGames) putRecord(type, UserDataController::makeRecord(type, 10 * type, type, 1000 + type, 5));
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        FakeHome home(type);
        store().loadHomeSceneDataForGame(&home);
        ASSERT_EQ(home.synced.size(), 1u);
        EXPECT_EQ(home.synced[0], (Synced{10 * type, 1000 + type, type, type == kBreakerGame ? 5 : -1}));
    }
}

// Unlike a game, the home panel is called even when there is no record. It moves from one
// selection to another, so a skipped call would leave the previous game's numbers on it.
TEST_F(UserDataTest, HomeSceneWithoutRecordsShowsZeros) {
    // The breaker's speed is 0 without a record; every other game (and a selection outside 0..4) has -1.
    const std::pair<int, int> letterAndSpeed[] = {{0, -1}, {1, -1}, {2, -1}, {3, 0}, {4, -1}, {5, -1}, {-1, -1}};
    for (auto [letter, speed] : letterAndSpeed) {
        SCOPED_TRACE(letter);
        FakeHome home(letter);
        store().loadHomeSceneDataForGame(&home);
        ASSERT_EQ(home.synced.size(), 1u);
        EXPECT_EQ(home.synced[0], (Synced{0, 0, 0, speed}));
    }
    // A record of some game does not leak into a selection outside the range.
    putRecord(kConstructionGame, UserDataController::makeRecord(kConstructionGame, 5, 5, 5, 0));
    FakeHome outside(5);
    store().loadHomeSceneDataForGame(&outside);
    // Uses at(), which throws if no call came, where plain indexing would read past an empty list.
    EXPECT_EQ(outside.synced.at(0), (Synced{0, 0, 0, -1}));
}

TEST_F(UserDataTest, BreakerRecordWithoutSpeedGivesSpeedZero) {
    // Written by hand because a breaker record built by the controller carries a speed, even if it
    // is 0.
    putRecord(kBreakerGame, R"({"BREAKER_SCORE":5.0,"BREAKER_LEVEL":2,"BREAKER_H_SCORE":9.0})");
    EXPECT_EQ(load(kBreakerGame), (Synced{5, 9, 2, 0}));
    FakeHome home(kBreakerGame);
    store().loadHomeSceneDataForGame(&home);
    EXPECT_EQ(home.synced.at(0), (Synced{5, 9, 2, 0}));
}

TEST_F(UserDataTest, LevelCounterLivesInMemoryOnly) {
    UserDataController& c = store();
    c.setLevelCount(0);
    EXPECT_EQ(c.getLevelCount(), 0);
    c.setLevelCount(4);
    // Asks for the instance again to show that both calls reach the same counter.
    EXPECT_EQ(UserDataController::getInstance()->getLevelCount(), 4);
    SetUp();  // a new device store does not touch it
    EXPECT_EQ(c.getLevelCount(), 4);
    // The instance outlives the test and SetUp does not touch the counter, so it is put back to 0
    // for the tests that follow.
    c.setLevelCount(0);
}

// A record text and what a load must make of it. Members are read one by one, so one bad member
// costs only its own value, while text that does not parse as a whole gives zeros throughout.
struct BadRecord {
    const char* what;
    const char* text;
    Synced expected;  // speed as the breaker reads it
};

// Car record members; the breaker's are checked separately below.
const BadRecord kBadCarRecords[] = {
    {"not JSON", "CAR_SCORE=12", {0, 0, 0, 0}},
    {"whitespace only", "   ", {0, 0, 0, 0}},
    {"truncated", R"({"CAR_SCORE":12.0,"CAR_LEVEL":3)", {0, 0, 0, 0}},
    {"trailing garbage", R"({"CAR_SCORE":12.0,"CAR_LEVEL":3,"CAR_H_SCORE":40.0}x)", {0, 0, 0, 0}},
    {"not an object", "[12.0,3,40.0]", {0, 0, 0, 0}},
    {"a bare number", "12", {0, 0, 0, 0}},
    {"empty object", "{}", {0, 0, 0, 0}},
    {"missing score", R"({"CAR_LEVEL":3,"CAR_H_SCORE":40.0})", {0, 40, 3, 0}},
    {"missing level", R"({"CAR_SCORE":12.0,"CAR_H_SCORE":40.0})", {12, 40, 0, 0}},
    {"missing hi-score", R"({"CAR_SCORE":12.0,"CAR_LEVEL":3})", {12, 0, 3, 0}},
    {"other game's members", R"({"CS_SCORE":12.0,"CS_LEVEL":3,"CS_H_SCORE":40.0})", {0, 0, 0, 0}},
    {"strings", R"({"CAR_SCORE":"12","CAR_LEVEL":"3","CAR_H_SCORE":40.0})", {0, 40, 0, 0}},
    {"arrays and objects", R"({"CAR_SCORE":[12],"CAR_LEVEL":{"v":3},"CAR_H_SCORE":40.0})", {0, 40, 0, 0}},
    {"bool and null", R"({"CAR_SCORE":true,"CAR_LEVEL":3,"CAR_H_SCORE":null})", {0, 0, 3, 0}},
    {"level not an integer", R"({"CAR_SCORE":12.0,"CAR_LEVEL":3.0,"CAR_H_SCORE":40.0})", {12, 40, 0, 0}},
    {"integer scores", R"({"CAR_SCORE":12,"CAR_LEVEL":3,"CAR_H_SCORE":40})", {12, 40, 3, 0}},
    {"huge scores", R"({"CAR_SCORE":1e300,"CAR_LEVEL":3,"CAR_H_SCORE":-1e300})", {0, 0, 3, 0}},
    {"scores past int", R"({"CAR_SCORE":1e20,"CAR_LEVEL":3,"CAR_H_SCORE":2147483648.0})", {0, 0, 3, 0}},
    {"scores at the int edges", R"({"CAR_SCORE":-2147483648.9,"CAR_LEVEL":3,"CAR_H_SCORE":2147483647.9})",
     {-2147483647 - 1, 2147483647, 3, 0}},
    // A whole-number level outside 0..9 reads as the nearest of 0 and 9.
    {"level past 9", R"({"CAR_SCORE":12.0,"CAR_LEVEL":57,"CAR_H_SCORE":40.0})", {12, 40, 9, 0}},
    {"huge level", R"({"CAR_SCORE":12.0,"CAR_LEVEL":2147483648,"CAR_H_SCORE":40.0})", {12, 40, 9, 0}},
    {"level past 64 bits", R"({"CAR_SCORE":12.0,"CAR_LEVEL":18446744073709551616,"CAR_H_SCORE":40.0})",
     {12, 40, 0, 0}},
    {"number past double", R"({"CAR_SCORE":1e400,"CAR_LEVEL":3,"CAR_H_SCORE":40.0})", {0, 0, 0, 0}},
    {"negative scores", R"({"CAR_SCORE":-12.5,"CAR_LEVEL":3,"CAR_H_SCORE":-40.0})", {-12, -40, 3, 0}},
    {"negative level", R"({"CAR_SCORE":12.0,"CAR_LEVEL":-3,"CAR_H_SCORE":40.0})", {12, 40, 0, 0}},
    {"NaN text", R"({"CAR_SCORE":NaN,"CAR_LEVEL":3,"CAR_H_SCORE":40.0})", {0, 0, 0, 0}},
    {"Infinity text", R"({"CAR_SCORE":12.0,"CAR_LEVEL":3,"CAR_H_SCORE":-Infinity})", {0, 0, 0, 0}},
    {"NaN as a string", R"({"CAR_SCORE":"NaN","CAR_LEVEL":3,"CAR_H_SCORE":40.0})", {0, 40, 3, 0}},
    {"extra members", R"({"x":1,"CAR_H_SCORE":40.0,"CAR_LEVEL":3,"CAR_SCORE":12.0,"y":[]})", {12, 40, 3, 0}},
    {"duplicate member: first counts", R"({"CAR_SCORE":12.0,"CAR_SCORE":99.0,"CAR_LEVEL":3,"CAR_H_SCORE":40.0})",
     {12, 40, 3, 0}},
};

// The tables hold two range rules. A score is cut to a whole number before its range is checked,
// so 2147483647.9 gives 2147483647 while 2147483648.0 gives 0. A level is instead moved to the
// nearest limit, so 57 gives 9 and -3 gives 0; but 3.0 is no integer and gives 0, not 3.
TEST_F(UserDataTest, BadCarRecordsLoadWhatCanBeRead) {
    for (const BadRecord& c : kBadCarRecords) {
        SCOPED_TRACE(c.what);
        putRecord(kCarGame, c.text);
        Synced expected = c.expected;
        // The table gives the speed as 0, but a car has none, so both the game and the panel must
        // show -1.
        expected.speed = -1;
        // Comparing with a plain value also requires that the call was made: even unreadable text
        // counts as a record, and no call would give an empty result.
        EXPECT_EQ(load(kCarGame), expected);

        FakeHome home(kCarGame);
        store().loadHomeSceneDataForGame(&home);
        EXPECT_EQ(home.synced.at(0), expected);
    }
}

// The speed is read independently of the other members, so it can be the only one present, and a
// bad one leaves the rest intact. A speed of -4, 1e20 or "4" reads as 0; the huge one is not
// brought down to some upper limit.
TEST_F(UserDataTest, BadBreakerRecordsLoadWhatCanBeRead) {
    const BadRecord cases[] = {
        {"not JSON", "{BREAKER_SPEED:3}", {0, 0, 0, 0}},
        {"empty object", "{}", {0, 0, 0, 0}},
        {"only the speed", R"({"BREAKER_SPEED":3})", {0, 0, 0, 3}},
        {"speed a string", R"({"BREAKER_SCORE":1.0,"BREAKER_LEVEL":2,"BREAKER_H_SCORE":3.0,"BREAKER_SPEED":"4"})",
         {1, 3, 2, 0}},
        {"negative speed", R"({"BREAKER_SCORE":1.0,"BREAKER_LEVEL":2,"BREAKER_H_SCORE":3.0,"BREAKER_SPEED":-4})",
         {1, 3, 2, 0}},
        {"huge speed", R"({"BREAKER_SCORE":1.0,"BREAKER_LEVEL":2,"BREAKER_H_SCORE":3.0,"BREAKER_SPEED":1e20})",
         {1, 3, 2, 0}},
    };
    for (const BadRecord& c : cases) {
        SCOPED_TRACE(c.what);
        putRecord(kBreakerGame, c.text);
        EXPECT_EQ(load(kBreakerGame), c.expected);
        FakeHome home(kBreakerGame);
        store().loadHomeSceneDataForGame(&home);
        EXPECT_EQ(home.synced.at(0), c.expected);
    }
}

// An object without members still counts as a record, so each game gets its call, with zeros.
TEST_F(UserDataTest, EveryGameTakesAnEmptyObjectAsZeros) {
    for (GameType type : kAllGames) {
        SCOPED_TRACE(type);
        putRecord(type, "{}");
        EXPECT_EQ(load(type), (Synced{0, 0, 0, type == kBreakerGame ? 0 : -1}));
    }
}

TEST_F(UserDataTest, DeeplyNestedTextDoesNotExhaustTheStack) {
    // The first text is balanced and the second is never closed, so the depth is tried both at the
    // top level and inside a member that the load looks for. A parser that calls itself for each
    // bracket could run out of stack on either.
    const std::string nested = std::string(200'000, '[') + std::string(200'000, ']');
    const std::string inMember = R"({"CS_SCORE":)" + std::string(200'000, '[');
    for (const std::string& text : {nested, inMember}) {
        putRecord(kConstructionGame, text);
        EXPECT_EQ(load(kConstructionGame), (Synced{0, 0, 0, -1}));
        EXPECT_FALSE(UserDataController::isValidRecord(kConstructionGame, text));
    }
}

// Needs no fixture, as the functions called here are static and work on the text alone. The check
// is stricter than loading: a record without its best loads with 0 in that place but is not valid.
TEST(UserDataRecordCheck, ValidRecordNeedsEveryMemberAsANumber) {
    const std::pair<const char*, bool> car[] = {
        {R"({"CAR_SCORE":1.0,"CAR_LEVEL":3,"CAR_H_SCORE":9.0})", true},
        {R"({"CAR_SCORE":1,"CAR_LEVEL":3,"CAR_H_SCORE":9})", true},
        {R"({"CAR_SCORE":1.0,"CAR_LEVEL":3})", false},
        {R"({"CAR_SCORE":"1","CAR_LEVEL":3,"CAR_H_SCORE":9.0})", false},
        {"{}", false},
        {"", false},
        {"[1.0,3,9.0]", false},
        {R"({"CAR_SCORE":1.0,"CAR_LEVEL":3,"CAR_H_SCORE":9.0)", false},
    };
    for (auto [text, valid] : car) EXPECT_EQ(UserDataController::isValidRecord(kCarGame, text), valid) << text;
    // The breaker's record also needs its speed; the others' records do not carry one.
    EXPECT_FALSE(UserDataController::isValidRecord(
        kBreakerGame, R"({"BREAKER_SCORE":1.0,"BREAKER_LEVEL":3,"BREAKER_H_SCORE":9.0})"));
    // Complete as a car record, but the member names belong to the car, so it is no record for the
    // tank game.
    EXPECT_FALSE(UserDataController::isValidRecord(kTankGame, R"({"CAR_SCORE":1.0,"CAR_LEVEL":3,"CAR_H_SCORE":9.0})"));
    // 5 is one past the last game. Such a type has no record form, so no text is valid for it.
    EXPECT_FALSE(UserDataController::isValidRecord(static_cast<GameType>(5), "{}"));
    EXPECT_EQ(UserDataController::recordKey(static_cast<GameType>(5)), "");
}

}  // namespace
}  // namespace brick
