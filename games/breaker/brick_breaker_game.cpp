/*
 * Runs the rules of the ball game on top of the shared game scene. The ball's own timer drives
 * play: each arrival comes back through onBallReachGrid, which picks the brick test, the paddle
 * bounce or the loss by row. Bricks live twice, in the tile layer for the picture and in bricks_
 * for the rules, and onGridGetHit changes both. Clearing the last brick leads through the quick
 * intro to a new scene at the next level. servePending_ keeps every restart path except the serve
 * itself from moving a lost ball.
 */
#include "games/breaker/brick_breaker_game.h"

#include <algorithm>
#include <utility>

#include "board/cuti.h"
#include "engine/action.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

// -1 or +1, a coin flip.
int randomSide() { return static_cast<int>(2 * services::randUnit()) == 0 ? -1 : 1; }

// The clamp keeps the index inside the table: speed 4 gives 0.1612 seconds, and anything above 9
// gives 0.05.
float stepDelay(int speed) { return BALL_STEP_DELAY[static_cast<size_t>(std::clamp(speed, 0, 9))]; }

BreakerBrickMatrix emptyBrickMatrix() { return BreakerBrickMatrix(kBoardCols, std::vector<int>(kBoardRows, 0)); }

}  // namespace

vx::ScenePtr BrickBreakerGame::createSceneWithLevelAndSpeed(int level, int speed) {
    return GameScene::createSceneWithLevel<BrickBreakerGame>(level, [speed](BrickBreakerGame& game) {
        game.setSpeed(speed);
    });
}

BrickBreakerGame::BrickBreakerGame() = default;
BrickBreakerGame::~BrickBreakerGame() = default;

// ---------------------------------------------------------------------------------------------
// Set-up

void BrickBreakerGame::styleFrame(FrameStyle& style) const {
    style.speedCaption = "Speed";
    style.speedValue = "0";
}

void BrickBreakerGame::loadSound() { loadSoundOnWorker(); }

void BrickBreakerGame::initGame() {
    speed_ = 0;
    // The matrix has its full size from the beginning, so hasBrick can index it before a level map
    // is loaded.
    bricks_ = emptyBrickMatrix();
}

void BrickBreakerGame::onSceneCreated(bool) { startGame(true); }

// ---------------------------------------------------------------------------------------------
// The record and the panel

void BrickBreakerGame::syncGameDataWithSpeed(int score, int hScore, int level, int speed) {
    setSpeed(speed);
    showSpeed();
    GameScene::syncGameData(score, hScore, level);
}

void BrickBreakerGame::synScore(double score) {
    setScore(score);
    showScore();
}

void BrickBreakerGame::synHighScore(double hScore) {
    setHScore(hScore);
    showHScore();
}

void BrickBreakerGame::showSpeed() {
    if (auto* label = getSpeedLabel()) label->setString(cuti::doubleToString(getSpeed()));
}

// ---------------------------------------------------------------------------------------------
// Start: the lives, the paddle, the level's bricks and the ball

void BrickBreakerGame::onGameStart() {
    drawLives();
    removePieces();
    servePending_ = false;  // the start stopped any pending serve
    paddle_ = BreakerBrickGun::init();
    paddle_->setMapData(getBoardMapData());
    paddle_->draw(this);
    // The paddle has to exist before addBall, which places the ball over the paddle's second cell
    // and does nothing without a paddle.
    addLevelMap(getLevel());
    addBall();
}

// A start after an earlier one begins with a clean board.
void BrickBreakerGame::removePieces() {
    // Destroying the ball only cancels its timer, so its square has to be taken off the scene
    // here.
    if (ball_ && ball_->getSprite()) ball_->getSprite()->removeFromParent();
    ball_.reset();
    if (paddle_)
        for (Grid* cell : paddle_->getGridList())
            if (auto sprite = cell->getSprite()) sprite->removeFromParent();
    paddle_.reset();
}

