// The records page: one game at a time (left and right change it), its best with the level and
// the date it was reached, the games played and the time played, its last bests newest first,
// and the best of the whole console. A store from before these were kept shows what it has.
#include "app/records_page.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/director.h"
#include "frame/console_view.h"
#include "save/game_table.h"
#include "save/play_records.h"
#include "save/user_data_controller.h"

namespace app {

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// "42 s", "12 min 05 s", "3 h 07 min".
std::string duration(double seconds) {
    const auto whole = static_cast<int64_t>(std::floor(seconds));
    const int64_t h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    auto two = [](int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    if (h > 0) return std::to_string(h) + " h " + two(m) + " min";
    if (m > 0) return std::to_string(m) + " min " + two(s) + " s";
    return std::to_string(s) + " s";
}

std::string levelAndDate(const brick::KeptBest& best) {
    return "level " + std::to_string(best.level) + (best.date.empty() ? "" : ", " + best.date);
}

// The game in hand, or the one the selector last had.
int gameToShow() {
    if (auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene()))
        if (const brick::GameInfo* game = brick::findGameNamed(view->consoleSceneName())) return game->type;
    const int current = brick::UserDataController::getInstance()->getCurrentGameType();
    return brick::isGameType(current) ? current : 0;
}

class RecordsPage : public ConsolePage {
public:
    explicit RecordsPage(PageHost& host) : host_(host), game_(gameToShow()) {}

    std::string name() const override { return "records"; }
    std::string title() const override { return "RECORDS"; }

    std::vector<PageRow> rows() override {
        const auto type = static_cast<brick::GameType>(game_);
        const brick::GameInfo& info = brick::kGames[game_];
        const brick::GameRecords records = brick::getGameRecords(type);
        const int best = brick::UserDataController::getInstance()->getBestScore(type);
        std::vector<PageRow> rows;
        rows.push_back({"GAME", upper(info.title), {}, [this](int step) {
                            game_ = (game_ + brick::kGameCount + step) % brick::kGameCount;
                        }});
        rows.push_back({"BEST", best > 0 ? std::to_string(best) : "none yet", {}, {}});
        if (best > 0) {
            // The newest best is the record's unless the store kept the record from before.
            const bool kept = !records.bests.empty() && records.bests.front().score == best;
            rows.push_back({"", kept ? levelAndDate(records.bests.front()) : "level and date not kept", {}, {}});
        }
        rows.push_back({"GAMES PLAYED", records.played ? std::to_string(*records.played) : "not counted", {}, {}});
        rows.push_back({"TIME PLAYED", records.seconds ? duration(*records.seconds) : "not counted", {}, {}});
        rows.push_back({"LAST BESTS", records.bests.empty() ? "none kept" : "", {}, {}});
        for (const brick::KeptBest& b : records.bests) rows.push_back({"  " + std::to_string(b.score), levelAndDate(b), {}, {}});
        rows.push_back({"CONSOLE BEST", consoleBest(), {}, {}});
        rows.push_back({"BACK TO THE MENU", "", [this] { host_.openPage("menu"); }, {}});
        return rows;
    }

private:
    // The best of every game's record, and whose it is.
    static std::string consoleBest() {
        int best = 0;
        const brick::GameInfo* whose = nullptr;
        for (const brick::GameInfo& game : brick::kGames) {
            const int score = brick::UserDataController::getInstance()->getBestScore(game.type);
            if (score > best) {
                best = score;
                whose = &game;
            }
        }
        return whose ? std::to_string(best) + " (" + whose->title + ")" : "none yet";
    }

    PageHost& host_;
    int game_;
};

}  // namespace

std::unique_ptr<ConsolePage> makeRecordsPage(PageHost& host) { return std::make_unique<RecordsPage>(host); }

}  // namespace app
