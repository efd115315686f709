/*
 * Runs the race from two sources: a repeating step timer that drives the enemy cars and a
 * self-renewing action chain for each rail. One timer step may send a new car out, moves both
 * lanes down a row, counts the cars that left the board and tests for a collision. Cars circulate
 * by raw pointer between the road lists and the pools, while the owning lists keep them alive. A
 * collision and a finished level take the same path: all timers stop, the road is emptied into the
 * pools, a wipe plays, and its end starts the road again. Code that restarts the timer on a button
 * press must first ask roadMayRun, or the road would move under a wipe or a pause.
 */
#include "games/car/brick_car_game.h"

#include <algorithm>

#include "board/cuti.h"
#include "engine/action.h"
#include "engine/sprite.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

constexpr int kLaneWidth = 3;

// A level outside 0 to 9 takes the interval of the nearer end, so the table is never read out of
// range.
float intervalOfLevel(int level) { return CAR_STEP_INTERVALS[std::clamp(level, 0, 9)]; }

template <class Car>
bool contains(const std::vector<Car*>& cars, const Car* car) {
    return std::find(cars.begin(), cars.end(), car) != cars.end();
}

}  // namespace

BrickCarGame::BrickCarGame() = default;
BrickCarGame::~BrickCarGame() = default;

// ---------------------------------------------------------------------------------------------
// Set-up

void BrickCarGame::styleFrame(FrameStyle& style) const {
    style.speedCaption = "Goal";
    style.speedValue = "0/50";
}

void BrickCarGame::loadSound() { loadSoundOnWorker(); }

// Clears only the lists of raw pointers; leftCars_ and rightCars_ go on owning the cars they
// pointed to.
void BrickCarGame::initGame() {
    CONSOLE_LOG("enter init...");
    carPass_ = 0;
    isCarHit_ = false;
    isWillLevelUp_ = false;
    moveCount_ = 0;
    carPos_ = LEFT_LANE;
    isBoosting_ = false;
    leftEnemies_.clear();
    rightEnemies_.clear();
    leftPool_.clear();
    rightPool_.clear();
}

// The base class must build the labels first. Both offsets are multiples of the labels' own
// heights, so the spacing follows the text size; if a label is missing, the layout stays as the
// base class made it.
void BrickCarGame::addInfo() {
    GameScene::addInfo();
    vx::Label* level = getLevelLabel();
    vx::Label* goal = getSpeedCaption();
    vx::Label* counter = getSpeedLabel();
    if (!level || !goal || !counter) return;
    goal->setPosition(getPanelCentreX(), level->getPositionY() - 2 * level->getContentSize().height);
    counter->setPosition(goal->getPositionX(), goal->getPositionY() - 1.1f * goal->getContentSize().height);
}

void BrickCarGame::onSceneCreated(bool withLevel) {
    if (withLevel) startGame(true);
    // The waiting scene (after a game over or RESET) shows its record before anything can save
    // it: its level, best and sound, which leaving it keeps.
    else loadSaveData();
}

// ---------------------------------------------------------------------------------------------
// Start

void BrickCarGame::onGameStart() {
    // The player's car has to exist before the timer fires, because moveAllEnemy does nothing
    // without it. The rails start their own chains, so scheduleStep is enough here for the cars.
    addPlayerCar();
    addLeftRail();
    addRightRail();
    addEnemyCar();
    scheduleStep();
    drawLives();
}

void BrickCarGame::addPlayerCar() {
    // Deleting a piece leaves its pictures on the scene, so an earlier car's pictures are taken
    // off by hand before the car is replaced.
    if (playerCar_)
        for (Grid* cell : playerCar_->getGridList())
            if (auto sprite = cell->getSprite()) sprite->removeFromParent();
    playerCar_ = BrickCar::init();
    playerCar_->draw(this);
    // More steps than needed, since a refused step changes nothing: the wheels start in row 3 and
    // reach row 19 after 16 steps, and the other four are refused. The two steps right then take
    // columns 0 to 2 to columns 2 to 4, the left lane.
    for (int i = 0; i < 20; ++i) moveBrick(playerCar_.get(), DOWN);
    for (int i = 0; i < 2; ++i) moveBrick(playerCar_.get(), RIGHT);
    carPos_ = LEFT_LANE;
}

void BrickCarGame::addLeftRail() {
    leftRail_ = BrickRail::init();
    leftRail_->draw(this);
    placeCells(leftRail_.get());
    startRailRunning(leftRail_.get());
}

void BrickCarGame::addRightRail() {
    rightRail_ = BrickRail::init();
    rightRail_->draw(this);
    // The tenth step is refused at the edge: the rail stands in column 9.
    for (Grid* cell : rightRail_->getGridList())
        for (int i = 0; i < 10; ++i) moveGrid(cell, RIGHT);
    startRailRunning(rightRail_.get());
}

