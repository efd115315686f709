// The headless runner end to end, in-process: dumps, script delivery, errors.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/headless_runner.h"
#include "app/runner_options.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/store/key_value_store.h"

namespace {

// What one run leaves behind: the exit status, the dumps in output order and the error text. A
// rapidjson Document can be moved but not copied, so a result is moved as well.
struct RunResult {
    int status;
    std::vector<rapidjson::Document> dumps;
    std::string err;
};

// Resets the shared director first, so that a run does not continue from the scene of an earlier
// test. The arguments have to parse, because the options are dereferenced for the run.
RunResult run(const std::vector<std::string>& args) {
    vx::Director::getInstance()->reset();
    std::string error;
    auto options = runner::parseOptions(args, &error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out, err;
    RunResult r;
    r.status = runner::runHeadless(*options, out, err);
    r.err = err.str();
    std::istringstream lines(out.str());
    // The runner writes one JSON document per line. Empty output gives no iteration and therefore
    // an empty dumps vector.
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        EXPECT_FALSE(d.HasParseError()) << line;
        r.dumps.push_back(std::move(d));
    }
    return r;
}

std::string writeScript(const std::string& text) {
    // One file per test: ctest runs the tests of this program side by side.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id is added to the test name, so repeated runs at the same time do not share a
    // script either.
    std::string path = ::testing::TempDir() + "/runner_script_" + info->name() + "_" + std::to_string(::getpid()) + ".txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the runner opens it.
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(Runner, DumpsEveryNFramesAndOnceAtTheEnd) {
    RunResult r = run({"--headless", "--frames", "120", "--dump-every", "60"});
    ASSERT_EQ(r.status, 0);
    // The dumps are for frames 0, 60 and 120. Frame 120 is both a multiple of 60 and the end, yet
    // it appears once, so the count is 3 and not 4.
    ASSERT_EQ(r.dumps.size(), 3u);
    EXPECT_EQ(r.dumps[0]["frame"].GetInt(), 0);
    EXPECT_EQ(r.dumps[1]["frame"].GetInt(), 60);
    // 120 frames at 60 per second are 2.0 seconds.
    EXPECT_DOUBLE_EQ(r.dumps[2]["time"].GetDouble(), 2.0);
    const auto& last = r.dumps[2];
    EXPECT_STREQ(last["scene"].GetString(), "home");
    ASSERT_TRUE(last["board"].IsArray());
    // The board is 20 rows, each row a string with one character per column, 10 in all.
    EXPECT_EQ(last["board"].Size(), 20u);
    EXPECT_EQ(std::string(last["board"][0].GetString()).size(), 10u);
    EXPECT_TRUE(last["preview"].IsArray());
    EXPECT_TRUE(last["labels"].HasMember("score"));
    EXPECT_STREQ(last["icons"]["sound"].GetString(), "on");
}

TEST(Runner, ScriptPressesReachTheButtons) {
    // S/P during the intro ends it and sends its event; the next S/P launches the game.
    std::string script = writeScript("# start\n10 tap sp\n40 tap sp\n");
    // The dump at frame 30 lies between the taps at 10 and 40, so it still shows the home scene;
    // the one at 60 comes after the launch.
    RunResult r = run({"--headless", "--script", script, "--dump-at", "30,60", "--frames", "60"});
    ASSERT_EQ(r.status, 0);
    ASSERT_GE(r.dumps.size(), 2u);
    std::vector<std::string> hostCalls;
    // Host events are gathered across the dumps in order, so the indexes below follow the order of
    // the calls. The first tap accounts for entry 0, the second for entries 1 and 2.
    for (auto& d : r.dumps)
        for (auto& e : d["events"].GetArray())
            if (std::string(e["type"].GetString()) == "host") hostCalls.push_back(e["value"].GetString());
    ASSERT_GE(hostCalls.size(), 3u);
    EXPECT_EQ(hostCalls[0], "logEventWithFirebase Select_game_from_home");
    EXPECT_EQ(hostCalls[1], "logEventWithFirebase Select_game_from_home");
    EXPECT_EQ(hostCalls[2], "logEventWithFirebase Select_Brick_Construction_Game");
    EXPECT_STREQ(r.dumps[0]["scene"].GetString(), "home");
    EXPECT_STREQ(r.dumps[1]["scene"].GetString(), "construction");
}

TEST(Runner, MalformedScriptIsAnErrorNamingItsLine) {
    // The bad command is on the third line because the blank second line is counted too.
    std::string script = writeScript("0 tap sp\n\n5 jump left\n");
    RunResult r = run({"--headless", "--script", script});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script line 3"), std::string::npos) << r.err;
    EXPECT_TRUE(r.dumps.empty());
}

// Another program holds the database's write lock through a whole run: the runner's frames
// never wait for it (a save that waited on the disk would say its failure on the runner's own
// thread); the store's thread tries, and what it could not write is kept for the next start.
TEST(Runner, ASaveNeverHoldsTheFramesUpWhileAnotherProgramHoldsTheLock) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexmo-runner-lock-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path dir = pattern;
    vx::openDeviceStore(dir.string())->setInt("CURRENT_GAME", 2);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "vexmo.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::mutex mutex;
    std::vector<std::string> failedHere, failedElsewhere;
    const std::thread::id runner = std::this_thread::get_id();
    int sink = vx::addLogSink([&](const std::string& tag, const std::string& line) {
        if (tag != "engine" || line.find("failed") == std::string::npos) return;
        std::lock_guard<std::mutex> lock(mutex);
        (std::this_thread::get_id() == runner ? failedHere : failedElsewhere).push_back(line);
    });
    std::string taps;
    for (int frame = 10; frame < 240; frame += 10) taps += std::to_string(frame) + " tap music\n";
    RunResult r = run({"--headless", "--data-dir", dir.string(), "--game", "2", "--frames", "240", "--script",
                       writeScript(taps)});
    vx::removeLogSink(sink);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(failedHere.empty()) << "a save waited on the disk: " << failedHere.front();
    EXPECT_FALSE(failedElsewhere.empty()) << "the store's thread never met the lock";
    EXPECT_TRUE(std::filesystem::exists(dir / "vexmo.db.unsaved"));
    EXPECT_FALSE(vx::openDeviceStore(dir.string())->getBool("GAME_IS_SOUND", true)) << "23 taps of MUSIC: off";
    std::filesystem::remove_all(dir);
}

TEST(RunnerOptions, RendererChoiceIsOneOfThreeNames) {
    for (const char* name : {"software", "accelerated", "auto"}) {
        std::string error;
        auto o = runner::parseOptions({"--renderer", name}, &error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->renderer, name);
    }
    // A null error pointer is accepted when parsing succeeds.
    EXPECT_EQ(runner::parseOptions({}, nullptr)->renderer, "auto");
    // The first element spells out its type so that the braced list can be deduced as a list of
    // string vectors. An unknown name and a missing value must give the same message.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--renderer", "opengl"}, {"--renderer"}}) {
        std::string error;
        EXPECT_FALSE(runner::parseOptions(bad, &error));
        EXPECT_EQ(error, "--renderer wants software, accelerated or auto");
    }
}
