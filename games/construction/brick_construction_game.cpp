/*
 * Drives a falling piece until it lands, hands its cells to the board, clears full rows and brings
 * in the next piece. The fall is a chain of single waits, each one started by the accepted step
 * before it, so at most one may be pending. The board is kept twice, both indexed by column and
 * then row: gameMap_ holds 0 for an occupied cell and 1 for a free one, and gridMatrix_ owns the
 * settled cells. Both have to change together. After a landing, control goes to a row clear, to
 * the game over or straight to a new piece; a row clear ends in collapse, which makes the next
 * piece itself.
 */
#include "games/construction/brick_construction_game.h"

#include <algorithm>

#include "board/cuti.h"
#include "engine/action.h"
#include "engine/sprite.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

float fallInterval(int level) { return FALL_INTERVALS[std::clamp(level, 0, 9)]; }

}  // namespace

BrickConstructionGame::BrickConstructionGame() = default;
BrickConstructionGame::~BrickConstructionGame() = default;

void BrickConstructionGame::styleFrame(FrameStyle& style) const {
    style.speedCaption = "Next";
    style.speedValue = "0%";
    style.speedPairHidden = true;
}

void BrickConstructionGame::initGame() {
    currentBrick_.reset();
    gridMatrix_.clear();
    gridMatrix_.resize(kBoardCols);
    for (auto& column : gridMatrix_) column.resize(kBoardRows);
}

void BrickConstructionGame::addInfo() {
    GameScene::addInfo();
    // The first piece is drawn here, before the game starts, because generateBrick uses the choice
    // made earlier and only then draws the following one.
    chooseNextBrick();
    if (auto* label = getScoreLabel()) label->setString("0");
    setScore(0);
}

void BrickConstructionGame::onGameStart() {
    currentBrick_.reset();
    generateBrick();
}

// ---------------------------------------------------------------------------------------------
// Pieces

void BrickConstructionGame::generateBrick() {
    // Gives back the control that a row clear took away. The piece starts at the left and takes up
    // to three steps right; a refused step leaves it that much nearer the edge.
    setIsMoveAble(true);
    currentBrick_ = Brick::initWithTypeAndState(nextType_, nextState_);
    for (int i = 0; i < 3; ++i) currentBrick_->move(RIGHT, gameMap_);
    currentBrick_->draw(this);
    // A piece made while paused (a row clear that ends after S/P) waits for the resume, which
    // starts its fall; falling now would give it two fall steps after the resume.
    if (getState() == GAME_PLAYING) startBrickFall();
    chooseNextBrick();
    addFutureBrick();
}

void BrickConstructionGame::chooseNextBrick() {
    const double typeDraw = services::randUnit();
    const double stateDraw = services::randUnit();
    // For draws from 0 up to but not including 1 this gives types 1 to 7, so types 0 and 8 are not
    // chosen here; a draw of 0.5 gives 1 + 3 = 4. The state comes out as 0 to 3.
    nextType_ = 1 + static_cast<int>(7 * typeDraw);
    nextState_ = static_cast<int>(4 * stateDraw);
}

void BrickConstructionGame::addFutureBrick() {
    removeAllChildrenWithTag(kPreviewCellTag);
    const MapData* preview = getPreviewMapData();
    if (!preview) return;
    const BrickPoints& points = BRICK_SHAPES[nextState_][nextType_];
    // The minimums start above and the maximums at the bottom of the range of offsets in a 4 x 4
    // box, so the first points replace them as needed.
    int minX = 100, minY = 100, maxX = 0, maxY = 0;
    for (const auto& p : points) {
        if (p.x < minX) minX = static_cast<int>(p.x);
        if (p.y < minY) minY = static_cast<int>(p.y);
        if (p.x > maxX) maxX = static_cast<int>(p.x);
        if (p.y > maxY) maxY = static_cast<int>(p.y);
    }
    // Whole-number halves. A shape in columns 0 to 2 and rows 0 to 1 gives ox = 1 - 2 = -1 and oy
    // = 0 - 1 = -1, so it is drawn in columns 1 to 3 and rows 1 to 2. A shape that does not touch
    // column 0 is drawn at its own offsets.
    const int ox = (minX + maxX) / 2 - 2;
    const int oy = (minY + maxY) / 2 - 1;
    for (const auto& p : points) {
        int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        if (minX == 0) {
            x -= ox;
            y -= oy;
        }
        auto cell = vx::Sprite::create("black_square.png");
        cell->setAnchorPoint({0, 0});
        cell->setPosition(preview->getPositionFromGrid(x, y));
        cell->setTag(kPreviewCellTag);
        addChild(cell, 100);
    }
}

// ---------------------------------------------------------------------------------------------
// Falling and landing

void BrickConstructionGame::startBrickFall() {
    // One step only, not a repeating timer. The level is read for each step, so a new level
    // changes the pace from the next wait on.
    auto step = vx::Sequence::create(vx::DelayTime::create(fallInterval(getLevel())),
                                     vx::CallFunc::create([this] { fallStep(); }));
    step->setTag(kFallStepTag);
    runAction(step);
}

