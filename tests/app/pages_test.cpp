// The console's pages through the headless runner: scripts open them by name as they press
// buttons, the buttons move and choose on them, and each dump says which page is up with its
// lines as drawn. A page stands the game still; the runner's frames go on.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/headless_runner.h"
#include "app/runner_options.h"
#include "engine/director.h"

namespace {

// The dumps of a run by frame.
std::map<int64_t, rapidjson::Document> run(const std::string& script, const std::string& dumpAt,
                                           std::vector<std::string> extra = {}) {
    vx::Director::getInstance()->reset();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string file =
        ::testing::TempDir() + "/pages_" + info->name() + "_" + std::to_string(::getpid()) + ".script";
    std::ofstream(file) << script;
    const std::string last = dumpAt.substr(dumpAt.rfind(',') + 1);
    std::vector<std::string> args{"--headless", "--script", file, "--dump-at", dumpAt, "--frames", last};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    auto options = runner::parseOptions(args, &error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out, err;
    EXPECT_EQ(runner::runHeadless(*options, out, err), 0) << err.str();
    std::map<int64_t, rapidjson::Document> dumps;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        EXPECT_FALSE(d.HasParseError()) << line;
        const int64_t frame = d["frame"].GetInt64();
        dumps[frame] = std::move(d);
    }
    return dumps;
}

// "name: line | line | ..." of a dump's page, "" when none is up.
std::string pageOf(const rapidjson::Document& dump) {
    const rapidjson::Value& page = dump["page"];
    if (page.IsNull()) return "";
    std::string text = std::string(page["name"].GetString()) + ":";
    for (const auto& line : page["lines"].GetArray()) text += std::string(" ") + line.GetString() + " |";
    return text;
}

std::string boardOf(const rapidjson::Document& dump) {
    std::string rows;
    for (const auto& row : dump["board"].GetArray()) rows += std::string(row.GetString()) + "\n";
    return rows;
}

}  // namespace

TEST(Pages, ScriptsOpenMoveChooseAndCloseThem) {
    struct Case {
        const char* name;
        const char* script;
        const char* page;  // at frame 100: its name and lines, "" when none is up
    };
    const Case cases[] = {
        {"none", "", ""},
        {"the menu", "60 tap menu\n", "menu: MENU | [KEYS] | REPLAYS | BACK TO THE CONSOLE |"},
        {"down moves the highlight", "60 tap menu\n70 tap down\n", "menu: MENU | KEYS | [REPLAYS] | BACK TO THE CONSOLE |"},
        {"and wraps round", "60 tap menu\n70 tap down\n75 tap down\n80 tap down\n",
         "menu: MENU | [KEYS] | REPLAYS | BACK TO THE CONSOLE |"},
        {"up wraps the other way", "60 tap menu\n70 tap up\n", "menu: MENU | KEYS | REPLAYS | [BACK TO THE CONSOLE] |"},
        {"a row is chosen", "60 tap menu\n70 tap up\n80 tap action\n", ""},
        {"a row opens its page", "60 tap menu\n70 tap down\n80 tap action\n",
         "replays: REPLAYS | NO RECORDINGS YET | [BACK TO THE CONSOLE] | Every run is kept: play a game, | then watch it here. |"},
        {"S/P chooses too", "60 tap menu\n70 tap sp\n", "keys:"},
        {"back closes", "60 tap menu\n70 tap back\n", ""},
        {"its own key closes it", "60 tap menu\n70 tap menu\n", ""},
        {"another page's key opens that one", "60 tap menu\n70 tap keys\n", "keys:"},
        {"the keys page's key closes it", "60 tap keys\n70 tap keys\n", ""},
        {"any button closes the keys page", "60 tap keys\n70 tap left\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dumps = run(c.script, "100");
        ASSERT_TRUE(dumps.count(100));
        const std::string page = pageOf(dumps[100]);
        if (std::string(c.page) == "keys:") EXPECT_EQ(page.rfind("keys: KEYS | Arrows or W A S D  direction pad |", 0), 0u) << page;
        else EXPECT_EQ(page, c.page);
    }
}

TEST(Pages, APageStandsTheGameStillAndKeepsItsPressesFromIt) {
    // The construction game under way: a page up from frame 100 to 200 holds it (time, board),
    // and the buttons pressed on the page (moves, RESET, ON/OFF) never reach it; afterwards it
    // goes on from there.
    auto still = run("", "100,150", {"--game", "0", "--level", "5", "--seed", "3"});
    auto held = run("100 tap menu\n110 tap left\n120 tap right\n130 tap down\n140 tap reset\n145 tap onoff\n200 tap menu\n",
                    "100,150,200,250", {"--game", "0", "--level", "5", "--seed", "3"});
    auto unheld = run("", "150", {"--game", "0", "--level", "5", "--seed", "3"});
    ASSERT_TRUE(held.count(150) && held.count(250) && still.count(100) && unheld.count(150));
    EXPECT_DOUBLE_EQ(held[150]["time"].GetDouble(), still[100]["time"].GetDouble());
    EXPECT_EQ(boardOf(held[150]), boardOf(still[100])) << "the board moved behind the page";
    EXPECT_STREQ(held[150]["scene"].GetString(), "construction") << "ON/OFF or RESET on the page reached the game";
    EXPECT_EQ(pageOf(held[150]), "menu: MENU | KEYS | [REPLAYS] | BACK TO THE CONSOLE |");
    EXPECT_TRUE(held[250]["page"].IsNull());
    // 50 frames after it closed (its own key closes it as it is pressed) the game stands where 50 frames of play took it.
    EXPECT_DOUBLE_EQ(held[250]["time"].GetDouble(), unheld[150]["time"].GetDouble());
    EXPECT_EQ(boardOf(held[250]), boardOf(unheld[150]));
}
