// The games' rules where a player would see a fault, end to end: the built program is run with
// a script, its dumps are read, and the saved records are read from its data directory after
// the run (and handed to a second run where the case says so).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/store/key_value_store.h"
#include "save/game_table.h"
#include "save/user_data_controller.h"
#include "tests/reliability/run_program.h"
#include "tests/support/runner_dumps.h"

namespace fs = std::filesystem;
using reliability::ProgramRun;
using reliability::TempDir;

namespace {

struct Dumps {
    std::vector<rapidjson::Document> all;

    const rapidjson::Document* at(int64_t frame) const {
        for (auto& d : all)
            if (d["frame"].GetInt64() == frame) return &d;
        ADD_FAILURE() << "no dump at frame " << frame;
        return nullptr;
    }
    std::string label(int64_t frame, const char* key) const {
        const rapidjson::Document* d = at(frame);
        if (!d) return "(no dump)";
        const auto& v = (*d)["labels"][key];
        return v.IsNull() ? "null" : v.GetString();
    }
    std::string scene(int64_t frame) const {
        const rapidjson::Document* d = at(frame);
        return d ? (*d)["scene"].GetString() : "(no dump)";
    }
};

// Runs the program headless on a data directory (seed 1 unless args say otherwise); the run must
// end by itself with status 0.
Dumps run(const fs::path& data, const std::vector<std::string>& args, const std::string& script) {
    std::vector<std::string> all{"--headless", "--seed", "1", "--data-dir", data.string(), "--script", "-"};
    all.insert(all.end(), args.begin(), args.end());
    ProgramRun r = reliability::runProgram(VEXMO_BINARY, all, script);
    EXPECT_EQ(r.status, 0) << r.summary();
    Dumps dumps;
    dumps.all = testing_support::runnerDumps(r.out);
    return dumps;
}

void fillStore(const fs::path& data, const std::function<void(vx::KeyValueStore&)>& fill) {
    auto store = vx::openDeviceStore(data.string());
    fill(*store);
}

std::string storedText(const fs::path& data, const std::string& key) {
    return vx::openDeviceStore(data.string())->getString(key, "");
}

double storedDouble(const fs::path& data, const std::string& key) {
    return vx::openDeviceStore(data.string())->getDouble(key, -1);
}

// A member of a stored record as a number (-1 when missing).
double recordMember(const fs::path& data, const std::string& key, const char* member) {
    rapidjson::Document d;
    d.Parse(storedText(data, key).c_str());
    if (d.HasParseError() || !d.IsObject() || !d.HasMember(member) || !d[member].IsNumber()) return -1;
    return d[member].GetDouble();
}

// The frames of a log line, in order.
std::vector<int64_t> framesOfLog(const Dumps& dumps, const std::string& line) {
    std::vector<int64_t> frames;
    for (auto& d : dumps.all)
        for (auto& e : d["events"].GetArray())
            if (std::string(e["type"].GetString()) == "log" && e["value"].GetString() == line)
                frames.push_back(e["frame"].GetInt64());
    return frames;
}

std::vector<std::string> boardAt(const Dumps& dumps, int64_t frame) {
    std::vector<std::string> rows;
    if (const rapidjson::Document* d = dumps.at(frame))
        for (auto& row : (*d)["board"].GetArray()) rows.emplace_back(row.GetString());
    return rows;
}

std::string record(brick::GameType type, int score, int level, int hScore, int speed = 0) {
    return brick::UserDataController::makeRecord(type, score, level, hScore, speed);
}

// ---------------------------------------------------------------------------------------------
// The shooter's best is its own

// Up switches continuous fire on: the wall is shot at from the first frame.
const char* const kShooterFiring = "0 tap up\n";

TEST(ShooterBest, ABestLeftWithOnOffIsShownAtTheNextLaunch) {
    TempDir data;
    Dumps first = run(data.path(), {"--game", "4", "--frames", "230", "--dump-at", "199,230"},
                      std::string(kShooterFiring) + "200 tap onoff\n");
    const std::string best = first.label(199, "hiscore");
    ASSERT_NE(best, "0");
    EXPECT_EQ(first.scene(230), "home");
    EXPECT_EQ(first.label(230, "hiscore"), best);

    Dumps second = run(data.path(), {"--game", "4", "--frames", "2", "--dump-at", "1"}, "");
    EXPECT_EQ(second.label(1, "hiscore"), best);
    EXPECT_EQ(recordMember(data.path(), "SHOOTER_DATA", "SHOOTER_H_SCORE"), std::stod(best));
}

// ---------------------------------------------------------------------------------------------
// Each game's best is its own: the shared "high_score" (the best of all games, written for
// whatever reads it) never becomes a game's best on its panel or in its record.

// Launches a game on the data directory and returns its panel's best at its first frame.
std::string launchedBest(const fs::path& data, brick::GameType type) {
    Dumps dumps = run(data, {"--game", std::to_string(type), "--frames", "2", "--dump-at", "1"}, "");
    return dumps.label(1, "hiscore");
}

TEST(EachGamesBest, TheSharedNumberIsNoGamesBestAndABestStoredIsKept) {
    struct Case {
        const char* name;
        int ownBest;  // -1: the game was never played
        double shared;
        const char* shown;
    };
    const Case cases[] = {
        {"never played, another game's 500 shared", -1, 500, "0"},
        {"its own best above the shared one", 84, 10, "84"},
        {"its own best below the shared one", 84, 500, "84"},
        // A best once taken from the shared number cannot be told from one earned: it stays.
        {"a record already holding the shared best", 500, 500, "500"},
    };
    for (const brick::GameInfo& game : brick::kGames) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(game.name) + ": " + c.name);
            TempDir data;
            fillStore(data.path(), [&](vx::KeyValueStore& s) {
                if (c.ownBest >= 0) s.setString(game.record.key, record(game.type, 0, 0, c.ownBest));
                s.setDouble("high_score", c.shared);
            });
            EXPECT_EQ(launchedBest(data.path(), game.type), c.shown);
            EXPECT_EQ(recordMember(data.path(), game.record.key, game.record.hScore), std::stod(c.shown));
            EXPECT_EQ(storedDouble(data.path(), "high_score"), c.shared) << "the shared best is never lowered";
        }
    }
}

