// The shooter launched through the headless runner's game shortcut, firing continuously
// while the gun sweeps from wall to wall.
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

// One parsed dump. The two counters come from the events listed in that dump, so they cover the
// frames since the dump before and are not running totals.
struct Dump {
    int64_t frame = 0;
    std::string scene;
    std::vector<std::string> board;
    std::string score;
    bool goalShown = true, speedShown = true;
    int shots = 0, gameOvers = 0;
};

std::vector<Dump> parseDumps(const std::string& out) {
    std::vector<Dump> dumps;
    for (auto& d : testing_support::runnerDumps(out)) {
        Dump dump;
        dump.frame = d["frame"].GetInt64();
        dump.scene = d["scene"].GetString();
        for (auto& row : d["board"].GetArray()) dump.board.emplace_back(row.GetString());
        dump.score = testing_support::labelText(d, "score");
        // A label that the runner writes as null counts as hidden.
        dump.goalShown = !d["labels"]["goal"].IsNull();
        dump.speedShown = !d["labels"]["speed"].IsNull();
        for (auto& e : d["events"].GetArray()) {
            const std::string type = e["type"].GetString(), value = e["value"].GetString();
            // A shot counts whether its sound was played or refused, because fire faster than the
            // sound lasts makes most requests refusals.
            dump.shots += type == "profile_effect" || type == "profile_refused";
            dump.gameOvers += type == "effect" && value == "explosion.mp3";
        }
        dumps.push_back(std::move(dump));
    }
    return dumps;
}

TEST(ShooterThroughTheRunner, ContinuousFireScoresWhileTheGunSweeps) {
    const std::string script = testing::TempDir() + "shooter_play.txt";
    {
        std::ofstream s(script);
        s << "0 tap up\n1 press right\n";
        // Turns the gun every 48 frames, first at 49 and last at 1777. The old direction is
        // released before the new one is pressed in the same frame, so two directions are not held
        // together.
        for (int f = 49, right = 1; f < 1800; f += 48, right = !right)
            s << f << " release " << (right ? "right" : "left") << "\n"
              << f << " press " << (right ? "left" : "right") << "\n";
    }
    std::string error;
    auto options = runner::parseOptions({"--headless", "--game", "4", "--level", "0", "--frames", "1800",
                                         "--dump-every", "300", "--seed", "1", "--script", script},
                                        &error);
    ASSERT_TRUE(options) << error;
    std::ostringstream out, err;
    ASSERT_EQ(runner::runHeadless(*options, out, err), 0) << err.str();
    const std::vector<Dump> dumps = parseDumps(out.str());
    // One dump at frame 0 and one at each 300 frames up to 1800: 1 + 1800 / 300 = 7.
    ASSERT_EQ(dumps.size(), 7u);

    int lastScore = -1;
    for (const Dump& d : dumps) {
        SCOPED_TRACE(d.frame);
        EXPECT_EQ(d.scene, "shooter");
        EXPECT_FALSE(d.goalShown);
        EXPECT_FALSE(d.speedShown);
        EXPECT_EQ(d.gameOvers, 0);
        ASSERT_EQ(d.board.size(), 20u);
        // The gun's three bottom cells at least (a wing may be folded under the centre).
        EXPECT_GE(std::count(d.board[19].begin(), d.board[19].end(), '#'), 2);
        // No play lies before the first dump, so its shots and score are not compared.
        if (d.frame == 0) continue;
        // 300 frames are 5 s, and 5 / 0.045 = 111.1, so 110 to 113 shots pass.
        EXPECT_NEAR(d.shots, 300 / 2.7, 2);  // one shot every 0.045 s
        const int score = std::stoi(d.score);
        EXPECT_GT(score, lastScore);
        lastScore = score;
    }
}

}  // namespace
