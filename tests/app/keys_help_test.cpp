// What the keys page tells in each game, from the table of games, as the headless runner reads
// it off the drawn page; and the README's table of the games' buttons, written from the same
// table.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_runner.h"
#include "app/key_bindings.h"
#include "app/runner_options.h"
#include "engine/director.h"
#include "save/game_table.h"

namespace {

// The keys page's lines, opened by a script in a run of the game (-1: the selector).
std::vector<std::string> keysPageIn(int game) {
    vx::Director::getInstance()->reset();
    const std::string file = ::testing::TempDir() + "/keys_help_" + std::to_string(::getpid()) + ".script";
    std::ofstream(file) << "10 tap keys\n";
    std::vector<std::string> args{"--headless", "--script", file, "--dump-at", "15", "--frames", "15"};
    if (game >= 0) args.insert(args.end(), {"--game", std::to_string(game)});
    std::string error;
    auto options = runner::parseOptions(args, &error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out, err;
    EXPECT_EQ(runner::runHeadless(*options, out, err), 0) << err.str();
    rapidjson::Document d;
    d.Parse(out.str().substr(0, out.str().find('\n')).c_str());
    std::vector<std::string> lines;
    if (d.HasParseError() || !d["page"].IsObject()) {
        ADD_FAILURE() << "no page in " << out.str().substr(0, 300);
        return lines;
    }
    EXPECT_STREQ(d["page"]["name"].GetString(), "keys");
    for (const auto& line : d["page"]["lines"].GetArray()) lines.emplace_back(line.GetString());
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

const std::vector<std::string> kQuitLines{"\"Quit?\": Y / N  yes / no", "\"Quit?\": arrows  choose (No at first)",
                                          "\"Quit?\": Enter, Space  answer the choice"};

}  // namespace

// In a game the page opens with that game's buttons (under its name) and no other game's; the
// selector's has none; every page ends with the answers of "Quit?".
TEST(KeysPage, InAGameItTellsWhatEachOfItsButtonsDoesThere) {
    for (int game = -1; game < brick::kGameCount; ++game) {
        SCOPED_TRACE(game < 0 ? "the selector" : brick::kGames[game].name);
        const std::vector<std::string> lines = keysPageIn(game);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "KEYS");
        std::vector<std::string> own;
        if (game >= 0) {
            own.push_back(std::string("In the ") + brick::kGames[game].title + ":");
            for (const brick::ButtonUse& b : brick::kGames[game].buttons)
                own.push_back(app::keysOfButton(b.button) + "  " + b.use);
        }
        const auto ownEnd = lines.begin() + 1 + static_cast<std::ptrdiff_t>(std::min(own.size(), lines.size() - 1));
        const std::vector<std::string> shown(lines.begin() + 1, ownEnd);
        EXPECT_EQ(joined(shown), joined(own));
        for (const brick::GameInfo& other : brick::kGames) {
            if (other.type == game) continue;
            EXPECT_EQ(joined(lines).find(std::string("In the ") + other.title + ":"), std::string::npos);
        }
        ASSERT_GE(lines.size(), kQuitLines.size());
        EXPECT_EQ(joined({lines.end() - static_cast<std::ptrdiff_t>(kQuitLines.size()), lines.end()}), joined(kQuitLines));
    }
}

// The README's table of what the buttons do in each game is this table's: a change of the
// table shows here with the README's new text to paste.
TEST(KeysPage, TheReadmesTableOfTheGamesButtonsIsWrittenFromTheTableOfGames) {
    std::vector<std::string> buttons;  // every button the table names, in the order they come
    for (const brick::GameInfo& game : brick::kGames)
        for (const brick::ButtonUse& b : game.buttons)
            if (std::find(buttons.begin(), buttons.end(), b.button) == buttons.end()) buttons.emplace_back(b.button);
    std::string table = "| button (keys) |";
    for (const brick::GameInfo& game : brick::kGames) table += std::string(" ") + game.letter + " " + game.title + " |";
    table += "\n|---|";
    for (int i = 0; i < brick::kGameCount; ++i) table += "---|";
    table += "\n";
    for (const std::string& button : buttons) {
        table += "| " + button + " (" + app::keysOfButton(button) + ") |";
        for (const brick::GameInfo& game : brick::kGames) {
            std::string use = "-";
            for (const brick::ButtonUse& b : game.buttons)
                if (b.button == button) use = b.use;
            table += " " + use + " |";
        }
        table += "\n";
    }
    std::ifstream in(VEXMO_README);
    std::stringstream readme;
    readme << in.rdbuf();
    EXPECT_NE(readme.str().find(table), std::string::npos) << "the README's table should read:\n" << table;
}