// A best scored in one game raises the shared number, and every other game opened after it
// shows and stores only its own (none yet).
TEST(EachGamesBest, AScoreInOneGameIsNotAnotherGamesBest) {
    std::string tankFiring;  // the tank fires all along; seed 1 kills two tanks by frame 1700
    for (int frame = 5; frame < 1800; frame += 8) tankFiring += std::to_string(frame) + " tap action\n";
    struct Source {
        brick::GameType type;
        std::vector<std::string> args;
        std::string script;  // scores, then stores the best as leaving or resetting the game does
    };
    const Source sources[] = {
        {brick::kTankGame, {"--game", "1", "--frames", "1810"}, tankFiring + "1800 tap onoff\n"},
        {brick::kShooterGame, {"--game", "4", "--frames", "210"}, std::string(kShooterFiring) + "200 tap reset\n"},
    };
    for (const Source& source : sources) {
        const brick::RecordLayout& scored = brick::kGames[source.type].record;
        SCOPED_TRACE(std::string("scored in ") + scored.key);
        TempDir data;
        run(data.path(), source.args, source.script);
        const double best = recordMember(data.path(), scored.key, scored.hScore);
        ASSERT_GT(best, 0) << "the source game scored";
        EXPECT_EQ(storedDouble(data.path(), "high_score"), best) << "the shared best rose with it";
        for (const brick::GameInfo& other : brick::kGames) {
            if (other.type == source.type) continue;
            SCOPED_TRACE(std::string("then opened ") + other.name);
            EXPECT_EQ(launchedBest(data.path(), other.type), "0");
            EXPECT_EQ(recordMember(data.path(), other.record.key, other.record.hScore), 0);
        }
        EXPECT_EQ(storedDouble(data.path(), "high_score"), best);
        EXPECT_EQ(recordMember(data.path(), scored.key, scored.hScore), best);
        EXPECT_EQ(launchedBest(data.path(), source.type), std::to_string(static_cast<int>(best)))
            << "the game that scored still shows its own best";
    }
}

// Reset and game over start a fresh scene, which goes on from the best reached.
TEST(ShooterBest, ResetKeepsTheBestReached) {
    TempDir data;
    fillStore(data.path(), [](vx::KeyValueStore& s) { s.setDouble("high_score", 500); });
    Dumps dumps = run(data.path(), {"--game", "4", "--frames", "205", "--dump-at", "199,205"},
                      std::string(kShooterFiring) + "200 tap reset\n");
    const std::string best = dumps.label(199, "hiscore");
    ASSERT_NE(best, "0");
    EXPECT_EQ(dumps.label(205, "score"), "0");
    EXPECT_EQ(dumps.label(205, "hiscore"), best);
    EXPECT_EQ(recordMember(data.path(), "SHOOTER_DATA", "SHOOTER_H_SCORE"), std::stod(best));
}

