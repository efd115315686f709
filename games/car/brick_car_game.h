// The car race: the player's car sits in the bottom four rows and switches between two
// lanes; enemy cars come down the lanes, the roadside rails scroll on both edges. Every car that
// leaves the board at the bottom scores 100; fifty of them complete a level; a collision costs
// one of four lives and wipes the board. The scene owns every piece and runs every timer on its
// own node, so nothing is left to fire once it is gone.
#pragma once
#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "games/car/brick_car.h"
#include "games/shell/game_scene.h"

namespace brick {

// Seconds between two steps of the road (enemy cars and rails), by level 0 to 9.
inline constexpr std::array<float, 10> CAR_STEP_INTERVALS{0.15f,   0.1367f, 0.1233f, 0.11f,   0.0967f,
                                                          0.0833f, 0.07f,   0.0567f, 0.0433f, 0.03f};

inline constexpr int kCarsPerLevel = 50;
inline constexpr int kCarPassPoints = 100;
inline constexpr int kStepsBetweenCars = 10;
inline constexpr int kBoostLevel = 9;  // the action button drives at this level's pace
inline constexpr const char* kCarStepKey = "moveAllEnemy";
// Action tags of the rails' chains on the scene node: one chain per rail at any time.
inline constexpr int kLeftRailTag = 8201;
inline constexpr int kRightRailTag = 8202;

enum CarLane { LEFT_LANE = 0, RIGHT_LANE = 1 };

class BrickCarGame : public GameScene {
public:
    // Sets the level, saves, and starts the race at once.
    static vx::ScenePtr createSceneWithLevel(int level) { return GameScene::createSceneWithLevel<BrickCarGame>(level); }
    // Waits for a button (reset and game over).
    static vx::ScenePtr createScene() { return GameScene::createScene<BrickCarGame>(); }

    BrickCarGame();
    ~BrickCarGame() override;

    GameType gameType() const override { return kCarGame; }
    vx::ScenePtr createFreshScene() const override { return createScene(); }

    // Starts the preloading on a worker of its own and does not wait for it.
    void loadSound() override;
    void initGame() override;
    // The panel; the fourth pair is the goal counter.
    void addInfo() override;

    // The action button also reports its release (the boost ends).

    // The road.
    void addPlayerCar();
    void addLeftRail();
    void addRightRail();
    void startRailRunning(BrickRail* rail);
    void addEnemyCar();
    void addEnemyToLeft();
    void addEnemyToRight();
    // One step of the step timer.
    void moveAllEnemy();
    void onCarPass();
    bool checkLeftCollide(const BrickEnemy* car) const;
    bool checkRightCollide(const BrickEnemyRight* car) const;
    // A lane change's test: the first car that touches the player's car is a hit at once.
    void checkCarCollide();
    void onPlayerCarHit();
    void startLevelUpWithEffect();
    void moveBrick(BrickCar* car, DIRECTION dir);
    void updateBrickPos(BrickCar* car);
    // Places the cell's picture on its board cell and shows it only when the cell is on the board.
    void updateGridPos(Grid* grid);
    void moveGrid(Grid* grid, DIRECTION dir);

    // Buttons.
    void onLeftBtn() override;
    void onRightBtn() override;
    void onUpBtn() override;
    void onDownBtn() override;
    // The action button: boost on while it is held.
    void onShootBtn() override;
    void onActionReleased() override;
    void onLevelBtn();

    // Seconds between two steps now: the level's, or level 9's while the boost is on.
    float stepInterval() const;
    bool isBoosting() const { return isBoosting_; }

    int getNextType() const { return nextType_; }
    void setNextType(int t) { nextType_ = t; }
    int getNextState() const { return nextState_; }
    void setNextState(int s) { nextState_ = s; }
    bool getNeedCheckOver() const { return needCheckOver_; }
    void setNeedCheckOver(bool v) { needCheckOver_ = v; }
    bool getIsCarHit() const { return isCarHit_; }
    void setIsCarHit(bool v) { isCarHit_ = v; }
    bool getIsWillLevelUp() const { return isWillLevelUp_; }
    void setIsWillLevelUp(bool v) { isWillLevelUp_ = v; }
    int getCarPos() const { return carPos_; }
    void setCarPos(int v) { carPos_ = v; }
    int getCarPass() const { return carPass_; }
    void setCarPass(int v) { carPass_ = v; }
    int getMoveCount() const { return moveCount_; }
    void setMoveCount(int v) { moveCount_ = v; }

    // The pieces (owned by the scene). The pools hold cars off the road, front first.
    BrickCar* getPlayerCar() const { return playerCar_.get(); }
    BrickRail* getLeftRail() const { return leftRail_.get(); }
    BrickRail* getRightRail() const { return rightRail_.get(); }
    const std::vector<BrickEnemy*>& getLeftEnemies() const { return leftEnemies_; }
    const std::vector<BrickEnemyRight*>& getRightEnemies() const { return rightEnemies_; }
    std::deque<BrickEnemy*>& getLeftPool() { return leftPool_; }
    std::deque<BrickEnemyRight*>& getRightPool() { return rightPool_; }

protected:
    void styleFrame(FrameStyle& style) const override;
    GameOverSteps gameOverSteps() const override;
    void onSceneCreated(bool withLevel) override;
    void onGameStart() override;
    void stopGameTimer() override;
    void restartGameTimer() override;
    // The end of a hit's wipe.
    void onQuickIntroFinished(bool flag) override;

private:
    template <class Car>
    Car* takeCar(std::deque<Car*>& pool, std::vector<Car*>& road, std::vector<std::unique_ptr<Car>>& owned);
    template <class Car, class Collides>
    void stepLane(std::vector<Car*>& road, std::deque<Car*>& pool, Collides collides);
    template <class Car>
    void poolRoadCars(std::vector<Car*>& road, std::deque<Car*>& pool);
    bool touchesPlayer(const CarPiece* car) const;
    void placeCells(const CarPiece* piece);
    void changeLane(CarLane to);
    // The step timer at the current interval (any earlier one dropped).
    void scheduleStep();
    // The step timer and both rails' chains.
    void startRoad();
    // True while the road may run: the game runs and no crash wipe is on the board.
    bool roadMayRun() const;
    void showGoal();

    int carPass_ = 0;
    bool isCarHit_ = false;
    bool isWillLevelUp_ = false;
    int carPos_ = LEFT_LANE;
    int moveCount_ = 0;
    bool isBoosting_ = false;
    // A crash wipe is on the board (from the hit until its last row is cleared).
    bool isWiping_ = false;
    int nextType_ = 0;
    int nextState_ = 0;
    bool needCheckOver_ = false;

    std::unique_ptr<BrickCar> playerCar_;
    std::unique_ptr<BrickRail> leftRail_;
    std::unique_ptr<BrickRail> rightRail_;
    // Every enemy car ever made, on the road or pooled.
    std::vector<std::unique_ptr<BrickEnemy>> leftCars_;
    std::vector<std::unique_ptr<BrickEnemyRight>> rightCars_;
    // The cars on the road, in the order they entered.
    std::vector<BrickEnemy*> leftEnemies_;
    std::vector<BrickEnemyRight*> rightEnemies_;
    std::deque<BrickEnemy*> leftPool_;
    std::deque<BrickEnemyRight*> rightPool_;
};

}  // namespace brick
