// The shooter: a ragged wall of bricks hangs from the top and comes down one row at a
// fixed interval, gaining a new random top row each time; the gun at the bottom fires straight
// up, and a bullet destroys the first brick it enters. The game ends when the wall reaches the
// bottom row or the gun. The scene owns the wall, its spare cells, the gun and every bullet.
#pragma once
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "board/bullet.h"
#include "board/grid.h"
#include "games/shell/game_scene.h"
#include "games/shell/game_services.h"
#include "games/shooter/brick_gun.h"

namespace brick {

// Seconds between two wall steps, by level 0..9.
inline constexpr std::array<float, 10> DESCENT_INTERVALS{0.75f,   0.6875f, 0.625f, 0.625f,  0.5625f,
                                                         0.5f,    0.4375f, 0.375f, 0.3125f, 0.25f};
// A column of the starting wall is floor(u x START_ROWS[level]) rows high, u in [0, 1).
inline constexpr std::array<int, 10> START_ROWS{13, 13, 13, 12, 12, 12, 11, 11, 11, 10};

inline constexpr int kFireTag = 123999;          // the repeating shots on the scene node
inline constexpr float kFireInterval = 0.045f;
inline constexpr double kBrickGapDraw = 0.85;    // a draw at least this leaves a gap
inline constexpr const char* kWallStepKey = "moveAllBrick";

class BrickShooterGame : public GameScene, public CellPlacer, public BulletDelegate {
public:
    // Sets the level, saves, and starts the game at once.
    static vx::ScenePtr createSceneWithLevel(int level) {
        return GameScene::createSceneWithLevel<BrickShooterGame>(level);
    }
    // The same for the game that follows a reset or a game over: it keeps the best reached so far.
    static vx::ScenePtr createSceneWithLevelAndBest(int level, double best) {
        return GameScene::createSceneWithLevel<BrickShooterGame>(level, [best](BrickShooterGame& game) {
            if (best > game.getHScore()) game.setHScore(best);
        });
    }
    // A scene whose game waits for a first press.
    static vx::ScenePtr createScene() { return GameScene::createScene<BrickShooterGame>(); }

    BrickShooterGame();
    ~BrickShooterGame() override;

    GameType gameType() const override { return kShooterGame; }
    vx::ScenePtr createFreshScene() const override { return createSceneWithLevelAndBest(getLevel(), getHScore()); }

    // Set-up: the effects are preloaded on a worker thread that nothing waits for.
    void loadSound() override;
    std::vector<std::string> soundsToPreload() const override;
    void initGame() override;
    void addInfo() override;

    // Lifecycle.
    void onPauseBtn() override;

    // The wall.
    void addBrickGun();
    void addAllBrick();
    void moveAllBrick();
    // A brick cell at (x, y): the first spare cell shown again there, or a new one.
    std::unique_ptr<Grid> getNewGrid(int x, int y);
    // Puts a brick on the wall (a prepared board, e.g. a test); a brick already there is spared.
    void addBrick(int x, int y);
    // Takes a brick off the wall into the pool (its picture hidden).
    void spareBrick(int x, int y);
    Grid* getBrick(int x, int y) const { return gridMatrix_[x][y].get(); }
    const std::deque<std::unique_ptr<Grid>>& getCellPool() const { return cellPool_; }

    // The gun.
    void moveBrick(BrickGun* gun, DIRECTION dir);
    void updateBrickPos(BrickGun* gun);
    BrickGun* getBrickGun() const { return gun_.get(); }
    // True when a gun cell stands on a brick.
    bool gunTouchesWall() const;

    // Firing.
    void autoShoot();
    void stopAutoShoot();
    // The bullets in flight (owned by the scene).
    std::vector<Bullet*> getBullets() const;

    // BulletDelegate.
    void onBulletReachEdge(Bullet* bullet) override;
    void onBulletReachGrid(int x, int y, BULLET_TYPE type, Bullet* bullet) override;

    // Buttons.
    void onLeftBtn() override;
    void onRightBtn() override;
    void onUpBtn() override;
    void onDownBtn() override;
    // One shot; no button is wired to it (the action button fires while held).
    void onShootBtn() override;
    void onActionPressed() override;
    void onActionReleased() override;

    void updateGridPos(Grid* grid) override { GameScene::updateGridPos(grid); }

    bool getIsAutoShooting() const { return isAutoShooting_; }
    void setIsAutoShooting(bool v) { isAutoShooting_ = v; }
    // The automatic level-up is never switched on in this game.
    bool getIsAutoLevel() const { return isAutoLevel_; }
    void setIsAutoLevel(bool v) { isAutoLevel_ = v; }

protected:
    PadPress padPress(ConsoleButton button) const override;
    void styleFrame(FrameStyle& style) const override;
    void onSceneCreated(bool withLevel) override;
    void onGameStart() override;
    void stopGameTimer() override;
    void restartGameTimer() override;
    void moveHeld(DIRECTION dir) override;
    std::string gameOverSound() const override { return "explosion.mp3"; }
    void stopMovingObjects() override;
    GameOverSteps gameOverSteps() const override;
    void keepBestScore() override;
    void saveForReset() override;

private:
    using GridColumn = std::vector<std::unique_ptr<Grid>>;

    void pressDirection(DIRECTION dir);
    // In the first state the action button starts the game; with continuous fire it does nothing.
    bool actionStartsOrIsIgnored();
    void shot();
    // The repeating shots (tag 123999), replacing any that run.
    void startFiring();
    void scheduleWallStep();
    void hitBulletsUnderBricks();
    void removeBullet(Bullet* bullet);
    void discardPieces();
    float descentInterval() const;

    std::vector<GridColumn> gridMatrix_;
    std::deque<std::unique_ptr<Grid>> cellPool_;
    std::unique_ptr<BrickGun> gun_;
    std::vector<std::unique_ptr<Bullet>> bullets_;
    vx::AudioProfile fireProfile_;
    bool isAutoShooting_ = false;
    bool isAutoLevel_ = false;
    // The action button was firing when the game was paused: it fires again at the resume.
    bool heldFireAtPause_ = false;
};

}  // namespace brick