// A wall step that moves a brick onto a flying bullet is a hit: whatever the moment of the shot,
// a single shot up the muzzle's column (column 1 at the start) destroys that column's lowest
// brick. Seed 1, level 0: the wall steps at frame 45; the shots scanned meet it on their way.
TEST(ShooterBullet, AShotAlwaysDestroysTheLowestBrickOfItsColumn) {
    auto column = [](const Dumps& dumps, int64_t frame) {
        std::string cells;
        for (const std::string& row : boardAt(dumps, frame)) cells += row[1];
        return cells.substr(0, 18);  // above the gun
    };
    const int64_t first = 26, last = 41;
    auto at = [](int64_t frame) {
        return std::vector<std::string>{"--game", "4", "--level", "0", "--frames", std::to_string(frame), "--dump-at",
                                        std::to_string(frame)};
    };
    std::string everyEnd;
    for (int64_t fire = first; fire <= last; ++fire) everyEnd += (everyEnd.empty() ? "" : ",") + std::to_string(fire + 30);
    TempDir plainData;
    std::vector<std::string> plainArgs = at(last + 30);
    plainArgs.back() = everyEnd;
    const Dumps plain = run(plainData.path(), plainArgs, "");
    for (int64_t fire = first; fire <= last; ++fire) {
        SCOPED_TRACE("shot at frame " + std::to_string(fire));
        const int64_t after = fire + 30;
        TempDir data;
        const Dumps shot = run(data.path(), at(after), std::to_string(fire) + " tap action\n");
        const std::string without = column(plain, after), with = column(shot, after);
        const size_t lowest = without.find_last_of('#');
        ASSERT_NE(lowest, std::string::npos);
        std::string expected = without;
        expected[lowest] = '.';
        EXPECT_EQ(with, expected);
        EXPECT_EQ(shot.label(after, "score"), "1");
    }
}

// ---------------------------------------------------------------------------------------------
// The car race: nothing stops the crash wipe for good, and the road waits for it

