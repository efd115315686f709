// What a player earned survives every way out of the program. Each case runs the built program
// twice on the same data directory: the first run plays, then leaves (the window's close
// button, a yes to "Quit?", the background, a quick second back press and its "Quit?" answered
// either way); the second run shows, in the selector, what was kept.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/store/key_value_store.h"
#include "tests/reliability/run_program.h"

namespace fs = std::filesystem;
using reliability::ProgramRun;
using reliability::TempDir;

namespace {

const char* const kSceneNames[] = {"construction", "tank", "car", "breaker", "shooter"};

struct Shown {
    int64_t frame = -1;
    double time = 0;
    std::string scene, score, hiscore, level, speed, sound;
    bool operator==(const Shown&) const = default;
};

std::string text(const rapidjson::Value& v) { return v.IsString() ? v.GetString() : "null"; }

std::vector<Shown> dumpsOf(const std::string& out) {
    std::vector<Shown> dumps;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        rapidjson::Document d;
        d.Parse(out.data() + start, end - start);
        start = end + 1;
        if (d.HasParseError() || !d.IsObject()) {
            ADD_FAILURE() << "not a dump";
            continue;
        }
        Shown s;
        s.frame = d["frame"].GetInt64();
        s.time = d["time"].GetDouble();
        s.scene = d["scene"].GetString();
        s.score = text(d["labels"]["score"]);
        s.hiscore = text(d["labels"]["hiscore"]);
        s.level = text(d["labels"]["level"]);
        s.speed = text(d["labels"]["speed"]);
        s.sound = text(d["icons"]["sound"]);
        dumps.push_back(s);
    }
    return dumps;
}

Shown dumpAt(const std::vector<Shown>& dumps, int64_t frame) {
    for (const Shown& d : dumps)
        if (d.frame == frame) return d;
    ADD_FAILURE() << "no dump at frame " << frame;
    return {};
}

ProgramRun vexmo(const fs::path& data, std::vector<std::string> args, const std::string& script) {
    args.insert(args.begin(), {"--headless", "--data-dir", data.string(), "--script", "-"});
    ProgramRun run = reliability::runProgram(VEXMO_BINARY, args, script);
    EXPECT_EQ(run.status, 0) << run.summary();
    return run;
}

// The second run: the selector with the current game's record on its panel.
Shown selectorShows(const fs::path& data) {
    ProgramRun run = vexmo(data, {"--frames", "20", "--dump-at", "10"}, "1 tap sp\n");
    Shown shown = dumpAt(dumpsOf(run.out), 10);
    EXPECT_EQ(shown.scene, "home");
    return shown;
}

void putStore(const fs::path& dir, const std::function<void(vx::KeyValueStore&)>& fill) {
    auto store = vx::openDeviceStore(dir.string());
    fill(*store);
}

std::string storedText(const fs::path& dir, const std::string& key) {
    return vx::openDeviceStore(dir.string())->getString(key, "<none>");
}

// ---------------------------------------------------------------------------------------------
// The five games, each left every way

// A game launched straight from the command line and played until it has earned something
// that only a save on the way out keeps (a best, a level raised in play, a speed), then paused
// at `pause` so that nothing changes while it is left.
struct Play {
    int game;
    std::vector<std::string> args;
    std::string script;
    int64_t pause;
};

std::string everyFrames(int64_t from, int64_t to, int64_t step, const std::string& what) {
    std::string s;
    for (int64_t f = from; f < to; f += step) s += std::to_string(f) + " " + what + "\n";
    return s;
}

