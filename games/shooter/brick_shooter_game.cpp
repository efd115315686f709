/*
 * Runs a shooting game in which a wall of bricks descends on a gun and bullets clear bricks for
 * points. Two repeating drivers move it: the scheduled wall step and the tagged firing action,
 * which pausing stops and resuming sets up again. Both meet in gridMatrix_, indexed [x][y] with
 * row 0 at the top and null for a gap. Bullets report back through the delegate methods, which
 * take the brick off, score it and drop the bullet. Bricks taken off wait hidden in cellPool_ for
 * reuse, so their pictures stay on the scene until discardPieces removes them.
 */
#include "games/shooter/brick_shooter_game.h"

#include <algorithm>

#include "engine/action.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

constexpr const char* kPreloadedSounds[] = {"small_button.mp3", "start_game.mp3",  "move.mp3",
                                            "shoot.mp3",        "score_sound.mp3", "loose_sound.mp3"};

// Keeps both level tables in bounds: level 12 reads entry 9 and level -1 reads entry 0.
int levelIndex(int level) { return std::clamp(level, 0, 9); }

}  // namespace

BrickShooterGame::BrickShooterGame() = default;
BrickShooterGame::~BrickShooterGame() = default;

// ---------------------------------------------------------------------------------------------
// Set-up

void BrickShooterGame::styleFrame(FrameStyle& style) const {
    style.speedCaption = "Goal";
    style.speedValue = "0%";
    style.speedPairHidden = true;
}

std::vector<std::string> BrickShooterGame::soundsToPreload() const {
    return {std::begin(kPreloadedSounds), std::end(kPreloadedSounds)};
}

void BrickShooterGame::loadSound() { loadSoundOnWorker(); }

void BrickShooterGame::initGame() {
    CONSOLE_LOG("enter init...");
    fireProfile_ = vx::AudioProfile{"au_profile", 1, 0};
    isAutoShooting_ = false;
    heldFireAtPause_ = false;
    gridMatrix_.clear();
    // The full matrix of empty slots exists from here on, so lookups by column and row are valid
    // even before a wall is built.
    gridMatrix_.resize(kBoardCols);
    for (auto& column : gridMatrix_) column.resize(kBoardRows);
    cellPool_.clear();
}

// The level number is labelled "Speed" here.
void BrickShooterGame::addInfo() {
    GameScene::addInfo();
    if (auto* caption = getLevelCaption()) caption->setString("Speed");
}

void BrickShooterGame::onSceneCreated(bool withLevel) {
    // Without a level the scene waits until a direction, Up, Down or the action button calls
    // startGame.
    if (withLevel) startGame(true);
}

void BrickShooterGame::onGameStart() {
    // Must come first: addBrickGun and addAllBrick replace the old cells without taking their
    // pictures off the scene, so those would stay visible.
    discardPieces();
    addBrickGun();
    addAllBrick();
    scheduleWallStep();
}

void BrickShooterGame::discardPieces() {
    auto takeOff = [](const std::unique_ptr<Grid>& cell) {
        if (cell)
            if (auto sprite = cell->getSprite()) sprite->removeFromParent();
    };
    for (auto& column : gridMatrix_)
        for (auto& cell : column) {
            takeOff(cell);
            cell.reset();
        }
    for (auto& cell : cellPool_) takeOff(cell);
    cellPool_.clear();
    if (gun_)
        for (Grid* cell : gun_->getGridList())
            if (auto sprite = cell->getSprite()) sprite->removeFromParent();
    gun_.reset();
    // The bullets live on in the local list until their pictures are off, while bullets_ is
    // already empty; the clear is there because a moved-from vector has no guaranteed content.
    auto bullets = std::move(bullets_);
    bullets_.clear();
    for (auto& bullet : bullets)
        if (auto sprite = bullet->getSprite()) sprite->removeFromParent();
}

// ---------------------------------------------------------------------------------------------
// The wall

void BrickShooterGame::addBrickGun() {
    gun_ = BrickGun::init();
    // The gun starts with a null map and passes it to each bullet, so it is set before any shot.
    gun_->setMapData(getBoardMapData());
    gun_->draw(this);
}

