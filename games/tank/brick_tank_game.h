// The tank battle: the player's tank starts in the bottom-left corner, computer tanks
// appear at random places, both sides shoot. Every computer tank destroyed scores a point and
// comes back elsewhere at once; 20 of them complete a level; the player has 4 lives. The scene
// owns every tank and bullet and applies the rules when they report.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "games/shell/game_scene.h"
#include "board/bullet.h"
#include "games/tank/tank.h"

namespace brick {

// Computer tanks on the board, by level 0 to 9.
inline constexpr std::array<int, 10> AI_TANK_COUNT{3, 3, 4, 4, 4, 5, 5, 5, 6, 6};

inline constexpr int kKillsPerLevel = 20;
inline constexpr int kLevelsPerAdvert = 3;  // completed levels between two advertisements
inline constexpr float kShootCooldown = 0.125f;
// After the first action, every computer tank acts at this index's pace.
inline constexpr int kLaterActionIndex = 9;
// Where the player's tank starts: front cell (1, 17) facing up, in the bottom-left corner.
inline constexpr int kPlayerStartX = 1;
inline constexpr int kPlayerStartY = 17;

class BrickTankGame : public GameScene, public TankDelegate, public BulletDelegate {
public:
    // Sets the level, saves, and starts the game at once.
    static vx::ScenePtr createSceneWithLevel(int level) {
        return GameScene::createSceneWithLevel<BrickTankGame>(level);
    }

    BrickTankGame();
    ~BrickTankGame() override;

    GameType gameType() const override { return kTankGame; }
    // Reset and game over start again at the same level.
    vx::ScenePtr createFreshScene() const override { return createSceneWithLevel(getLevel()); }

    // Set-up in place of the shell's sounds and model: the effects, and the fields.
    void loadSound() override;
    void initGame() override;

    // Lifecycle.
    void startGame(bool withSound) override;
    void onLevelUp(bool withSound);
    // Every computer tank and bullet off the board and deleted; the player stays; 4 lives.
    void clearGame();

    // Buttons.
    void onUpBtn() override;
    void onRightBtn() override;
    void onLeftBtn() override;
    void onDownBtn() override;
    void onShootBtn() override;

    // TankDelegate.
    void onTankShoot(std::unique_ptr<Bullet> bullet, bool fromPlayer) override;
    void onAIActionRequest(Tank* tank) override;
    // BulletDelegate.
    void onBulletReachEdge(Bullet* bullet) override;
    void onBulletReachGrid(int x, int y, BULLET_TYPE type, Bullet* bullet) override;

    // Re-places a destroyed computer tank at random until it fits, shows it and starts it.
    void resetTank(AITank* tank);

    int getLevelScore() const { return levelScore_; }
    void setLevelScore(int v) { levelScore_ = v; }
    int getLevelPass() const { return levelPass_; }
    void setLevelPass(int v) { levelPass_ = v; }
    bool getStartUp() const { return startUp_; }
    void setStartUp(bool v) { startUp_ = v; }
    bool getIsShootAble() const { return isShootAble_; }
    void setIsShootAble(bool v) { isShootAble_ = v; }

    // The pieces (owned by the scene).
    PlayerTank* getPlayerTank() const { return player_.get(); }
    std::vector<AITank*> getAITanks() const;
    // The player first (once it is on the board), then every computer tank.
    std::vector<Tank*> getTankList() const;
    std::vector<Bullet*> getPlayerBullets() const;
    std::vector<Bullet*> getAIBullets() const;

protected:
    void styleFrame(FrameStyle& style) const override;
    GameOverSteps gameOverSteps() const override;
    std::string gameOverSound() const override { return ""; }
    void stopMovingObjects() override { clearGame(); }
    void clearForReset() override;
    void onSceneCreated(bool withLevel) override;
    void onQuickIntroFinished(bool withSound) override { startGame(withSound); }
    void stopGameTimer() override;
    void restartGameTimer() override;
    void moveHeld(DIRECTION dir) override;
    // All four direction buttons steer the tank.
    PadPress padPress(ConsoleButton) const override { return PadPress::Held; }
    bool savesOnDoubleKey() const override { return false; }

private:
    using BulletList = std::vector<std::unique_ptr<Bullet>>;

    void pressDirection(DIRECTION dir);
    void placePlayer();
    void addAITank();
    // The computer tanks as the tanks see them.
    std::vector<Tank*> aiTankList() const;
    void onAITankDestroyed(AITank* tank, Bullet* bullet);
    void onPlayerHit(Bullet* bullet);
    // The first bullet of others meeting bullet head-on: both removed. True when one did.
    bool removeHeadOn(Bullet* bullet, const BulletList& others);
    void discardAITanks();
    void discardBullets();
    BulletList& listOf(const Bullet* bullet);
    int levelIndex() const;

    int levelScore_ = 0;
    int levelPass_ = 0;
    bool startUp_ = false;
    bool isShootAble_ = true;

    std::unique_ptr<PlayerTank> player_;
    bool playerListed_ = false;  // the player heads the tank list from each start until a clear
    std::vector<std::unique_ptr<AITank>> aiTanks_;
    BulletList playerBullets_;
    BulletList aiBullets_;
};

}  // namespace brick
