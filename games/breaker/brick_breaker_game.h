// The breaker: a ball bounces off the side and top edges, off the paddle in the bottom
// row and off the bricks of a level map, destroying the bricks it hits. Clearing every brick
// moves on to the next level; a ball that passes the paddle costs one of four balls. The scene
// is created with a level and a speed; the speed sets the ball's step interval.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "board/grid.h"
#include "engine/tmx_map.h"
#include "games/breaker/ball.h"
#include "games/breaker/breaker_brick_gun.h"
#include "games/shell/game_scene.h"

namespace brick {

// Seconds between two ball steps, by speed 0 to 9 (0.25 down to 0.05 in equal steps).
inline constexpr std::array<float, 10> BALL_STEP_DELAY{0.25f,   0.2278f, 0.2056f, 0.1834f, 0.1612f,
                                                       0.139f,  0.1168f, 0.0946f, 0.0724f, 0.05f};

inline constexpr int kBreakerServeTag = 353568;  // action tag of the serve after a lost ball
inline constexpr float kBreakerServeDelay = 0.12f;
inline constexpr float kBreakerPaddleRepeat = 0.07f;
inline constexpr int kBreakerBallRow = 18;  // where the ball meets the paddle
inline constexpr int kBreakerLevelsPerAdvert = 3;  // one advertisement per this many completed levels
inline constexpr int kBreakerFastSpeed = 9;  // the ball's speed while the action button is held

// 1 where a brick stands, 0 where none; [x][y].
using BreakerBrickMatrix = std::vector<std::vector<int>>;

// Points for one brick at a level.
inline constexpr int breakerBrickPoints(int level) { return 10 + level; }

class BrickBreakerGame : public GameScene, public CellPlacer, public BallDelegate {
public:
    // Sets the level and speed, saves, and starts the game at once.
    static vx::ScenePtr createSceneWithLevelAndSpeed(int level, int speed);

    BrickBreakerGame();
    ~BrickBreakerGame() override;

    GameType gameType() const override { return kBreakerGame; }
    vx::ScenePtr createFreshScene() const override { return createSceneWithLevelAndSpeed(getLevel(), getSpeed()); }

    // Set-up: the effects are preloaded on a detached worker thread that nothing waits for.
    void loadSound() override;
    void initGame() override;

    // The record (score, hi-score, level and speed) and the panel.
    void syncGameDataWithSpeed(int score, int hScore, int level, int speed) override;
    void synScore(double score);
    void synHighScore(double hScore);

    // Lifecycle.
    // A new scene at this level and speed (after the level changed).
    void reloadGame();

    // Rules.
    void addLevelMap(int level);
    void addBall();
    void updateBallVel(int speed);
    // The ball is in row 18 above one of the paddle's cells.
    bool isBallHitPaddle() const;
    void checkBallCollide(int x, int y);
    void onGridGetHit(int x, int y);
    // The next level (0 after 9), saved, in a new scene.
    void onLevelBtn();
    // A paddle step; a ball resting above the paddle slides along first.
    void moveBrick(BreakerBrickGun* paddle, DIRECTION dir);

    // Buttons.
    void onLeftBtn() override;
    void onRightBtn() override;
    void onUpBtn() override;
    // The next speed (0 after 9).
    void onDownBtn() override;
    // The action button: fast ball while it is held.
    void onActionPressed() override;
    void onActionReleased() override;

    // BallDelegate.
    void onBallReachEdge(Ball* ball) override;
    void onBallReachGrid(int x, int y, Ball* ball) override;

    void updateGridPos(Grid* grid) override { GameScene::updateGridPos(grid); }

    int getSpeed() const override { return speed_; }
    void setSpeed(int v) { speed_ = v; }
    const BreakerBrickMatrix& getBrickMatrix() const { return bricks_; }
    void setBrickMatrix(BreakerBrickMatrix m) { bricks_ = std::move(m); }
    // Bricks still standing.
    int bricksLeft() const;

    // The pieces (owned by the scene) and the level's tile layer (nullptr before a level map).
    Ball* getBall() const { return ball_.get(); }
    BreakerBrickGun* getPaddle() const { return paddle_.get(); }
    vx::TMXLayer* getLevelLayer() const { return levelLayer_; }
    // True while a lost ball waits to be served again.
    bool isServePending() const { return servePending_; }

protected:
    void styleFrame(FrameStyle& style) const override;
    void onSceneCreated(bool withLevel) override;
    void onGameStart() override;
    void stopGameTimer() override;
    void restartGameTimer() override;
    void moveHeld(DIRECTION dir) override;
    float moveRepeatInterval(DIRECTION) const override { return kBreakerPaddleRepeat; }
    PadPress padPress(ConsoleButton button) const override;
    std::string gameOverSound() const override { return "explosion.mp3"; }
    void stopMovingObjects() override;
    void clearBoardModel() override;
    GameOverSteps gameOverSteps() const override;
    void keepBestScore() override;
    void onQuickIntroFinished(bool withSound) override;

private:
    void showSpeed();
    void pressPaddle(DIRECTION dir);
    bool hasBrick(int x, int y) const;
    void scoreHit(int bricks);
    void onBallLost();
    void serveAfterLoss();
    void serveBall();
    void removePieces();

    int speed_ = 0;
    bool servePending_ = false;
    BreakerBrickMatrix bricks_;
    std::unique_ptr<Ball> ball_;
    std::unique_ptr<BreakerBrickGun> paddle_;
    std::shared_ptr<vx::TMXTiledMap> levelMap_;
    vx::TMXLayer* levelLayer_ = nullptr;  // owned by levelMap_
};

}  // namespace brick