// Each rail renews its own wait-then-step on this node; stopping the node's actions ends it.
// Starting a rail again replaces its chain (a resume during a wipe, then the wipe's end).
void BrickCarGame::startRailRunning(BrickRail* rail) {
    // The tag is found by comparing with leftRail_, so the member must be assigned before this
    // call. The interval is read anew at each renewal, so a boost or level change reaches the
    // rails with their next step without restarting them.
    if (!rail) return;
    const int tag = rail == leftRail_.get() ? kLeftRailTag : kRightRailTag;
    stopAllActionsByTag(tag);
    auto chain = vx::Sequence::create(vx::DelayTime::create(stepInterval()), vx::CallFunc::create([this, rail] {
                                          rail->run();
                                          placeCells(rail);
                                          startRailRunning(rail);
                                      }));
    chain->setTag(tag);
    runAction(chain);
}

// The timer keeps the interval it was given, so a change of level or boost has to come through
// here again. This drops all callbacks scheduled on the node, not just the step, and the wait for
// the next step begins anew.
void BrickCarGame::scheduleStep() {
    unscheduleAllCallbacks();
    schedule([this](float) { moveAllEnemy(); }, stepInterval(), kCarStepKey);
}

void BrickCarGame::startRoad() {
    scheduleStep();
    startRailRunning(leftRail_.get());
    startRailRunning(rightRail_.get());
}

bool BrickCarGame::roadMayRun() const { return getState() == GAME_PLAYING && !isWiping_; }

float BrickCarGame::stepInterval() const {
    return isBoosting_ ? CAR_STEP_INTERVALS[kBoostLevel] : intervalOfLevel(getLevel());
}

// ---------------------------------------------------------------------------------------------
// Enemy cars

void BrickCarGame::addEnemyCar() {
    // Doubling and truncating the draw picks the lane: 0.3 gives 0 and the left lane, 0.7 gives 1
    // and the right. The count restarts with the new car, so the gap is measured from the last car
    // sent out, also after a wipe.
    const double r = services::randUnit();
    if (static_cast<int>(2 * r) != 0) addEnemyToRight();
    else addEnemyToLeft();
    moveCount_ = 0;
}

void BrickCarGame::addEnemyToLeft() { leftEnemies_.push_back(takeCar(leftPool_, leftEnemies_, leftCars_)); }

void BrickCarGame::addEnemyToRight() { rightEnemies_.push_back(takeCar(rightPool_, rightEnemies_, rightCars_)); }

// A pooled car still on the road is hidden and skipped.
template <class Car>
Car* BrickCarGame::takeCar(std::deque<Car*>& pool, std::vector<Car*>& road, std::vector<std::unique_ptr<Car>>& owned) {
    // Each pass either takes a car out of the pool or makes a new one, so the loop ends at the
    // latest when the pool is empty: a new car cannot be on the road yet. A skipped car is not put
    // back into the pool.
    for (;;) {
        Car* car = nullptr;
        if (pool.empty()) {
            // Pictures join the scene just once, when the car is made; a pooled car keeps its
            // pictures there and needs only placing.
            owned.push_back(Car::init());
            car = owned.back().get();
            car->draw(this);
        } else {
            car = pool.front();
            pool.pop_front();
            car->reset();
            car->setIsStandBy(false);
        }
        if (contains(road, car)) {
            CONSOLE_LOG("!!! pool duplicate...");
            car->setCarHide(true);
            continue;
        }
        // Above the board until its first step: placed off the board, hidden.
        placeCells(car);
        return car;
    }
}

void BrickCarGame::moveAllEnemy() {
    if (!playerCar_) return;
    // A hit may end the game, and the game over replaces this scene.
    auto keep = shared_from_this();
    // The hit was noted in the step before, so the overlapping cars stay in view for one interval
    // before the life is taken. This step moves nothing.
    if (isCarHit_) {
        isCarHit_ = false;
        onPlayerCarHit();
        return;
    }
    // With the count starting at 0, the tenth step sends out a car. It joins the road before the
    // lanes are stepped, so its lowest cell goes from row -1 to row 0 within this same step.
    if (++moveCount_ >= kStepsBetweenCars) addEnemyCar();
    stepLane(leftEnemies_, leftPool_, [this](const BrickEnemy* car) { return checkLeftCollide(car); });
    stepLane(rightEnemies_, rightPool_, [this](const BrickEnemyRight* car) { return checkRightCollide(car); });
    if (carPass_ >= kCarsPerLevel) {
        playSound("score_sound.mp3");
        startLevelUpWithEffect();
    }
}

