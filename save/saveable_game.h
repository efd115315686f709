// What the saved-game store reads from a game scene and hands back to it.
#pragma once

namespace brick {

enum GameType { kConstructionGame = 0, kTankGame = 1, kCarGame = 2, kBreakerGame = 3, kShooterGame = 4 };

class SaveableGame {
public:
    virtual ~SaveableGame() = default;
    virtual double getScore() const = 0;
    virtual double getHScore() const = 0;
    virtual int getLevel() const = 0;
    virtual bool getIsSound() const = 0;
    // The breaker's speed (other games: 0, never written).
    virtual int getSpeed() const { return 0; }
    // Called by the store with the record's values (score and hi-score truncated to integers).
    virtual void syncGameData(int score, int hScore, int level) = 0;
    // The breaker's load also hands the speed.
    virtual void syncGameDataWithSpeed(int score, int hScore, int level, int /*speed*/) {
        syncGameData(score, hScore, level);
    }
};

// The home scene's side: which game is selected, and its panel update.
class HomeDataSink {
public:
    virtual ~HomeDataSink() = default;
    virtual int getLetterIdx() const = 0;
    virtual void syncGameData(int level, int score, int hiScore, int speed) = 0;
};

}  // namespace brick