// Seed 1, no press: the first crash is flagged at frame 234 and taken at 243, where the wipe
// starts; it has cleared the board at frame 282. A press during the wipe must leave the road
// as it stood when the wipe ends; and when the press leaves no lasting change (a pause and a
// resume, a short boost) the race goes on from there as the race without the press, only later.
TEST(CarCrashWipe, ARunsToItsEndAfterAPressAndTheRoadWaitsForIt) {
    struct Case {
        const char* name;
        const char* script;
        bool sameRaceAfter;
    };
    const std::vector<Case> cases{
        {"pause and resume", "249 tap sp\n299 tap sp\n", true},
        {"pause, then resume at once", "249 tap sp\n251 tap sp\n", true},
        {"a short boost", "249 press action\n255 release action\n", true},
        {"boost across the end of the wipe", "249 press action\n300 release action\n", false},
        {"up: the next level", "249 tap up\n", false},
    };
    const std::vector<std::string> args{"--game", "2", "--frames", "600", "--dump-every", "1"};
    TempDir plainData;
    const Dumps plain = run(plainData.path(), args, "");
    const std::vector<int64_t> plainEnds = framesOfLog(plain, "clear intro done...");
    ASSERT_FALSE(plainEnds.empty());
    ASSERT_EQ(plainEnds[0], 282);
    const std::vector<std::string> roadAtEnd = boardAt(plain, plainEnds[0]);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const Dumps pressed = run(data.path(), args, c.script);
        const std::vector<int64_t> ends = framesOfLog(pressed, "clear intro done...");
        if (ends.empty()) {
            ADD_FAILURE() << "the wipe never ended";
            continue;
        }
        const int64_t end = ends[0];
        EXPECT_LE(end, 299 + 45);
        EXPECT_EQ(boardAt(pressed, end), roadAtEnd) << "the road moved under the wipe";
        // Until the next crash's wipe, if any.
        int64_t nextWipe = 601;
        for (int64_t start : framesOfLog(pressed, "enter draw line 19"))
            if (start > end) nextWipe = std::min(nextWipe, start);
        int64_t litAfterEnd = 0;
        for (int64_t f = end; f < nextWipe; ++f)
            for (const std::string& row : boardAt(pressed, f)) litAfterEnd += row == "##########";
        EXPECT_EQ(litAfterEnd, 0) << "rows of the wipe left lit";
        if (!c.sameRaceAfter) continue;
        for (int64_t k = 0; end + k <= 600 && plainEnds[0] + k <= 600; k += 10) {
            EXPECT_EQ(boardAt(pressed, end + k), boardAt(plain, plainEnds[0] + k)) << k << " frames after the wipe";
            EXPECT_EQ(pressed.label(end + k, "score"), plain.label(plainEnds[0] + k, "score"));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The breaker: the ball steps at the speed on the label

// The frames in [from, to] at which the board differs from the frame before.
std::vector<int64_t> boardChanges(const Dumps& dumps, int64_t from, int64_t to) {
    std::vector<int64_t> frames;
    for (int64_t f = from; f <= to; ++f)
        if (boardAt(dumps, f) != boardAt(dumps, f - 1)) frames.push_back(f);
    return frames;
}

// Speed 0 steps every 15 frames (0.25 s), speed 5 every 8 or 9 (0.139 s). Nothing is pressed
// after the resume at frame 101, so from there only the ball changes the board.
TEST(BreakerSpeed, TheBallTakesTheSpeedOnTheLabelAfterAPause) {
    struct Case {
        const char* name;
        const char* script;
        const char* label;
        int64_t minGap, maxGap;
    };
    const std::string downFiveTimes = "70 tap down\n72 tap down\n74 tap down\n76 tap down\n78 tap down\n";
    const std::vector<Case> cases{
        {"speed raised while playing", "", "5", 8, 9},
        {"speed raised while paused", "60 tap sp\n", "5", 8, 9},
        {"fast ball let go while paused", "50 press action\n60 tap sp\n70 release action\n", "0", 15, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = c.script;
        if (std::string(c.label) == "5") script += downFiveTimes;
        if (!script.empty() && script.find("tap sp") != std::string::npos) script += "100 tap sp\n";
        TempDir data;
        const Dumps dumps = run(data.path(), {"--game", "3", "--level", "0", "--speed", "0", "--frames", "260",
                                              "--dump-every", "1"},
                                script);
        EXPECT_EQ(dumps.label(101, "speed"), c.label);
        EXPECT_FALSE((*dumps.at(101))["icons"]["pause"].GetBool());
        const std::vector<int64_t> steps = boardChanges(dumps, 102, 260);
        ASSERT_GE(steps.size(), 5u);
        for (size_t i = 1; i < steps.size(); ++i) {
            EXPECT_GE(steps[i] - steps[i - 1], c.minGap) << "at frame " << steps[i];
            EXPECT_LE(steps[i] - steps[i - 1], c.maxGap) << "at frame " << steps[i];
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The tank battle: no bullet survives a level change

// A player that turns and fires every 8 frames (it clears a level at seed 3, level 5, within a
// thousand frames); only the events before frame `until`.
std::string tankPlayer(int64_t until) {
    const char* const turns[] = {"up", "up", "right", "down", "left"};
    std::string script;
    for (int64_t f = 10, i = 0; f < until; f += 8, ++i) {
        script += std::to_string(f) + " tap " + turns[(i / 4) % 5] + "\n";
        if (f + 2 < until) script += std::to_string(f + 2) + " tap action\n";
    }
    return script;
}

TEST(TankLevelUp, AShotFiredDuringTheWipeDoesNotReachTheNextLevel) {
    const std::vector<std::string> args{"--seed", "3", "--game", "1", "--level", "5", "--dump-every", "1"};
    auto withFrames = [&](int64_t frames) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--frames", std::to_string(frames)});
        return a;
    };
    TempDir plainData;
    const Dumps plain = run(plainData.path(), withFrames(3000), tankPlayer(3000));
    const std::vector<int64_t> starts = framesOfLog(plain, "enter draw line 19");
    ASSERT_FALSE(starts.empty()) << "no level completed";
    const int64_t wipe = starts[0];
    int64_t end = 0;
    for (int64_t f : framesOfLog(plain, "clear intro done..."))
        if (f > wipe && !end) end = f;
    ASSERT_GT(end, wipe);
    EXPECT_EQ(plain.label(end, "level"), "6");

    // The same play up to the wipe, with and without one shot near its end (the bullet is still
    // on the board when the wipe ends), and nothing more: the next level starts the same.
    const int64_t fire = end - 6;
    TempDir quietData, shotData;
    const Dumps quiet = run(quietData.path(), withFrames(end + 8), tankPlayer(wipe));
    const Dumps shot = run(shotData.path(), withFrames(end + 8), tankPlayer(wipe) + std::to_string(fire) + " tap action\n");
    int shots = 0;
    for (int64_t f = fire; f <= fire + 2; ++f)
        for (auto& e : (*shot.at(f))["events"].GetArray())
            shots += std::string(e["value"].GetString()) == "shoot.mp3";
    ASSERT_EQ(shots, 1) << "the shot during the wipe was not fired";
    for (int64_t f = end; f <= end + 8; ++f) EXPECT_EQ(boardAt(shot, f), boardAt(quiet, f)) << "frame " << f;
}

// ---------------------------------------------------------------------------------------------
// One rule for when a timed sequence begins

// The same quick wipe lasts as many frames in every game, whatever node's action started it:
// the car's from its step timer, the tank's from a bullet's step.
TEST(TimedSequences, TheQuickWipeTakesTheSameFramesInTheTankAndTheCarGame) {
    auto wipeFrames = [](const Dumps& dumps) -> int64_t {
        const std::vector<int64_t> starts = framesOfLog(dumps, "enter draw line 19");
        if (starts.empty()) return -1;
        for (int64_t end : framesOfLog(dumps, "clear intro done..."))
            if (end > starts[0]) return end - starts[0];
        return -1;
    };
    TempDir carData, tankData;
    const Dumps car = run(carData.path(), {"--game", "2", "--frames", "300", "--dump-every", "10"}, "");
    const Dumps tank = run(tankData.path(), {"--seed", "3", "--game", "1", "--level", "5", "--frames", "3000",
                                             "--dump-every", "10"},
                           tankPlayer(3000));
    EXPECT_EQ(wipeFrames(car), 39);  // 20 rows lit and 20 cleared, one row a frame
    EXPECT_EQ(wipeFrames(tank), wipeFrames(car));
}

// A sequence that starts with a call takes effect in the frame in which it is run: the shooter's
// first shot comes with the press.
TEST(TimedSequences, TheShootersFirstShotComesWithThePress) {
    TempDir data;
    const Dumps dumps = run(data.path(), {"--game", "4", "--frames", "60", "--dump-every", "1"},
                            "30 press action\n50 release action\n");
    std::vector<int64_t> shots;
    for (auto& d : dumps.all)
        for (auto& e : d["events"].GetArray())
            if (std::string(e["type"].GetString()).rfind("profile_", 0) == 0) shots.push_back(e["frame"].GetInt64());
    ASSERT_FALSE(shots.empty());
    EXPECT_EQ(shots[0], 30);
}

// ---------------------------------------------------------------------------------------------
// Sound: with MUSIC off no game makes a sound, whatever is pressed

bool isSound(const std::string& type) {
    return type == "effect" || type == "profile_effect" || type == "profile_refused" || type == "music";
}

class MutedGame : public testing::TestWithParam<int> {};

TEST_P(MutedGame, MakesNoSound) {
    TempDir data;
    // MUSIC is released at frame 6; then every button of the pad, held and tapped, and S/P twice.
    Dumps dumps = run(data.path(), {"--game", std::to_string(GetParam()), "--frames", "600", "--dump-every", "6"},
                      "5 tap music\n"
                      "20 tap action\n30 press left\n60 release left\n70 tap right\n80 tap up\n90 tap down\n"
                      "100 press action\n200 release action\n210 tap sp\n240 tap sp\n250 tap up\n"
                      "300 press right\n400 release right\n420 tap down\n500 press action\n590 release action\n");
    ASSERT_FALSE(dumps.all.empty());
    int sounds = 0;
    for (auto& d : dumps.all) {
        if (d["frame"].GetInt64() <= 6) continue;
        for (auto& e : d["events"].GetArray())
            if (isSound(e["type"].GetString())) {
                ++sounds;
                ADD_FAILURE() << e["type"].GetString() << " " << e["value"].GetString() << " at frame "
                              << d["frame"].GetInt64();
            }
    }
    EXPECT_EQ(sounds, 0);
}

const char* const kGameNames[] = {"construction", "tank", "car", "breaker", "shooter"};

INSTANTIATE_TEST_SUITE_P(Games, MutedGame, testing::Range(0, 5),
                         [](const testing::TestParamInfo<int>& info) { return kGameNames[info.param]; });

}  // namespace