void BrickShooterGame::addAllBrick() {
    gridMatrix_.clear();
    gridMatrix_.resize(kBoardCols);
    for (auto& column : gridMatrix_) column.resize(kBoardRows);
    const int rows = START_ROWS[levelIndex(getLevel())];
    for (int x = 0; x < kBoardCols; ++x) {
        // At level 0 a draw of 0.5 gives 0.5 x 13 = 6.5, so rows 0 to 5 may be filled. The draw
        // stays below 1, so the height is at most 12 and a new wall ends well above the gun's rows
        // 18 and 19; a height of 0 leaves the column empty.
        const int height = static_cast<int>(services::random0_1() * rows);
        for (int y = 0; y < height; ++y)
            if (services::random0_1() < kBrickGapDraw) gridMatrix_[x][y] = getNewGrid(x, y);
    }
}

std::unique_ptr<Grid> BrickShooterGame::getNewGrid(int x, int y) {
    if (cellPool_.empty()) {
        auto cell = std::make_unique<Grid>(x, y);
        cell->draw(this);
        return cell;
    }
    // A spare cell's picture is still a child of the scene, so it is moved and shown again rather
    // than drawn a second time.
    std::unique_ptr<Grid> cell = std::move(cellPool_.front());
    cellPool_.pop_front();
    cell->setX(x);
    cell->setY(y);
    updateGridPos(cell.get());
    if (auto sprite = cell->getSprite()) sprite->setVisible(true);
    return cell;
}

void BrickShooterGame::addBrick(int x, int y) {
    if (!isInsideBoard(x, y)) return;
    // Assigning over an occupied slot would destroy the cell and leave its picture behind; sparing
    // it first also lets getNewGrid reuse it.
    spareBrick(x, y);
    gridMatrix_[x][y] = getNewGrid(x, y);
}

void BrickShooterGame::spareBrick(int x, int y) {
    if (!isInsideBoard(x, y)) return;
    std::unique_ptr<Grid>& cell = gridMatrix_[x][y];
    if (!cell) return;
    if (auto sprite = cell->getSprite()) sprite->setVisible(false);
    // The move leaves the slot null, which is what marks a gap for the hit and collision tests.
    cellPool_.push_back(std::move(cell));
}

void BrickShooterGame::scheduleWallStep() {
    // The interval is read once, here, so a changed level alters the pace when the step is
    // scheduled again.
    schedule([this](float) { moveAllBrick(); }, descentInterval(), kWallStepKey);
}

float BrickShooterGame::descentInterval() const { return DESCENT_INTERVALS[levelIndex(getLevel())]; }

void BrickShooterGame::moveAllBrick() {
    for (int x = 0; x < kBoardCols; ++x) {
        GridColumn& column = gridMatrix_[x];
        spareBrick(x, kBoardRows - 1);  // (a wall that reached the bottom has already ended)
        // Runs from the bottom up so that each brick enters a slot already vacated. From the top
        // down, the brick of row 0 would be carried through every row in a single step. Gaps move
        // down in the same way, and row 0 ends up empty for the new bricks.
        for (int y = kBoardRows - 1; y >= 1; --y) {
            column[y] = std::move(column[y - 1]);
            if (Grid* cell = column[y].get()) {
                cell->setY(y);
                updateGridPos(cell);
            }
        }
    }
    for (int x = 0; x < kBoardCols; ++x)
        if (services::random0_1() < kBrickGapDraw) gridMatrix_[x][0] = getNewGrid(x, 0);
    // The end of the game is tested before the bullets, so a brick that has reached the bottom row
    // or the gun ends it even with a bullet in the same cell. Each test returns at once, so one
    // step calls onGameOver at most once.
    for (int x = 0; x < kBoardCols; ++x) {
        if (gridMatrix_[x][kBoardRows - 1]) {
            onGameOver();
            return;
        }
    }
    if (gunTouchesWall()) {
        onGameOver();
        return;
    }
    hitBulletsUnderBricks();
}

// A brick that the step moved onto a flying bullet is hit, as if the bullet had flown into it.
void BrickShooterGame::hitBulletsUnderBricks() {
    // getBullets returns a separate list of pointers, so the loop survives removeBullet erasing
    // from bullets_. Of two bullets in one cell the first takes the brick; the second finds the
    // slot empty and flies on.
    for (Bullet* bullet : getBullets()) {
        const int x = bullet->getX(), y = bullet->getY();
        if (isInsideBoard(x, y) && gridMatrix_[x][y]) onBulletReachGrid(x, y, bullet->getType(), bullet);
    }
}