void BrickConstructionGame::fallStep() {
    // A step started during a row clear (a resume) finds the piece already landed.
    if (!currentBrick_ || !currentBrick_->hasGrids()) return;
    // True means the piece has landed and a new one may already be in currentBrick_ with its own
    // fall started, so nothing more may be done here. Otherwise the cells below are free, the step
    // down is accepted, and it starts the next wait.
    if (checkCollide()) return;
    moveBrick(currentBrick_.get(), DOWN, true);
}

void BrickConstructionGame::moveBrick(Brick* piece, DIRECTION dir, bool restartFall) {
    if (piece && piece->move(dir, gameMap_)) updateBrickPos(piece, restartFall);
}

void BrickConstructionGame::updateBrickPos(Brick* piece, bool restartFall) {
    if (!piece) return;
    for (Grid* cell : piece->getGridList()) updateGridPos(cell);
    if (restartFall) startBrickFall();
}

// Not a plain test: when the piece lands, this also attaches it and runs all that follows.
bool BrickConstructionGame::checkCollide() {
    if (!currentBrick_) return false;
    const auto cells = currentBrick_->getGridList();
    // Row 19 is the bottom. This test must come first, because the next one reads the row below
    // each cell and would go past the end of the column.
    bool lands = std::any_of(cells.begin(), cells.end(), [](const Grid* g) { return g->getY() > 18; });
    if (!lands)
        lands = std::any_of(cells.begin(), cells.end(),
                            [this](const Grid* g) { return gameMap_[g->getX()][g->getY() + 1] == 0; });
    // A piece drawn over settled cells (its spawn area was blocked) lands where it stands
    // rather than falling on through the stack.
    if (!lands)
        lands = std::any_of(cells.begin(), cells.end(),
                            [this](const Grid* g) { return gameMap_[g->getX()][g->getY()] == 0; });
    if (lands) attachBrick();
    return lands;
}

void BrickConstructionGame::attachBrick() {
    // The piece object stays in currentBrick_ without cells until the next one replaces it, which
    // is why fallStep asks hasGrids.
    for (auto& cell : currentBrick_->releaseGrids()) {
        const int x = cell->getX(), y = cell->getY();
        gameMap_[x][y] = 0;
        // A piece drawn over a blocked spawn area covers settled cells; the cover wins.
        if (gridMatrix_[x][y]) removeSettledGrid(x, y);
        gridMatrix_[x][y] = std::move(cell);
    }
    // The order matters: a landing that fills a row starts the clear and skips the game-over test,
    // and collapse brings the next piece. Making one here as well would give two.
    if (checkLineFinish()) return;
    if (checkGameOver()) return;
    generateBrick();
}

// Replaces any cell already there and updates the map and the matrix together; positions outside
// the board are ignored.
void BrickConstructionGame::addSettledGrid(int x, int y) {
    if (!isInsideBoard(x, y)) return;
    if (gridMatrix_[x][y]) removeSettledGrid(x, y);
    auto cell = std::make_unique<Grid>(x, y);
    cell->draw(this);
    gameMap_[x][y] = 0;
    gridMatrix_[x][y] = std::move(cell);
}

// ---------------------------------------------------------------------------------------------
// Rows

bool BrickConstructionGame::checkLineFinish() {
    std::vector<int> rows;
    // Lists the full rows from the bottom up, for example 19 and then 17. A true result means a
    // clear is running and will carry on by itself.
    for (int y = kBoardRows - 1; y >= 0; --y)
        if (isRowComplete(gameMap_, y)) rows.push_back(y);
    if (!rows.empty()) onRowFinish(rows);
    return !rows.empty();
}

void BrickConstructionGame::onRowFinish(const std::vector<int>& rows) {
    // Moves and turns stay locked until generateBrick unlocks them.
    setIsMoveAble(false);
    stopMoveRepeat();
    playSound("score_sound.mp3");
    const int n = static_cast<int>(rows.size());
    setScore(getScore() + rowPoints(n));
    showScore();
    if (getScore() > getHScore()) {
        setHScore(getScore());
        showHScore();
    }
    for (size_t i = 0; i < rows.size(); ++i)
        for (int x = 0; x < kBoardCols; ++x)
            if (gridMatrix_[x][rows[i]]) blinkOutCell(x, rows[i], i + 1 == rows.size() && x == kBoardCols - 1, rows);
}

// The sequence finds its cell by board position when it runs; it never holds the cell itself.
void BrickConstructionGame::blinkOutCell(int x, int y, bool endsClear, const std::vector<int>& rows) {
    // The map is freed as soon as the blinking starts, while the cell itself stays in the matrix
    // until remove runs.
    auto off = [this, x, y] {
        setCellVisible(x, y, false);
        gameMap_[x][y] = 1;
    };
    auto on = [this, x, y] { setCellVisible(x, y, true); };
    // rows is captured by value because the caller's list is gone by the time this runs.
    auto remove = [this, x, y, endsClear, rows] {
        removeSettledGrid(x, y);
        if (!endsClear) return;
        // Stopping the actions drops this very sequence: keep what collapse needs first.
        std::vector<int> cleared = rows;
        stopAllActions();
        unscheduleAllCallbacks();
        collapse(std::move(cleared));
    };
    runAction(vx::Sequence::create(vx::CallFunc::create(off), vx::DelayTime::create(kRowBlinkStep),
                                   vx::CallFunc::create(on), vx::DelayTime::create(kRowBlinkStep),
                                   vx::CallFunc::create(off), vx::CallFunc::create(remove)));
}