void BrickBreakerGame::addLevelMap(int level) {
    if (levelMap_) levelMap_->removeFromParent();
    levelMap_ = vx::TMXTiledMap::create("level_" + std::to_string(level) + "_map.tmx");
    // The layer belongs to the map just replaced, so the pointer is renewed at once; without a map
    // it becomes null and brick tests are skipped.
    levelLayer_ = levelMap_ ? levelMap_->getLayer("numLayer") : nullptr;
    // Emptied before the early returns, so a level whose map or layer fails to load has no bricks
    // left over from the one before.
    bricks_ = emptyBrickMatrix();
    if (!levelMap_) return;
    if (levelLayer_ && getBoardLayer()) {
        // Over the board's layer, so that each brick covers its cell.
        levelLayer_->setAnchorPoint({0, 0.5f});
        levelLayer_->setPosition(getBoardLayer()->getPosition());
    }
    addChild(levelMap_, 1);
    if (!levelLayer_) return;
    for (int x = 0; x < kBoardCols; ++x)
        for (int y = 0; y < kBoardRows; ++y) bricks_[x][y] = levelLayer_->getTileAt(x, y) ? 1 : 0;
}

void BrickBreakerGame::addBall() {
    if (!paddle_) return;
    if (ball_ && ball_->getSprite()) ball_->getSprite()->removeFromParent();
    const Grid* second = paddle_->getGridList()[1];
    // On a new paddle the second cell is (4, 19), so the ball starts at (4, 18), the paddle
    // contact row, and steps up to the left or right.
    ball_ = std::make_unique<Ball>(second->getX(), second->getY() - 1, randomSide(), -1, getBoardMapData());
    ball_->setDelegate(this);
    addChild(ball_->getSprite(), 100);
    // The constructor has already started a timer with the 0.75 second default; this replaces it
    // with the chosen speed's delay, or leaves the ball still when the game is not playing.
    updateBallVel(getSpeed());
}

// While paused the ball keeps still and takes the new interval at the resume; a lost ball waits
// for its serve, which starts it.
void BrickBreakerGame::updateBallVel(int speed) {
    if (!ball_) return;
    ball_->pause();
    // The running action keeps the delay it was built with, so a new delay counts only once
    // startMove builds another. It is stored even when the ball stays still, ready for the resume
    // or the serve.
    ball_->setMoveDelay(stepDelay(speed));
    if (getState() == GAME_PLAYING && !servePending_) ball_->startMove();
}

// ---------------------------------------------------------------------------------------------
// What the ball reports

void BrickBreakerGame::onBallReachEdge(Ball*) { playSound("move.mp3"); }

void BrickBreakerGame::onBallReachGrid(int x, int y, Ball* ball) {
    if (ball != ball_.get()) return;
    // Rows above 18 are tested for bricks, row 18 for the paddle, and anything lower is a lost
    // ball.
    if (y < kBreakerBallRow) {
        checkBallCollide(x, y);
    } else if (y == kBreakerBallRow) {
        if (isBallHitPaddle()) {
            CONSOLE_LOG("hit paddle...");
            // Only the vertical step turns: a ball coming down with (1, 1) leaves with (1, -1).
            ball_->setVY(-ball_->getVY());
        }
    } else {
        onBallLost();
    }
}

bool BrickBreakerGame::isBallHitPaddle() const {
    if (!ball_ || !paddle_ || ball_->getY() != kBreakerBallRow) return false;
    return ball_->getX() >= paddle_->leftColumn() && ball_->getX() <= paddle_->rightColumn();
}

// The bounds test comes first because neighbours of a border cell can lie outside the matrix.
bool BrickBreakerGame::hasBrick(int x, int y) const { return isInsideBoard(x, y) && bricks_[x][y] == 1; }

