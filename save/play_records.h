// Each game's records beyond its saved record, kept in the device store for the records page:
// how many games were played and for how long, and its last bests, each with the level and the
// date it was reached. A store from before they were kept has none of them: the page shows what
// there is.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "save/game_table.h"

namespace brick {

// The bests kept of each game, newest first.
inline constexpr size_t kBestsKept = 5;

struct KeptBest {
    int score = 0;
    int level = 0;
    std::string date;  // "2027-01-02"
};

struct GameRecords {
    std::optional<int64_t> played;  // games started; none before they were counted
    std::optional<double> seconds;  // of play (paused, held or in the background not counted)
    std::vector<KeptBest> bests;    // newest first
};

// Of the store's "PLAY_RECORDS"; what cannot be read is left out.
GameRecords getGameRecords(GameType type);
// A game of this type started.
void noteGameStarted(GameType type);
void addTimePlayed(GameType type, double seconds);
// A new best, reached now at this level: kept with today's date. While the same game goes on
// (no other start between) it takes the place of the one it beat.
void noteNewBest(GameType type, int score, int level);

// The date the records are kept under: today's by the local clock, unless one is given
// ("YYYY-MM-DD"; "" for the clock again), so that a scripted run comes out the same every day.
void setRecordsDate(const std::string& date);
std::string recordsDate();

}  // namespace brick
