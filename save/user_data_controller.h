// Keeps what must survive the application in the device store: each game's record (one compact
// JSON text), the current game, the sound switch, the shared best score and the last level
// switched to; and an in-memory level counter. The keys are named in store_keys.h.
#pragma once
#include <string>

#include "save/saveable_game.h"

namespace brick {

class UserDataController {
public:
    static UserDataController* getInstance();
    virtual ~UserDataController() = default;

    int getLevelCount() const { return levelCount_; }
    void setLevelCount(int n) { levelCount_ = n; }

    int getCurrentGameType() const;
    void saveCurrentGameType(int type);
    bool getIsSound() const;
    void saveIsSound(bool on);
    // The best score shared by the games that keep one ("high_score"), a number; 0 when unset.
    // It only ever rises: a lower score leaves it as it is.
    double getSharedHighScore() const;
    void saveSharedHighScore(double score);
    // The level a game last switched to ("current_level"); nothing reads it back.
    void saveCurrentLevel(int level);

    // Writes the game's record, then "CURRENT_GAME" with its type, then "GAME_IS_SOUND". The
    // record's best is never lowered: a game's lower best keeps the stored one; a higher one is
    // also kept among the game's last bests (play_records.h).
    void saveGame(GameType type, const SaveableGame* game);
    // The best of the game's stored record; 0 without one.
    int getBestScore(GameType type) const;
    // For the records page (play_records.h): a game started, and time it was played.
    void noteGameStarted(GameType type);
    void addTimePlayed(GameType type, double seconds);
    // Reads the record; calls the game's syncGameData only when a record is stored. A member that
    // cannot be read (bad text, missing, wrong type, out of the int range) is passed as 0.
    void loadGame(GameType type, SaveableGame* game);

    void saveBrickConstructionGame(const SaveableGame* g) { saveGame(kConstructionGame, g); }
    void saveBrickTankGame(const SaveableGame* g) { saveGame(kTankGame, g); }
    void saveBrickCarGame(const SaveableGame* g) { saveGame(kCarGame, g); }
    void saveBrickBreakerGame(const SaveableGame* g) { saveGame(kBreakerGame, g); }
    void saveBrickShootGame(const SaveableGame* g) { saveGame(kShooterGame, g); }
    void loadBrickConstructionGame(SaveableGame* g) { loadGame(kConstructionGame, g); }
    void loadBrickTankGame(SaveableGame* g) { loadGame(kTankGame, g); }
    void loadBrickCarGame(SaveableGame* g) { loadGame(kCarGame, g); }
    void loadBrickBreakerGame(SaveableGame* g) { loadGame(kBreakerGame, g); }
    void loadBrickShootGame(SaveableGame* g) { loadGame(kShooterGame, g); }

    // The selected game's level, score, hi-score and speed (-1 but for the breaker).
    void loadHomeSceneDataForGame(HomeDataSink* home);

    // The store key of a game's record ("CS_DATA" ...), empty for an unknown type.
    static std::string recordKey(GameType type);
    // The record text as saveGame writes it (speed is written for the breaker only).
    static std::string makeRecord(GameType type, double score, int level, double hScore, int speed);
    // True when the text parses as an object holding every member of the game's record as a number.
    static bool isValidRecord(GameType type, const std::string& text);

private:
    UserDataController() = default;
    int levelCount_ = 0;
};

}  // namespace brick
