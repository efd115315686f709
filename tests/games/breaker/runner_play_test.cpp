// The breaker launched through the headless runner's game shortcut with a level and a speed,
// the paddle swung from side to side by a script until four lost balls bring a fresh scene.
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

// Turns the headless runner's text output into plain records that the test can scan in order. The
// test writes a key script, runs the game once through the runner, and walks the resulting dumps
// up to the one that reports the game over, which it then examines on its own.
struct Dump {
    int64_t frame = 0;
    std::string scene, score, hiScore, level, speed, livesRow;
    std::vector<std::string> events;  // "type:value", logs left out
};

std::vector<Dump> parseDumps(const std::string& out) {
    std::vector<Dump> dumps;
    for (auto& d : testing_support::runnerDumps(out)) {
        Dump dump;
        dump.frame = d["frame"].GetInt64();
        dump.scene = d["scene"].GetString();
        dump.score = testing_support::labelText(d, "score");
        dump.hiScore = testing_support::labelText(d, "hiscore");
        dump.level = testing_support::labelText(d, "level");
        dump.speed = testing_support::labelText(d, "speed");
        const auto& preview = d["preview"];
        // A preview with fewer than four rows leaves livesRow empty, which the test would then
        // record as an extra lives state and fail on.
        if (preview.IsArray() && preview.Size() > 3) dump.livesRow = preview[3].GetString();
        dump.events = testing_support::eventsOf(d);
        dumps.push_back(std::move(dump));
    }
    return dumps;
}

bool has(const Dump& d, const std::string& event) {
    return std::find(d.events.begin(), d.events.end(), event) != d.events.end();
}

TEST(BreakerThroughTheRunner, LostBallsEndTheGameAndTheFreshSceneKeepsLevelSpeedAndBestScore) {
    const std::string script = testing::TempDir() + "breaker_play.txt";
    {
        // The inner scope closes the stream, so the whole script is on disk before the runner
        // reads it.
        std::ofstream out(script);
        // Each key is held for 30 frames and released 17 frames before the next press, so the two
        // never overlap: left 10 to 40, right 57 to 87. The last press is at 1467 and its release
        // at 1497, inside the 1500 frame run.
        for (int i = 0, frame = 10; frame < 1500; ++i, frame += 47) {
            const char* side = i % 2 == 0 ? "left" : "right";
            out << frame << " press " << side << "\n" << frame + 30 << " release " << side << "\n";
        }
    }
    std::string error;
    auto options = runner::parseOptions({"--headless", "--game", "3", "--level", "2", "--speed", "9", "--frames",
                                         "1500", "--dump-every", "10", "--seed", "1", "--script", script},
                                        &error);
    ASSERT_TRUE(options) << error;
    std::ostringstream out, err;
    ASSERT_EQ(runner::runHeadless(*options, out, err), 0) << err.str();
    std::vector<Dump> dumps = parseDumps(out.str());
    ASSERT_FALSE(dumps.empty());

    int gameOverAt = -1;
    int best = 0;
    std::vector<std::string> livesSeen;
    for (size_t i = 0; i < dumps.size(); ++i) {
        const Dump& d = dumps[i];
        EXPECT_EQ(d.scene, "breaker") << "frame " << d.frame;
        EXPECT_EQ(d.level, "2") << "frame " << d.frame;
        EXPECT_EQ(d.speed, "9") << "frame " << d.frame;
        // Later dumps still get the scene, level and speed checks above, but their scores and
        // lives belong to the next game and must not reach best or livesSeen.
        if (gameOverAt >= 0) continue;
        if (has(d, "host:showFbCompleteAd")) {
            gameOverAt = static_cast<int>(i);
            continue;
        }
        best = std::max(best, std::stoi(d.score));
        // Only changes are kept, so repeated dumps with the same row add one entry.
        if (livesSeen.empty() || livesSeen.back() != d.livesRow) livesSeen.push_back(d.livesRow);
    }
    EXPECT_EQ(livesSeen, (std::vector<std::string>{"####.", "###..", "##...", "#...."}));
    // This must stop the test before the index is used, since -1 cast to size_t would read far
    // outside the vector.
    ASSERT_GE(gameOverAt, 0) << "no game over in " << dumps.back().frame << " frames";
    const Dump& over = dumps[static_cast<size_t>(gameOverAt)];
    EXPECT_TRUE(has(over, "effect:explosion.mp3"));
    EXPECT_TRUE(has(over, "effect:start_game.mp3"));
    // The dump with the game over events already shows the fresh scene, hence full lives and a
    // zero score.
    EXPECT_EQ(over.livesRow, "####.");
    EXPECT_EQ(over.score, "0");
    EXPECT_GT(best, 0);
    // best comes from dumps ten frames apart, so this holds only if no points fall between the
    // last dump before the game over and the game over itself; changing the seed, script or dump
    // interval can upset that.
    EXPECT_EQ(over.hiScore, std::to_string(best));
}

}  // namespace