Play playOf(int game) {
    switch (game) {
    case 0:  // two levels up (the construction game raises its level without saving)
        return {0, {"--game", "0", "--level", "2", "--seed", "3"}, "30 tap up\n45 tap up\n", 60};
    case 1:  // shoots the computer tanks, turning now and then
        return {1, {"--game", "1", "--level", "1", "--seed", "3"},
                everyFrames(20, 700, 8, "tap action") + everyFrames(100, 700, 150, "tap left"), 700};
    case 2:  // one level up, then cars pass
        return {2, {"--game", "2", "--level", "3", "--seed", "3"}, "20 tap up\n", 500};
    case 3:  // a faster ball, the paddle swung from side to side
        return {3, {"--game", "3", "--level", "2", "--speed", "8", "--seed", "3"},
                "5 tap down\n" + everyFrames(10, 900, 47, "press left") + everyFrames(40, 900, 94, "release left") +
                    everyFrames(57, 900, 94, "press right") + everyFrames(87, 900, 94, "release right"),
                900};
    default:  // shoots at the wall
        return {4, {"--game", "4", "--level", "1", "--seed", "3"}, everyFrames(20, 400, 10, "tap action"), 400};
    }
}

enum class WayOut { Close, QuitYes, Background, BackTwice, BackTwiceNo };

struct LeaveCase {
    int game;
    WayOut way;
};

std::string nameOf(const testing::TestParamInfo<LeaveCase>& info) {
    const char* way[] = {"close", "quit_yes", "background", "back_twice", "back_twice_no"};
    return std::string(kSceneNames[info.param.game]) + "_" + way[static_cast<int>(info.param.way)];
}

class WaysOut : public testing::TestWithParam<LeaveCase> {};

TEST_P(WaysOut, TheNextRunShowsWhatWasEarned) {
    const LeaveCase c = GetParam();
    const Play play = playOf(c.game);
    const int64_t p = play.pause;
    auto at = [](int64_t frame, const std::string& what) { return std::to_string(frame) + " " + what + "\n"; };
    std::string script = play.script;
    std::vector<std::string> args = play.args;
    int64_t seen = p + 5;  // the state that is left
    switch (c.way) {
    case WayOut::Close: script += at(p, "tap sp") + at(p + 10, "press close"); break;
    case WayOut::QuitYes:
        // Back to the selector, then, past the quick second press, back again and yes.
        script += at(p, "tap sp") + at(p + 10, "release back") + at(p + 100, "release back");
        args.insert(args.end(), {"--quit-answer", "yes"});
        break;
    case WayOut::Background:
        // Not paused: the background itself stops every timer. The run ends by its frame count,
        // which is no way out and saves nothing.
        seen = p + 30;
        script += at(p, "press background") + at(p + 60, "press foreground");
        args.insert(args.end(), {"--frames", std::to_string(p + 120)});
        break;
    case WayOut::BackTwice:
    case WayOut::BackTwiceNo:
        // The quick second press saves, then asks "Quit?" (the runner's host is the desktop's):
        // yes ends the program; no leaves the player in the selector, and the run ends by its
        // frame count.
        script += at(p, "tap sp") + at(p + 10, "release back") + at(p + 20, "release back");
        if (c.way == WayOut::BackTwice) args.insert(args.end(), {"--quit-answer", "yes"});
        break;
    }
    args.insert(args.end(), {"--dump-every", "5"});

    TempDir dir;
    ProgramRun first = vexmo(dir.path(), args, script);
    const std::vector<Shown> dumps = dumpsOf(first.out);
    const Shown left = dumpAt(dumps, seen);
    const Shown start = dumpAt(dumps, 0);
    ASSERT_EQ(left.scene, kSceneNames[c.game]);
    ASSERT_TRUE(left.hiscore != start.hiscore || left.level != start.level || left.speed != start.speed)
        << "the game earned nothing to keep by frame " << seen;

    if (c.way == WayOut::Background) {
        // Frozen in the background: the game's clock and screen stand still until it comes back.
        Shown entered = dumpAt(dumps, p), before = dumpAt(dumps, p + 55), back = dumpAt(dumps, p + 120);
        before.frame = entered.frame;
        EXPECT_EQ(before, entered);
        EXPECT_NEAR(back.time - entered.time, 60 / 60.0, 1e-3);
    } else if (c.way == WayOut::BackTwiceNo) {
        EXPECT_EQ(dumps.back().scene, "home") << "no to \"Quit?\" goes on in the selector";
        EXPECT_GT(dumps.back().frame, p + 60);
    } else {
        EXPECT_EQ(dumps.back().scene, "") << "the program did not end";
    }

    Shown kept = selectorShows(dir.path());
    EXPECT_EQ(kept.hiscore, left.hiscore);
    EXPECT_EQ(kept.level, left.level);
    EXPECT_EQ(kept.speed, c.game == 3 ? left.speed : "null");
    EXPECT_EQ(kept.sound, left.sound);
    // Every way out saves as ON/OFF does (score 0), but the quick second back press keeps the
    // score, whatever the answer to the question after it; the tank game's second press saves
    // nothing, so its first press's 0 stays.
    const bool keepsScore = (c.way == WayOut::BackTwice || c.way == WayOut::BackTwiceNo) && c.game != 1;
    EXPECT_EQ(kept.score, keepsScore ? left.score : "0");
}