// A car that passed in the step before goes to the pool; the others drive one row on.
template <class Car, class Collides>
void BrickCarGame::stepLane(std::vector<Car*>& road, std::deque<Car*>& pool, Collides collides) {
    // The cars that stay are gathered in a new list, so nothing is erased from road while it is
    // being walked.
    std::vector<Car*> stillOnRoad;
    stillOnRoad.reserve(road.size());
    for (Car* car : road) {
        if (car->getIsStandBy()) {
            pool.push_back(car);
            continue;
        }
        stillOnRoad.push_back(car);
        // A car that has left counts once: it is already back on its start points and waits there,
        // flagged, until the next step pools it. Those points lie in rows -4 to -1, so the
        // collision test below cannot match it with the player's car.
        if (car->run()) {
            car->setIsStandBy(true);
            onCarPass();
        }
        placeCells(car);
        if (collides(car)) {
            // Only noted here. Handling the hit at once would clear the road list inside this
            // loop, and the assignment after the loop would put the pooled cars back on the road.
            isCarHit_ = true;
            playSound("explosion.mp3");
        }
    }
    road = std::move(stillOnRoad);
}

void BrickCarGame::onCarPass() {
    ++carPass_;
    showGoal();
    setScore(getScore() + kCarPassPoints);
    showScore();
    if (getScore() > getHScore()) {
        setHScore(getScore());
        showHScore();
    }
}

// Compares each cell pair, so two cars side by side or nose to tail do not touch; they must share
// a board cell.
bool BrickCarGame::touchesPlayer(const CarPiece* car) const {
    if (!car || !playerCar_) return false;
    const auto mine = playerCar_->getGridList();
    for (const Grid* theirs : car->getGridList())
        for (const Grid* cell : mine)
            if (cell->getX() == theirs->getX() && cell->getY() == theirs->getY()) return true;
    return false;
}

bool BrickCarGame::checkLeftCollide(const BrickEnemy* car) const { return touchesPlayer(car); }

bool BrickCarGame::checkRightCollide(const BrickEnemyRight* car) const { return touchesPlayer(car); }