void BrickBreakerGame::checkBallCollide(int x, int y) {
    if (!levelLayer_ || !ball_ || !isInsideBoard(x, y)) return;
    if (hasBrick(x, y)) {
        CONSOLE_LOG("single hit case, x = %d, y = %d, map: %d", x, y, bricks_[x][y]);
        onGridGetHit(x, y);
        // Both steps turn, so the ball goes back along the diagonal it came by, starting from the
        // cell of the brick it destroyed.
        ball_->revertVel();
        playSound("small_explosion.mp3");
        scoreHit(1);
        return;
    }
    // An empty cell between two bricks that touch at a corner: the first pair that holds wins,
    // and its left-hand brick goes first.
    struct Cell {
        int x, y;
    };
    const Cell left{x - 1, y}, right{x + 1, y}, above{x, y - 1}, below{x, y + 1};
    const std::array<std::pair<Cell, Cell>, 4> pairs{{{left, above}, {left, below}, {above, right}, {below, right}}};
    // With the ball at (5, 5) and bricks at (4, 5) and (5, 4), the first pair holds and both
    // bricks go. A single neighbouring brick is not hit.
    for (const auto& [first, second] : pairs) {
        if (!hasBrick(first.x, first.y) || !hasBrick(second.x, second.y)) continue;
        onGridGetHit(first.x, first.y);
        onGridGetHit(second.x, second.y);
        ball_->revertVel();
        CONSOLE_LOG("double hit case");
        playSound("small_explosion.mp3");
        scoreHit(2);
        return;
    }
}

void BrickBreakerGame::scoreHit(int bricks) {
    // Two bricks at level 3 give 2 * (10 + 3) = 26 points.
    synScore(getScore() + bricks * breakerBrickPoints(getLevel()));
    if (getScore() > getHScore()) synHighScore(getScore());
}

int BrickBreakerGame::bricksLeft() const {
    int n = 0;
    for (const auto& column : bricks_) n += static_cast<int>(std::count(column.begin(), column.end(), 1));
    return n;
}

void BrickBreakerGame::onGridGetHit(int x, int y) {
    if (!isInsideBoard(x, y)) return;
    // Remembered before the cell is cleared, so that a call for an already empty cell on a cleared
    // board does not start the intro again. When a pair is the last two bricks, only the second
    // call finds the count at 0.
    const bool wasBrick = bricks_[x][y] == 1;
    if (levelLayer_) levelLayer_->setTileVisible(x, y, false);
    bricks_[x][y] = 0;
    // The ball and the paddle keep going while the board is wiped.
    if (wasBrick && bricksLeft() == 0) quickIntro(false);
}

void BrickBreakerGame::onQuickIntroFinished(bool) {
    UserDataController& store = services::saves();
    const int completed = store.getLevelCount();
    store.setLevelCount(completed + 1);
    // Tests the count from before this level was added, so the advertisement comes at stored
    // counts 0, 3, 6 and so on.
    if (completed % kBreakerLevelsPerAdvert == 0) showAdvertisement();
    onLevelBtn();
}

// ---------------------------------------------------------------------------------------------
// A lost ball

void BrickBreakerGame::onBallLost() {
    CONSOLE_LOG("game over");
    ball_->pause();
    playSound("explosion.mp3");
    // Until the serve runs, a speed change or a resume must not start the ball again below the
    // paddle; updateBallVel and restartGameTimer both check this flag.
    servePending_ = true;
    auto serve = vx::Sequence::create(vx::DelayTime::create(kBreakerServeDelay),
                                      vx::CallFunc::create([this] { serveAfterLoss(); }));
    serve->setTag(kBreakerServeTag);
    runAction(serve);
}

void BrickBreakerGame::serveAfterLoss() {
    servePending_ = false;
    // The ball just lost is still counted here: with 2 lives one is taken and the ball is served
    // again, with 1 the game ends.
    if (lives_ <= 1) {
        onGameOver();
        return;
    }
    --lives_;
    drawLives();
    serveBall();
}

void BrickBreakerGame::serveBall() {
    if (!ball_ || !paddle_) return;
    const Grid* second = paddle_->getGridList()[1];
    // The same ball is used again, over wherever the paddle's second cell is now, and it keeps the
    // delay last set for it.
    ball_->updatePositionAndVel(second->getX(), second->getY() - 1, randomSide(), -1);
    // While paused the ball waits for the resume.
    if (getState() == GAME_PLAYING) ball_->startMove();
}