std::vector<LeaveCase> everyGameEveryWay() {
    std::vector<LeaveCase> cases;
    for (int game = 0; game < 5; ++game)
        for (WayOut way : {WayOut::Close, WayOut::QuitYes, WayOut::Background, WayOut::BackTwice, WayOut::BackTwiceNo})
            cases.push_back({game, way});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Games, WaysOut, testing::ValuesIn(everyGameEveryWay()), nameOf);

// A run that stops at its last frame has not been left by the player: nothing is saved for it.
TEST(WaysOutNot, TheRunnersLastFrame) {
    TempDir dir;
    vexmo(dir.path(), {"--game", "2", "--level", "3", "--frames", "60"}, "20 tap up\n");
    EXPECT_EQ(selectorShows(dir.path()).level, "3");
}

// Every clean end of the runner closes the store: the write-ahead log is folded into the file
// and emptied, so the file alone holds every save.
TEST(WaysOutClean, TheRunnersEndFoldsTheLogIntoTheFile) {
    for (const char* end : {"--frames", "close"}) {
        SCOPED_TRACE(end);
        TempDir dir;
        const std::string script = std::string("30 tap music\n") + (end == std::string("close") ? "50 press close\n" : "");
        vexmo(dir.path(), {"--game", "2", "--frames", "60"}, script);
        std::error_code ec;
        const auto log = fs::file_size(dir.path() / "vexmo.db-wal", ec);
        EXPECT_TRUE(ec || log == 0) << "the log holds " << log << " bytes";
        EXPECT_EQ(selectorShows(dir.path()).sound, "off");
    }
}

// The write lock of the database, held the way another program holds it: a second connection
// in a transaction.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) {
        sqlite3_open(file.c_str(), &db_);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~HeldLock() { sqlite3_close(db_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void letGo() { EXPECT_EQ(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_); }

private:
    sqlite3* db_ = nullptr;
};

// While another program holds the database's lock from before the start to past the end, the
// player mutes the sound, reaches a new best and closes the window: what could not be written is
// kept beside the store, and the next start, with the lock let go, has both.
TEST(WaysOutHeldLock, NothingIsLostWhenTheLockIsHeldPastTheEnd) {
    TempDir dir;
    putStore(dir.path(), [](vx::KeyValueStore& s) { s.setInt("CURRENT_GAME", 3); });
    const Play play = playOf(3);
    const int64_t p = play.pause;
    std::vector<std::string> args = play.args;
    args.insert(args.end(), {"--dump-at", "0," + std::to_string(p + 10)});
    const std::string script = play.script + std::to_string(p) + " tap music\n" + std::to_string(p + 5) + " tap sp\n" +
                               std::to_string(p + 20) + " press close\n";
    ProgramRun first;
    {
        HeldLock other(dir.path() / "vexmo.db");
        first = vexmo(dir.path(), args, script);
        other.letGo();
    }
    const auto dumps = dumpsOf(first.out);
    const Shown start = dumpAt(dumps, 0), left = dumpAt(dumps, p + 10);
    ASSERT_NE(left.hiscore, start.hiscore) << "no new best";
    ASSERT_EQ(left.sound, "off");
    EXPECT_NE(first.err.find("they are kept in \"vexmo.db.unsaved\" and go in at the next start"), std::string::npos)
        << first.err;

    ProgramRun next = vexmo(dir.path(), {"--frames", "20", "--dump-at", "10"}, "1 tap sp\n");
    const Shown kept = dumpAt(dumpsOf(next.out), 10);
    EXPECT_EQ(kept.hiscore, left.hiscore);
    EXPECT_EQ(kept.sound, "off");
    EXPECT_NE(next.err.find("could not be put on disk when the program last ended are back"), std::string::npos)
        << next.err;
    EXPECT_FALSE(fs::exists(dir.path() / "vexmo.db.unsaved")) << "the kept writes are on disk: the file goes";
}

}  // namespace

