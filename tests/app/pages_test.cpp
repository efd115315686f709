// The console's pages through the headless runner: scripts open them by name as they press
// buttons, the buttons move and choose on them, and each dump says which page is up with its
// lines as drawn. A page stands the game still; the runner's frames go on.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/headless_runner.h"
#include "app/runner_options.h"
#include "engine/director.h"
#include "engine/store/key_value_store.h"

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

// "name [highlighted line]" of a dump's page ("name" alone when none is highlighted), "" when
// none is up.
std::string pageOf(const rapidjson::Document& dump) {
    const rapidjson::Value& page = dump["page"];
    if (page.IsNull()) return "";
    std::string text = page["name"].GetString();
    for (const auto& line : page["lines"].GetArray())
        if (line.GetString()[0] == '[') text += std::string(" ") + line.GetString();
    return text;
}

// The lines of a dump's page.
std::vector<std::string> linesOf(const rapidjson::Document& dump) {
    std::vector<std::string> lines;
    if (dump["page"].IsNull()) return lines;
    for (const auto& line : dump["page"]["lines"].GetArray()) lines.push_back(line.GetString());
    return lines;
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
        const char* page;  // at frame 100: its name and highlighted line, "" when none is up
    };
    const Case cases[] = {
        {"none", "", ""},
        {"the menu", "60 tap menu\n", "menu [KEYS]"},
        {"down moves the highlight", "60 tap menu\n70 tap down\n", "menu [SETTINGS]"},
        {"up wraps round to the last row", "60 tap menu\n70 tap up\n", "menu [BACK TO THE CONSOLE]"},
        {"and down back to the first", "60 tap menu\n70 tap up\n80 tap down\n", "menu [KEYS]"},
        {"the last row closes it", "60 tap menu\n70 tap up\n80 tap action\n", ""},
        {"S/P chooses too", "60 tap menu\n70 tap sp\n", "keys"},
        {"a page opens from its row", "60 tap menu\n70 tap down\n80 tap action\n", "settings [VOLUME  < 10 >]"},
        {"the replays from theirs", "60 tap menu\n70 tap up\n71 tap up\n80 tap action\n", "replays [BACK TO THE MENU]"},
        {"back closes", "60 tap menu\n70 tap back\n", ""},
        {"its own key closes it", "60 tap menu\n70 tap menu\n", ""},
        {"another page's key opens that one", "60 tap menu\n70 tap keys\n", "keys"},
        {"and the next one's", "60 tap keys\n70 tap settings\n", "settings [VOLUME  < 10 >]"},
        {"the keys page's key closes it", "60 tap keys\n70 tap keys\n", ""},
        {"any button closes the keys page", "60 tap keys\n70 tap left\n", ""},
        {"a page's last row goes back to the menu", "60 tap settings\n70 tap up\n80 tap action\n", "menu [KEYS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dumps = run(c.script, "100");
        ASSERT_TRUE(dumps.count(100));
        EXPECT_EQ(pageOf(dumps[100]), c.page);
    }
    // What the menu and the keys page show, line by line.
    const std::vector<std::string> menu = linesOf(run("60 tap menu\n", "100")[100]);
    ASSERT_GE(menu.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(menu.begin(), menu.begin() + 3),
              (std::vector<std::string>{"MENU", "[KEYS]", "SETTINGS"}));
    EXPECT_EQ(menu.back(), "BACK TO THE CONSOLE");
    const std::vector<std::string> keys = linesOf(run("60 tap keys\n", "100")[100]);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys[1], "Arrows or W A S D  direction pad");
    EXPECT_EQ(keys[2], "Space  action button");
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
    EXPECT_EQ(pageOf(held[150]), "menu [SETTINGS]");
    EXPECT_TRUE(held[250]["page"].IsNull());
    // 50 frames after it closed (its own key closes it as it is pressed) the game stands where 50 frames of play took it.
    EXPECT_DOUBLE_EQ(held[250]["time"].GetDouble(), unheld[150]["time"].GetDouble());
    EXPECT_EQ(boardOf(held[250]), boardOf(unheld[150]));
}