// The timer tests only after the enemy cars have moved on, so a change of lane into a car is
// tested here at once. Returning after the first hit means one lane change costs one life at most.
void BrickCarGame::checkCarCollide() {
    auto keep = shared_from_this();
    // A hit pools the road's cars: walk copies of the lists.
    const auto left = leftEnemies_;
    for (const BrickEnemy* car : left) {
        if (!checkLeftCollide(car)) continue;
        onPlayerCarHit();
        playSound("explosion.mp3");
        return;
    }
    const auto right = rightEnemies_;
    for (const BrickEnemyRight* car : right) {
        if (!checkRightCollide(car)) continue;
        onPlayerCarHit();
        playSound("explosion.mp3");
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Hits, levels

void BrickCarGame::onPlayerCarHit() {
    // The last life ends the game without a wipe, so lives_ is not lowered to 0 here.
    if (lives_ <= 1) {
        onGameOver();
        return;
    }
    --lives_;
    drawLives();
    // The wipe runs as actions on this same node, so everything is stopped before quickIntro
    // starts it; stopping afterwards would end the wipe too. Setting isWiping_ keeps the lane's
    // buttons from restarting the step timer meanwhile.
    stopAllActions();
    unscheduleAllCallbacks();
    poolRoadCars(leftEnemies_, leftPool_);
    poolRoadCars(rightEnemies_, rightPool_);
    isWiping_ = true;
    quickIntro(false);
}

// Takes in cars already waiting on standby as well, since they stay on the road list until the
// next step. The road is cleared at the end, so no car is left in both lists. Placing the reset
// cells hides their pictures.
template <class Car>
void BrickCarGame::poolRoadCars(std::vector<Car*>& road, std::deque<Car*>& pool) {
    for (Car* car : road) {
        pool.push_back(car);
        car->reset();
        car->setIsStandBy(true);
        placeCells(car);
    }
    road.clear();
}

// The road starts again only in a running game; a pause keeps it still until the resume.
void BrickCarGame::onQuickIntroFinished(bool) {
    // Cleared first, because onLevelBtn asks roadMayRun. The new car is added even in a pause and
    // waits above the board; startRoad is still needed after a level change, as it also revives
    // the rails that the hit stopped.
    isWiping_ = false;
    if (isWillLevelUp_) {
        isWillLevelUp_ = false;
        onLevelBtn();
    }
    addEnemyCar();
    if (getState() == GAME_PLAYING) startRoad();
}

// The extra life makes up for the one the wipe's hit takes.
void BrickCarGame::startLevelUpWithEffect() {
    // With one life left, lives_ goes to 2 and the hit takes it back to 1, so a finished level
    // cannot end the game. The flag makes the wipe's end raise the level.
    isWillLevelUp_ = true;
    ++lives_;
    services::saves().saveCurrentLevel(getLevel());
    onPlayerCarHit();
}

void BrickCarGame::onLevelBtn() {
    // Level 9 is followed by level 0. The count of passed cars restarts too, so raising the level
    // by button gives up the progress towards the goal.
    setLevel(getLevel() >= 9 ? 0 : getLevel() + 1);
    services::saves().saveCurrentLevel(getLevel());
    showLevel();
    if (roadMayRun()) scheduleStep();
    carPass_ = 0;
    showGoal();
}

void BrickCarGame::showGoal() {
    // The 50 is spelled out here and in styleFrame, so both texts have to follow any change of
    // kCarsPerLevel.
    if (auto* label = getSpeedLabel()) label->setString(cuti::doubleToString(carPass_) + "/50");
}

// ---------------------------------------------------------------------------------------------
// Pause, game over, leaving

void BrickCarGame::stopGameTimer() {
    // Stopping all actions halts the rails and also a wipe in progress; isWiping_ stays set, which
    // tells restartGameTimer what to resume.
    unscheduleAllCallbacks();
    stopAllActions();
}

// A wipe that the pause stopped starts again from the bottom row; the road waits for its end.
void BrickCarGame::restartGameTimer() {
    if (!isWiping_) {
        startRoad();
        return;
    }
    if (getActionByTag(kIntroStepTag)) return;  // it began during the pause and still runs
    removeIntroCells();
    quickIntro(false);
}

GameOverSteps BrickCarGame::gameOverSteps() const {
    return {.sharesBest = true, .advertAfterStopping = true, .pausesTwice = true};
}

// ---------------------------------------------------------------------------------------------
// Cells

void BrickCarGame::placeCells(const CarPiece* piece) {
    if (!piece) return;
    for (Grid* cell : piece->getGridList()) updateGridPos(cell);
}

void BrickCarGame::updateGridPos(Grid* grid) {
    if (!grid || !getBoardMapData()) return;
    auto sprite = grid->getSprite();
    if (!sprite) return;
    const vx::Vec2 p = getBoardMapData()->getPositionFromGrid(grid->getX(), grid->getY());
    sprite->setPosition(p);
    // A negative coordinate marks a cell off the board. Visibility is set at each placing, so a
    // cell reappears by itself once it enters the board.
    sprite->setVisible(p.x >= 0 && p.y >= 0);
}

void BrickCarGame::moveGrid(Grid* grid, DIRECTION dir) {
    grid->move(dir, gameMap_);
    updateGridPos(grid);
}

void BrickCarGame::moveBrick(BrickCar* car, DIRECTION dir) {
    if (car && car->move(dir, gameMap_)) updateBrickPos(car);
}

void BrickCarGame::updateBrickPos(BrickCar* car) { placeCells(car); }

// ---------------------------------------------------------------------------------------------
// Buttons

void BrickCarGame::changeLane(CarLane to) {
    playSound("move.mp3");
    if (getState() == GAME_READY) {
        startGame(true);
        return;
    }
    if (carPos_ == to || !playerCar_) return;
    const DIRECTION dir = to == RIGHT_LANE ? RIGHT : LEFT;
    // Three single steps take the car from columns 2 to 4 to columns 5 to 7, or back. carPos_ must
    // match where the car really stands, since the check above uses it to ignore a press for the
    // current lane.
    for (int i = 0; i < kLaneWidth; ++i) moveBrick(playerCar_.get(), dir);
    carPos_ = to;
    checkCarCollide();
}

void BrickCarGame::onLeftBtn() { changeLane(LEFT_LANE); }

void BrickCarGame::onRightBtn() { changeLane(RIGHT_LANE); }

void BrickCarGame::onUpBtn() {
    playSound("move.mp3");
    if (getState() == GAME_READY) startGame(true);
    else onLevelBtn();
}

void BrickCarGame::onDownBtn() {
    playSound("move.mp3");
    if (getState() == GAME_READY) startGame(true);
}

// The boost changes the pace only: the level (shown, saved, raised) stays the player's.
void BrickCarGame::onShootBtn() {
    isBoosting_ = true;
    // During a wipe or a pause only the flag changes; startRoad reads it when the road starts
    // again.
    if (roadMayRun()) scheduleStep();
}

void BrickCarGame::onActionReleased() {
    isBoosting_ = false;
    if (roadMayRun()) scheduleStep();
}

}  // namespace brick