// MUSIC in a game is stored at once: it is kept whether the program is closed or stops without
// any way out (its last frame, as a killed program would).
TEST(WaysOutMusic, MutedInAGameStaysMuted) {
    for (int game = 0; game < 5; ++game)
        for (bool close : {true, false}) {
            SCOPED_TRACE(std::string(kSceneNames[game]) + (close ? " closed" : " stopped"));
            TempDir dir;
            std::vector<std::string> args{"--game", std::to_string(game), "--frames", "60", "--dump-at", "40"};
            ProgramRun run = vexmo(dir.path(), args, close ? "30 tap music\n50 press close\n" : "30 tap music\n");
            EXPECT_EQ(dumpAt(dumpsOf(run.out), 40).sound, "off");
            EXPECT_EQ(selectorShows(dir.path()).sound, "off");
        }
}

// A car record with a best of 1500 and no shared number: launching the race shows 1500 and
// keeps it in the record (the launch saves before it loads).
TEST(WaysOutBest, TheCarsBestSurvivesItsLaunch) {
    TempDir dir;
    putStore(dir.path(), [](vx::KeyValueStore& s) {
        s.setString("CAR_DATA", R"({"CAR_SCORE":0.0,"CAR_LEVEL":2,"CAR_H_SCORE":1500.0})");
        s.setDouble("high_score", 0);
        s.setInt("CURRENT_GAME", 2);
    });
    // S/P ends the intro, S/P launches the car at the level shown.
    ProgramRun run = vexmo(dir.path(), {"--frames", "40", "--dump-at", "5,30"}, "1 tap sp\n10 tap sp\n");
    auto dumps = dumpsOf(run.out);
    EXPECT_EQ(dumpAt(dumps, 5).hiscore, "1500");
    const Shown race = dumpAt(dumps, 30);
    EXPECT_EQ(race.scene, "car");
    EXPECT_EQ(race.hiscore, "1500");
    EXPECT_EQ(race.level, "2");
    EXPECT_EQ(storedText(dir.path(), "CAR_DATA"), R"({"CAR_SCORE":0.0,"CAR_LEVEL":2,"CAR_H_SCORE":1500.0})");
    EXPECT_EQ(selectorShows(dir.path()).hiscore, "1500");
}

// The car's waiting scene (after RESET or a game over, until a press starts the race) shows its
// record, and leaving it by ON/OFF or the back key keeps the level.
TEST(WaysOutBest, TheCarsWaitingSceneShowsAndKeepsItsRecord) {
    for (const char* leave : {"50 tap onoff\n", "50 release back\n"}) {
        SCOPED_TRACE(leave);
        TempDir dir;
        putStore(dir.path(), [](vx::KeyValueStore& s) {
            s.setString("CAR_DATA", R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":700.0})");
            s.setBool("GAME_IS_SOUND", false);
        });
        ProgramRun run = vexmo(dir.path(), {"--game", "2", "--level", "4", "--frames", "70", "--dump-at", "40"},
                               std::string("20 tap reset\n") + leave);
        const Shown waiting = dumpAt(dumpsOf(run.out), 40);
        EXPECT_EQ(waiting.scene, "car");
        EXPECT_EQ(waiting.level, "4");
        EXPECT_EQ(waiting.hiscore, "700");
        EXPECT_EQ(waiting.sound, "off");
        const Shown kept = selectorShows(dir.path());
        EXPECT_EQ(kept.level, "4");
        EXPECT_EQ(kept.hiscore, "700");
        EXPECT_EQ(kept.sound, "off");
    }
}