TEST(Pages, TheSettingsChangeInStepsAndAreKeptWithTheSaves) {
    struct Case {
        const char* name;
        const char* script;  // on the settings page, opened at frame 60
        const char* page;    // at frame 100
    };
    const Case cases[] = {
        {"the loudest at first", "", "settings [VOLUME  < 10 >]"},
        {"left is a step down", "70 tap left\n71 tap left\n72 tap left\n", "settings [VOLUME  < 7 >]"},
        {"not past the loudest", "70 tap right\n", "settings [VOLUME  < 10 >]"},
        {"MUSIC still switches the sound", "70 tap music\n", "settings [VOLUME  < 10 (MUSIC: off) >]"},
        {"the afterglow switches with right", "70 tap down\n71 tap right\n", "settings [LCD AFTERGLOW  < ON >]"},
        {"and back with left", "70 tap down\n71 tap right\n72 tap left\n", "settings [LCD AFTERGLOW  < OFF >]"},
        {"and with action", "70 tap down\n71 tap action\n", "settings [LCD AFTERGLOW  < ON >]"},
        {"a button's row", "70 tap down\n71 tap down\n", "settings [LEFT  Left, A  pad dpleft]"},
        {"the defaults' row", "70 tap up\n71 tap up\n", "settings [DEFAULT KEYS AND PAD]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dumps = run(std::string("60 tap settings\n") + c.script, "100");
        EXPECT_EQ(pageOf(dumps[100]), c.page);
    }
    std::string twelveLefts = "60 tap settings\n";
    for (int i = 0; i < 12; ++i) twelveLefts += std::to_string(70 + 2 * i) + " tap left\n";
    EXPECT_EQ(pageOf(run(twelveLefts, "100")[100]), "settings [VOLUME  < 1 >]");
    // Keys come from the window: the runner's page says so when a button's row is chosen.
    const auto noKeys = linesOf(run("60 tap settings\n70 tap down\n71 tap down\n72 tap action\n", "100")[100]);
    EXPECT_EQ(noKeys.back(), "Keys are given in the window");

    // Kept with the saves: a second run on the same data directory shows them.
    const std::string dir = ::testing::TempDir() + "/pages_kept_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    run("60 tap settings\n70 tap left\n71 tap left\n80 tap down\n81 tap right\n", "100", {"--data-dir", dir});
    const auto kept = linesOf(run("60 tap settings\n", "100", {"--data-dir", dir})[100]);
    ASSERT_GE(kept.size(), 3u);
    EXPECT_EQ(kept[1], "[VOLUME  < 8 >]");
    EXPECT_EQ(kept[2], "LCD AFTERGLOW  < ON >");
    std::filesystem::remove_all(dir);
}

TEST(Pages, TheRecordsShowEachGamesBestsAndWhatAnOlderStoreHas) {
    const std::string dir = ::testing::TempDir() + "/pages_records_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    // A car race at level 9 played to its end; the records are kept under the date given.
    run("", "2000", {"--game", "2", "--level", "9", "--seed", "1", "--data-dir", dir, "--date", "2027-01-02"});
    const auto car = linesOf(run("10 tap records\n", "20", {"--data-dir", dir})[20]);
    ASSERT_GE(car.size(), 10u);
    EXPECT_EQ(car[1], "[GAME  < CAR RACE >]") << "the game last played comes first";
    ASSERT_EQ(car[2].rfind("BEST  ", 0), 0u);
    const std::string best = car[2].substr(6);
    EXPECT_GT(std::stoi(best), 0);
    EXPECT_EQ(car[3], "level 9, 2027-01-02");
    EXPECT_EQ(car[4], "GAMES PLAYED  1");
    EXPECT_EQ(car[5].rfind("TIME PLAYED  ", 0), 0u);
    EXPECT_NE(car[5], "TIME PLAYED  not counted");
    EXPECT_EQ(car[6], "LAST BESTS");
    EXPECT_EQ(car[7], "  " + best + "  level 9, 2027-01-02");
    EXPECT_EQ(car[8], "CONSOLE BEST  " + best + " (car race)");
    EXPECT_EQ(car[9], "BACK TO THE MENU");
    // Right: the next game, never played.
    const auto next = linesOf(run("10 tap records\n11 tap right\n", "20", {"--data-dir", dir})[20]);
    const std::vector<std::string> breaker{"RECORDS", "[GAME  < BREAKER >]", "BEST  none yet", "GAMES PLAYED  not counted",
                                           "TIME PLAYED  not counted", "LAST BESTS  none kept",
                                           "CONSOLE BEST  " + best + " (car race)", "BACK TO THE MENU"};
    EXPECT_EQ(next, breaker);
    std::filesystem::remove_all(dir);

    // A store from before the records were kept: a construction game's record and nothing else.
    vx::setDeviceStore(vx::openDeviceStore(dir));
    vx::deviceStore().setString("CS_DATA", R"({"CS_SCORE":0.0,"CS_LEVEL":3,"CS_H_SCORE":1500.0})");
    vx::closeDeviceStore();
    const auto old = linesOf(run("10 tap records\n", "20", {"--data-dir", dir})[20]);
    const std::vector<std::string> whatItHas{"RECORDS", "[GAME  < CONSTRUCTION GAME >]", "BEST  1500",
                                             "level and date not kept", "GAMES PLAYED  not counted",
                                             "TIME PLAYED  not counted", "LAST BESTS  none kept",
                                             "CONSOLE BEST  1500 (construction game)", "BACK TO THE MENU"};
    EXPECT_EQ(old, whatItHas);
    std::filesystem::remove_all(dir);
}

// The runner's replays page lists the recordings its data folder keeps, newest first, each with
// how long it plays, as the window's does (the runner plays none of them).
TEST(Pages, TheReplaysPageListsTheRecordingsTheDataFolderKeeps) {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("pages_replays_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "replays");
    for (int n : {1, 2})
        std::ofstream(dir / "replays" / ("replay-" + std::to_string(n) + ".script"))
            << "# vexmo recording\n# seed 1\n# size 540x960\n10 tap sp\n# end " << 65 * 60 * n << "\n";
    auto dumps = run("60 tap replays\n", "100", {"--data-dir", dir.string()});
    ASSERT_TRUE(dumps.count(100) && dumps[100]["page"].IsObject());
    std::vector<std::string> lines;
    for (const auto& line : dumps[100]["page"]["lines"].GetArray()) lines.emplace_back(line.GetString());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "REPLAYS");
    EXPECT_EQ(lines[1].rfind("LAST RUN  1:05  ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("RUN BEFORE  2:10  ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "[BACK TO THE MENU]");
    std::filesystem::remove_all(dir);
}