// ---------------------------------------------------------------------------------------------
// Pause, game over, new scenes, leaving

void BrickBreakerGame::stopGameTimer() {
    unscheduleAllCallbacks();
    // The ball steps by an action on its own sprite, not by a callback scheduled on the scene, so
    // it is stopped separately.
    if (ball_) ball_->pause();
}

void BrickBreakerGame::restartGameTimer() {
    // A lost ball is left alone, since serveAfterLoss starts it.
    if (ball_ && !servePending_) ball_->startMove();
}

void BrickBreakerGame::stopMovingObjects() {
    if (ball_) ball_->pause();
}

void BrickBreakerGame::clearBoardModel() {
    gameMap_ = makeFreeGameMap();
    lives_ = kStartLives;
    saveGame();
}

GameOverSteps BrickBreakerGame::gameOverSteps() const { return {.pausesTwice = true}; }

// The shared high score is never lowered here; the record keeps the best for the next scene.
void BrickBreakerGame::keepBestScore() {
    UserDataController& store = services::saves();
    if (getHScore() > store.getSharedHighScore()) store.saveSharedHighScore(getHScore());
}

void BrickBreakerGame::reloadGame() { replaceWithFreshScene(); }

void BrickBreakerGame::onLevelBtn() {
    CONSOLE_LOG("enter level game...");
    // Set before the reload, because the new scene is created from getLevel() and getSpeed().
    // Level 9 goes to 0.
    setLevel(getLevel() > 8 ? 0 : getLevel() + 1);
    saveGame();
    showLevel();
    reloadGame();
}

// ---------------------------------------------------------------------------------------------
// Buttons

// Up and Down choose the level and the speed: they click and act when let go.
GameScene::PadPress BrickBreakerGame::padPress(ConsoleButton button) const {
    const bool choice = button == ConsoleButton::Up || button == ConsoleButton::Down;
    return choice ? PadPress::OnReleaseWithClick : PadPress::Held;
}

void BrickBreakerGame::pressPaddle(DIRECTION dir) {
    playSound("move.mp3");
    // The press that starts a game does not also move the paddle.
    if (getState() == GAME_READY) startGame(true);
    else registerMoveWithDir(dir);
}

void BrickBreakerGame::onLeftBtn() { pressPaddle(LEFT); }
void BrickBreakerGame::onRightBtn() { pressPaddle(RIGHT); }
void BrickBreakerGame::onUpBtn() { onLevelBtn(); }

void BrickBreakerGame::onDownBtn() {
    setSpeed(getSpeed() > 8 ? 0 : getSpeed() + 1);
    showSpeed();
    // Applies at once, and also ends the fast ball if the action button is still held.
    updateBallVel(getSpeed());
}

void BrickBreakerGame::onActionPressed() {
    // speed_ is not changed, so the label and the chosen speed stay as they were and the release
    // can return to them.
    if (getState() == GAME_READY) startGame(true);
    else if (getState() == GAME_PLAYING) updateBallVel(kBreakerFastSpeed);
}

// Let go while paused, the fast ball is over too: the resume takes the speed on the label.
void BrickBreakerGame::onActionReleased() {
    if (getState() == GAME_READY) startGame(true);
    else updateBallVel(getSpeed());
}

void BrickBreakerGame::moveHeld(DIRECTION dir) { moveBrick(paddle_.get(), dir); }

void BrickBreakerGame::moveBrick(BreakerBrickGun* paddle, DIRECTION dir) {
    if (!paddle) return;
    // Tested before the paddle moves, while the ball is still over its old columns. The slide is
    // silent because a reported arrival in row 18 would turn the vertical step a second time.
    if (isBallHitPaddle()) ball_->slide(dir == LEFT);
    // The squares are placed again only when all the cells moved.
    if (paddle->move(dir, gameMap_))
        for (Grid* cell : paddle->getGridList()) updateGridPos(cell);
}

}  // namespace brick