void BrickConstructionGame::setCellVisible(int x, int y, bool visible) {
    if (Grid* cell = gridMatrix_[x][y].get())
        if (auto sprite = cell->getSprite()) sprite->setVisible(visible);
}

// Leaves gameMap_ alone, so the callers set it to suit: free in a row clear, occupied when another
// cell takes the place. The picture has to leave the scene before the cell is deleted.
void BrickConstructionGame::removeSettledGrid(int x, int y) {
    auto& cell = gridMatrix_[x][y];
    if (!cell) return;
    if (auto sprite = cell->getSprite()) {
        sprite->stopAllActions();
        sprite->unscheduleAllCallbacks();
        sprite->removeFromParent();
    }
    cell.reset();
}

void BrickConstructionGame::collapse(std::vector<int> rows) {
    // The rows are taken from the top down so that the remaining numbers stay valid. With 17 and
    // 19, removing 17 shifts only rows 0 to 16, and row 19 is still where it was; starting with 19
    // would move the other row to 18.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) {
        // Runs upwards from the cleared row, so each row is copied down before it is overwritten
        // itself. The moved cell has to learn its new row before its picture is placed.
        for (int j = r; j >= 1; --j) {
            for (int x = 0; x < kBoardCols; ++x) {
                gameMap_[x][j] = gameMap_[x][j - 1];
                gridMatrix_[x][j] = std::move(gridMatrix_[x][j - 1]);
                if (Grid* cell = gridMatrix_[x][j].get()) {
                    cell->setY(j);
                    updateGridPos(cell);
                }
            }
        }
        for (int x = 0; x < kBoardCols; ++x) {
            // Nothing lies above row 0 to move in, so it is emptied explicitly.
            gameMap_[x][0] = 1;
            gridMatrix_[x][0].reset();
        }
    }
    // If another row is full, a new clear begins and its own collapse makes the piece, so exactly
    // one is made.
    if (!checkLineFinish()) generateBrick();
}

bool BrickConstructionGame::checkGameOver() {
    for (int x = 0; x < kBoardCols; ++x) {
        // One occupied cell in the top row is enough to end the game.
        if (gameMap_[x][0] == 0) {
            onGameOver();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Timers of the shell

void BrickConstructionGame::stopGameTimer() { stopActionByTag(kFallStepTag); }

// A pause stops only the tagged fall step, so a row clear runs on through it. A step started here
// during a clear is dropped when the clear ends, or finds no cells to move.
void BrickConstructionGame::restartGameTimer() { startBrickFall(); }

// Does not restart the fall: the pending step is still waiting, and a second one would make the
// piece fall twice as often.
void BrickConstructionGame::moveHeld(DIRECTION dir) { moveBrick(currentBrick_.get(), dir, false); }

float BrickConstructionGame::moveRepeatInterval(DIRECTION dir) const { return dir == DOWN ? 0.04f : 0.08f; }

void BrickConstructionGame::stopMovingObjects() {
    if (currentBrick_) currentBrick_->stopFalling();
}

// ---------------------------------------------------------------------------------------------
// Buttons

void BrickConstructionGame::pressDirection(DIRECTION dir) {
    playSound("move.mp3");
    if (getState() == GAME_READY) startGame(true);
    else if (getState() == GAME_PLAYING && getIsMoveAble()) registerMoveWithDir(dir);
}

void BrickConstructionGame::onLeftBtn() { pressDirection(LEFT); }
void BrickConstructionGame::onRightBtn() { pressDirection(RIGHT); }
void BrickConstructionGame::onDownBtn() { pressDirection(DOWN); }

void BrickConstructionGame::onUpBtn() {
    playSound("move.mp3");
    if (getState() == GAME_READY) startGame(true);
    else onLevelBtn();
}

void BrickConstructionGame::onShootBtn() {
    playSound("shoot.mp3");
    if (getState() == GAME_READY) {
        startGame(true);
    } else if (getState() == GAME_PLAYING && getIsMoveAble() && currentBrick_) {
        currentBrick_->rotate(gameMap_);
        // rotate does not tell whether it was refused, so the pictures are placed either way,
        // again without adding a fall step.
        updateBrickPos(currentBrick_.get(), false);
    }
}

void BrickConstructionGame::onLevelBtn() {
    // Level 9 wraps to 0; the fall step already waiting keeps its old interval.
    setLevel(getLevel() > 8 ? 0 : getLevel() + 1);
    services::saves().saveCurrentLevel(getLevel());
    showLevel();
}

}  // namespace brick