bool BrickShooterGame::gunTouchesWall() const {
    if (!gun_) return false;
    for (const Grid* cell : gun_->getGridList())
        if (isInsideBoard(cell->getX(), cell->getY()) && gridMatrix_[cell->getX()][cell->getY()]) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The gun

void BrickShooterGame::moveBrick(BrickGun* gun, DIRECTION dir) {
    if (gun && gun->move(dir, gameMap_)) updateBrickPos(gun);
}

void BrickShooterGame::updateBrickPos(BrickGun* gun) {
    if (!gun) return;
    for (Grid* cell : gun->getGridList()) updateGridPos(cell);
}

void BrickShooterGame::moveHeld(DIRECTION dir) { moveBrick(gun_.get(), dir); }

// The gun moves in every state but the first; only the press itself is tested against the
// wall (a repeat into the bricks is caught by the next wall step).
void BrickShooterGame::pressDirection(DIRECTION dir) {
    playSound("move.mp3");
    // The press that starts the game does not also move the gun.
    if (getState() == GAME_READY) {
        startGame(true);
        return;
    }
    registerMoveWithDir(dir);
    if (gunTouchesWall()) onGameOver();
}

void BrickShooterGame::onLeftBtn() { pressDirection(LEFT); }
void BrickShooterGame::onRightBtn() { pressDirection(RIGHT); }

// ---------------------------------------------------------------------------------------------
// Firing

void BrickShooterGame::shot() {
    if (!gun_) return;
    if (getIsSound()) services::limitedSounds().play2d("shoot_long.mp3", false, 1.0f, fireProfile_);
    std::unique_ptr<Bullet> bullet = gun_->shoot();
    // The gun hands over a bullet that is already moving but has nobody to report to; hits and
    // edges reach the scene through this delegate.
    bullet->setDelegate(this);
    addChild(bullet->getSprite(), 100);
    // The scene node holds the picture and bullets_ holds the bullet, so both have to be let go
    // when it is spent.
    bullets_.push_back(std::move(bullet));
}

void BrickShooterGame::startFiring() {
    stopAllActionsByTag(kFireTag);  // never two firing sequences at once
    // The shot stands before the delay, so firing does not open with a wait. At 0.045 s between
    // shots and 0.015 s per bullet step, successive bullets are nominally three cells apart.
    auto fire = vx::RepeatForever::create(
        vx::Sequence::create(vx::CallFunc::create([this] { shot(); }), vx::DelayTime::create(kFireInterval)));
    fire->setTag(kFireTag);
    runAction(fire);
}

// While paused the resume starts the firing.
void BrickShooterGame::autoShoot() {
    if (getState() == GAME_PLAYING) startFiring();
}

void BrickShooterGame::stopAutoShoot() {
    // Clearing the flag as well as the action keeps a later resume from starting continuous fire
    // again.
    setIsAutoShooting(false);
    stopAllActionsByTag(kFireTag);
}

void BrickShooterGame::onShootBtn() {
    if (getState() == GAME_PLAYING) shot();
}

void BrickShooterGame::onUpBtn() {
    playSound("move.mp3");
    if (getState() == GAME_READY) {
        startGame(true);
        return;
    }
    if (getIsAutoShooting()) {
        stopAutoShoot();
        return;
    }
    setIsAutoShooting(true);
    // Continuous fire replaces a remembered hold; otherwise switching it on and off again during a
    // pause would still leave the gun firing at the resume.
    heldFireAtPause_ = false;
    autoShoot();
}

void BrickShooterGame::onDownBtn() { onUpBtn(); }

// The action button fires while held; it does nothing while continuous fire is on.
bool BrickShooterGame::actionStartsOrIsIgnored() {
    // This test has a side effect: in the first state it starts the game and reports the event as
    // used up.
    if (getState() == GAME_READY) {
        startGame(true);
        return true;
    }
    return getIsAutoShooting();
}

void BrickShooterGame::onActionPressed() {
    if (actionStartsOrIsIgnored()) return;
    if (getState() == GAME_PLAYING) startFiring();
}

void BrickShooterGame::onActionReleased() {
    // With continuous fire on, the release returns here, because both kinds of firing share one
    // tag and the stop below would end it.
    if (actionStartsOrIsIgnored()) return;
    // Letting go during a pause cancels the remembered hold, so the resume stays silent.
    heldFireAtPause_ = false;
    stopAllActionsByTag(kFireTag);
}

// Up and Down switch continuous fire when let go.
GameScene::PadPress BrickShooterGame::padPress(ConsoleButton button) const {
    const bool fireSwitch = button == ConsoleButton::Up || button == ConsoleButton::Down;
    return fireSwitch ? PadPress::OnRelease : PadPress::Held;
}

std::vector<Bullet*> BrickShooterGame::getBullets() const {
    std::vector<Bullet*> out;
    out.reserve(bullets_.size());
    for (const auto& b : bullets_) out.push_back(b.get());
    return out;
}

// ---------------------------------------------------------------------------------------------
// What the bullets report

void BrickShooterGame::removeBullet(Bullet* bullet) {
    auto it = std::find_if(bullets_.begin(), bullets_.end(), [bullet](const auto& b) { return b.get() == bullet; });
    // A bullet that is no longer in the list is ignored, so a repeated report does no harm.
    if (it == bullets_.end()) return;
    // Taking ownership first keeps the bullet alive through the erase and the clean-up. It is
    // destroyed on return, so callers must not use the pointer afterwards.
    std::unique_ptr<Bullet> spent = std::move(*it);
    bullets_.erase(it);
    spent->pause();
    if (auto sprite = spent->getSprite()) sprite->removeFromParent();
}

void BrickShooterGame::onBulletReachEdge(Bullet* bullet) { removeBullet(bullet); }

void BrickShooterGame::onBulletReachGrid(int x, int y, BULLET_TYPE, Bullet* bullet) {
    // With no brick in the cell nothing is scored and the bullet keeps flying.
    if (!isInsideBoard(x, y) || !gridMatrix_[x][y]) return;
    spareBrick(x, y);
    // A brick is worth the level plus one: 1 point at level 0, 4 at level 3.
    setScore(getScore() + getLevel() + 1);
    showScore();
    if (getScore() > getHScore()) {
        setHScore(getScore());
        showHScore();
    }
    removeBullet(bullet);
}

// ---------------------------------------------------------------------------------------------
// Pause and resume: the wall, the firing and the bullets stop together, so nothing scores
// under the pause icon; the gun may still move.

void BrickShooterGame::stopGameTimer() {
    unscheduleAllCallbacks();
    // Has to look for the action before the next line stops it. The flag is set here but never
    // cleared, so a second stop, which finds no action, keeps what the first one recorded.
    if (!getIsAutoShooting() && getActionByTag(kFireTag)) heldFireAtPause_ = true;
    stopAllActionsByTag(kFireTag);
    for (auto& bullet : bullets_) bullet->pause();
}

void BrickShooterGame::restartGameTimer() {
    scheduleWallStep();
    for (auto& bullet : bullets_) {
        bullet->startMove();
        if (auto sprite = bullet->getSprite()) sprite->setVisible(true);
    }
    // One firing sequence serves both cases, and the remembered hold is then used up, so it counts
    // for a single resume.
    if (getIsAutoShooting() || heldFireAtPause_) startFiring();
    heldFireAtPause_ = false;
}

void BrickShooterGame::onPauseBtn() {
    CONSOLE_LOG("enter pause game...");
    playSound("small_button.mp3");
    GameScene::onPauseBtn();
}

// ---------------------------------------------------------------------------------------------
// Game over and reset

GameOverSteps BrickShooterGame::gameOverSteps() const { return {.sharesBest = true, .pausesTwice = true}; }

void BrickShooterGame::stopMovingObjects() {
    // The bullets halt but stay in the list with their pictures; discardPieces removes them when a
    // game starts.
    for (auto& bullet : bullets_) bullet->pause();
}

// onBulletReachGrid raises the best whenever the score passes it, so the final score needs no
// comparison here.
void BrickShooterGame::keepBestScore() { services::saves().saveSharedHighScore(getHScore()); }

// The score is not saved: the new scene writes its own record (score 0). The sound switch is,
// since the new scene takes its flag from it.
void BrickShooterGame::saveForReset() { services::saves().saveIsSound(getIsSound()); }

}  // namespace brick
