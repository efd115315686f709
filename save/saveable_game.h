// What the saved-game store reads from a game scene and hands back to it.
#pragma once
#include "save/game_table.h"

namespace brick {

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

// A game's values copied out of it. A save of the copy writes what a save of the game would,
// after the game is gone or with a value changed without touching the game.
struct GameValues : SaveableGame {
    double score = 0, hScore = 0;
    int level = 0, speed = 0;
    bool isSound = true;

    static GameValues of(const SaveableGame& game) {
        GameValues v;
        v.score = game.getScore();
        v.hScore = game.getHScore();
        v.level = game.getLevel();
        v.speed = game.getSpeed();
        v.isSound = game.getIsSound();
        return v;
    }
    double getScore() const override { return score; }
    double getHScore() const override { return hScore; }
    int getLevel() const override { return level; }
    bool getIsSound() const override { return isSound; }
    int getSpeed() const override { return speed; }
    void syncGameData(int s, int h, int l) override {
        score = s;
        hScore = h;
        level = l;
    }
    void syncGameDataWithSpeed(int s, int h, int l, int sp) override {
        syncGameData(s, h, l);
        speed = sp;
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
