// Each game's records for the records page: games started, time played, and the last bests,
// newest first, each with its level and date; what a store cannot give is left out.
#include "save/play_records.h"

#include <gtest/gtest.h>

#include "engine/store/key_value_store.h"
#include "save/user_data_controller.h"

namespace {

// Plays out games, bests and saves against an in-memory device store, then reads the result back
// as the records page would, through getGameRecords. The store and the records' date are both
// process-wide settings, so the fixture sets them before each test and replaces them afterwards.
// Some tests call the note functions directly, one plants stored text by hand, and the last goes
// in through UserDataController::saveGame.
class PlayRecords : public ::testing::Test {
protected:
    void SetUp() override {
        vx::setDeviceStore(vx::makeMemoryStore());
        brick::setRecordsDate("2027-01-02");
    }
    void TearDown() override {
        brick::setRecordsDate("");
        vx::setDeviceStore(vx::makeMemoryStore());
    }
};

// Flattens the bests in the order they are returned, so one string comparison checks order,
// number, score, level and date together: 250 at level 4 becomes "250 L4 2027-01-05|".
std::string bestsOf(brick::GameType type) {
    std::string text;
    for (const brick::KeptBest& b : brick::getGameRecords(type).bests)
        text += std::to_string(b.score) + " L" + std::to_string(b.level) + " " + b.date + "|";
    return text;
}

}  // namespace

// A game's start is what separates entries: a best after a new start adds an entry, while a second
// best in the same game replaces the first.
TEST_F(PlayRecords, NewBestsAreKeptNewestFirstOnePerGamePlayed) {
    using brick::kCarGame;
    struct Step {
        char what;  // 's' a game starts, 'b' a new best (score, level), 'd' the date changes
        int score = 0, level = 0;
        // Stays null except in 'd' steps, the one kind that reads it.
        const char* date = nullptr;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        const char* bests;
    };
    // In the case where five are kept, six games score 1 to 6 and the oldest, 1, drops out.
    const Case cases[] = {
        {"one best", {{'s'}, {'b', 100, 2}}, "100 L2 2027-01-02|"},
        {"a game beating its own best again keeps the last", {{'s'}, {'b', 100, 2}, {'b', 300, 3}},
         "300 L3 2027-01-02|"},
        {"the next game's best comes first", {{'s'}, {'b', 100, 2}, {'s'}, {'d', 0, 0, "2027-01-05"}, {'b', 250, 4}},
         "250 L4 2027-01-05|100 L2 2027-01-02|"},
        {"five are kept",
         {{'s'}, {'b', 1, 0}, {'s'}, {'b', 2, 0}, {'s'}, {'b', 3, 0}, {'s'}, {'b', 4, 0}, {'s'}, {'b', 5, 0}, {'s'}, {'b', 6, 0}},
         "6 L0 2027-01-02|5 L0 2027-01-02|4 L0 2027-01-02|3 L0 2027-01-02|2 L0 2027-01-02|"},
        {"a best before any start counted", {{'b', 80, 1}}, "80 L1 2027-01-02|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case needs its own empty store, and the date
        // again because a 'd' step may have moved it.
        vx::setDeviceStore(vx::makeMemoryStore());
        brick::setRecordsDate("2027-01-02");
        for (const Step& s : c.steps) {
            if (s.what == 's') brick::noteGameStarted(kCarGame);
            if (s.what == 'b') brick::noteNewBest(kCarGame, s.score, s.level);
            if (s.what == 'd') brick::setRecordsDate(s.date);
        }
        EXPECT_EQ(bestsOf(kCarGame), c.bests);
        EXPECT_EQ(bestsOf(brick::kTankGame), "") << "another game's records are its own";
    }
}

TEST_F(PlayRecords, GamesAndTimeAreCountedAndAStoreFromBeforeShowsNone) {
    // A game never counted gives empty optionals, not zeros, so that "unknown" can be told from
    // "none".
    const brick::GameRecords none = brick::getGameRecords(brick::kShooterGame);
    EXPECT_FALSE(none.played);
    EXPECT_FALSE(none.seconds);
    brick::noteGameStarted(brick::kShooterGame);
    brick::noteGameStarted(brick::kShooterGame);
    // 61.25 + 0.5 = 61.75, which is kept to one decimal as 61.8; the -3 changes nothing.
    brick::addTimePlayed(brick::kShooterGame, 61.25);
    brick::addTimePlayed(brick::kShooterGame, 0.5);
    brick::addTimePlayed(brick::kShooterGame, -3);  // not time
    const brick::GameRecords kept = brick::getGameRecords(brick::kShooterGame);
    EXPECT_EQ(kept.played, 2);
    ASSERT_TRUE(kept.seconds);
    EXPECT_NEAR(*kept.seconds, 61.8, 0.051);
    // Pins the stored form itself: the key, the field names and their order, and no "bests" field
    // when there has been no best.
    EXPECT_EQ(vx::deviceStore().getString("PLAY_RECORDS", ""), R"({"shooter":{"played":2,"seconds":61.8}})");
}

TEST_F(PlayRecords, WhatTheStoreCannotGiveIsLeftOut) {
    struct Case {
        const char* name;
        const char* stored;
        bool played;
        size_t bests;
    };
    const Case cases[] = {
        {"not JSON", "{car", false, 0},
        {"not an object", "[1,2]", false, 0},
        {"the game not an object", R"({"car":7})", false, 0},
        {"a count that is not one", R"({"car":{"played":-4,"seconds":"long"}})", false, 0},
        {"bests without scores", R"({"car":{"played":3,"bests":[{"level":2},{"score":"x"},5,{"score":40}]}})", true, 1},
    };
    // The store is shared by the cases; setString replaces what the previous case's
    // noteGameStarted wrote.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vx::deviceStore().setString("PLAY_RECORDS", c.stored);
        const brick::GameRecords r = brick::getGameRecords(brick::kCarGame);
        // In the last case one of four entries survives, {"score":40}: a score is enough, and a
        // missing level or date does not drop it.
        EXPECT_EQ(r.played.has_value(), c.played);
        EXPECT_EQ(r.bests.size(), c.bests);
        // And it is written over whole at the next count.
        brick::noteGameStarted(brick::kCarGame);
        EXPECT_TRUE(brick::getGameRecords(brick::kCarGame).played);
    }
}

TEST_F(PlayRecords, SavingAGameAboveItsStoredBestKeepsTheNewBest) {
    struct Game : brick::SaveableGame {
        double score = 0, best = 0;
        int level = 0;
        double getScore() const override { return score; }
        double getHScore() const override { return best; }
        int getLevel() const override { return level; }
        bool getIsSound() const override { return true; }
        void syncGameData(int, int, int) override {}
    } game;
    auto& saves = *brick::UserDataController::getInstance();
    game.level = 3;
    // Score and best are both 0 here, and a best of 0 leaves no entry.
    saves.saveGame(brick::kConstructionGame, &game);  // no best yet
    game.score = game.best = 500;
    saves.saveGame(brick::kConstructionGame, &game);
    game.level = 4;
    // 500 is not above the stored 500, so nothing is noted. Were it noted, the entry would be
    // replaced, no game having started in between, and would read L4 instead of L3.
    saves.saveGame(brick::kConstructionGame, &game);  // the same best again
    game.best = 300;
    saves.saveGame(brick::kConstructionGame, &game);  // lower: the record keeps 500
    EXPECT_EQ(bestsOf(brick::kConstructionGame), "500 L3 2027-01-02|");
    EXPECT_EQ(saves.getBestScore(brick::kConstructionGame), 500);
}
