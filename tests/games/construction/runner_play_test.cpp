// The construction game launched through the headless runner's game shortcut, with a short
// script, played on until a game over brings a fresh scene.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_runner.h"
#include "app/runner_options.h"
#include "tests/support/runner_dumps.h"

namespace {

// One state dump of the runner, copied out of the JSON into plain values so that it can outlive
// the parsed document.
struct Dump {
    int64_t frame = 0;
    std::string scene;
    int litBoardCells = 0, litPreviewCells = 0;
    std::string score, hiScore, level;
    std::vector<std::string> events;  // "type:value", logs left out
};

std::vector<Dump> parseDumps(const std::string& out) {
    std::vector<Dump> dumps;
    for (auto& d : testing_support::runnerDumps(out)) {
        Dump dump;
        dump.frame = d["frame"].GetInt64();
        dump.scene = d["scene"].GetString();
        // Counts the '#' characters over all rows of a grid. A dump whose grid is not an array
        // counts as 0.
        auto countLit = [](const rapidjson::Value& rows) {
            int n = 0;
            if (rows.IsArray())
                for (auto& row : rows.GetArray())
                    for (char c : std::string(row.GetString())) n += c == '#';
            return n;
        };
        dump.litBoardCells = countLit(d["board"]);
        dump.litPreviewCells = countLit(d["preview"]);
        dump.score = testing_support::labelText(d, "score");
        dump.hiScore = testing_support::labelText(d, "hiscore");
        dump.level = testing_support::labelText(d, "level");
        dump.events = testing_support::eventsOf(d);
        dumps.push_back(std::move(dump));
    }
    return dumps;
}

// Level 8 and one tap on Up give level 9, whose short fall interval helps the stack reach the top
// within 900 frames. The fixed seed makes the pieces the same on each run.
TEST(ConstructionThroughTheRunner, PiecesFallAndAGameOverBringsAFreshScene) {
    const std::string script = testing::TempDir() + "construction_play.txt";
    {
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before the runner opens it. Each script line starts with the frame at which
        // it acts.
        std::ofstream(script) << "10 tap action\n20 press left\n50 release left\n60 tap up\n70 tap down\n";
    }
    std::string error;
    auto options = runner::parseOptions({"--headless", "--game", "0", "--level", "8", "--frames", "900",
                                         "--dump-every", "20", "--seed", "1", "--script", script},
                                        &error);
    ASSERT_TRUE(options) << error;
    std::ostringstream out, err;
    ASSERT_EQ(runner::runHeadless(*options, out, err), 0) << err.str();
    std::vector<Dump> dumps = parseDumps(out.str());
    ASSERT_FALSE(dumps.empty());

    bool sawShift = false, sawTurn = false, sawLevel = false;
    // Index of the first dump that holds the losing sound, or -1 until one is found. Later game
    // overs don't change it.
    int gameOverAt = -1;
    for (size_t i = 0; i < dumps.size(); ++i) {
        const Dump& d = dumps[i];
        EXPECT_EQ(d.scene, "construction") << "frame " << d.frame;
        for (const auto& e : d.events) {
            sawShift |= e == "effect:move.mp3";
            sawTurn |= e == "effect:shoot.mp3";
            if (e == "effect:loose_sound.mp3" && gameOverAt < 0) gameOverAt = static_cast<int>(i);
        }
        sawLevel |= d.level == "9";
        // The events above are read first, so the dump with the game over is already left out
        // here. Before it the falling piece alone lights four board cells.
        if (gameOverAt < 0) {
            EXPECT_GE(d.litBoardCells, 4) << "frame " << d.frame;
            EXPECT_GE(d.litPreviewCells, 3) << "frame " << d.frame;  // (a flat bar shows 3 of 4)
        }
    }
    EXPECT_TRUE(sawShift);
    EXPECT_TRUE(sawTurn);
    EXPECT_TRUE(sawLevel);
    // Must hold before the index is used below, as -1 would turn into a huge position.
    ASSERT_GE(gameOverAt, 0) << "no game over in " << dumps.back().frame << " frames";
    // The old game's end and the new game's start happen between two dumps, so this one holds the
    // sounds of both but already shows the fresh board, where eight cells allow for two pieces.
    const Dump& over = dumps[static_cast<size_t>(gameOverAt)];
    EXPECT_NE(std::find(over.events.begin(), over.events.end(), "host:showFbCompleteAd"), over.events.end());
    EXPECT_NE(std::find(over.events.begin(), over.events.end(), "effect:start_game.mp3"), over.events.end());
    // The fresh scene: an almost empty board, score 0, the level reached.
    EXPECT_LE(over.litBoardCells, 8);
    EXPECT_EQ(over.score, "0");
    // The fresh scene takes over the level reached by the tap, not the 8 of the command line.
    EXPECT_EQ(over.level, "9");
}

}  // namespace
