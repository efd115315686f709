/*
 * Keeps a tank as a list of cells, front cell first, with a parallel list of squares that draw
 * them. A move, turn or re-placement builds candidate cells, tests them against the board and the
 * other tanks, and only then takes them over and shifts the squares. Timers run as tagged actions
 * on the front square: the player's protection and hit blink, and the computer tank's pending
 * action. That action asks the delegate, which calls performAI, which arms the next one.
 */
#include "games/tank/tank.h"

#include <algorithm>

#include "board/game_map.h"
#include "engine/action.h"
#include "games/shell/game_services.h"

namespace brick {

namespace {

vx::Vec2 stepVec(DIRECTION d) {
    const Step s = stepOf(d);
    return {static_cast<float>(s.dx), static_cast<float>(s.dy)};
}

// The mask keeps the index within the four table rows.
const std::array<vx::Vec2, 5>& shapeOf(DIRECTION d) { return TANK_SHAPE[static_cast<int>(d) & 3]; }

vx::Vec2 rearOffset(DIRECTION d) { return TANK_REAR_CELL[static_cast<int>(d) & 3]; }

// Indexes beyond the table use its nearest end: 12 becomes 9, the fastest pace.
int actionIndex(int index) { return std::clamp(index, 0, static_cast<int>(AI_ACTION_DELAY.size()) - 1); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tank

Tank::Tank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
           const std::vector<Tank*>& tanks)
    : xTop_(x), yTop_(y), deltaX_(deltaX), deltaY_(deltaY), dir_(dir), mapLayer_(layer) {
    const vx::Vec2 front{static_cast<float>(x), static_cast<float>(y)};
    pointList_.push_back(front);
    appendSquare(front);
    for (vx::Vec2 offset : shapeOf(dir)) pointList_.push_back(front + offset);
    // No self-skip here: a tank is recognised by equal cells, so one built exactly on top of
    // another would take that other for itself and pass.
    isAvailable_ = isInside(pointList_) && isNotOverLap(pointList_, tanks, false) && isTankMoveable(tanks);
    // A rejected tank has only its front square; the other five are made once the place is
    // accepted.
    if (!isAvailable_) return;
    for (size_t i = 1; i < pointList_.size(); ++i) appendSquare(pointList_[i]);
}

Tank::~Tank() {
    CONSOLE_LOG("enter tank destructor...");
    for (auto& square : gridList_) {
        square->stopAllActions();
        square->unscheduleAllCallbacks();
    }
}

bool Tank::isInside(const TankCells& points) {
    return std::all_of(points.begin(), points.end(), [](vx::Vec2 p) {
        return p.x >= 0 && p.x <= kBoardCols - 1 && p.y >= 0 && p.y <= kBoardRows - 1;
    });
}

// Cells hold whole numbers, so comparing the floats exactly is reliable. Unavailable tanks block
// nothing, although they keep their cells.
bool Tank::isNotOverLap(const TankCells& points, const std::vector<Tank*>& tanks, bool skipSelf) const {
    for (const Tank* other : tanks) {
        if (!other || !other->getIsAvailable()) continue;
        const TankCells& cells = other->cells();
        if (skipSelf && cells == pointList_) continue;
        for (vx::Vec2 p : points)
            if (std::find(cells.begin(), cells.end(), p) != cells.end()) return false;
    }
    return true;
}

// A computer tank facing up with its front in row 0 is refused, as its next step would leave the
// board. The call back into moveWithDirection ends there, because a test-only advance does not ask
// this question again.
bool Tank::isTankMoveable(const std::vector<Tank*>& tanks) {
    if (pointList_.size() == kPlayerTankCells) return true;
    return moveWithDirection(dir_, tanks, true);
}

bool Tank::moveWithDirection(DIRECTION d, const std::vector<Tank*>& tanks, bool testOnly) {
    if (d != dir_) {
        // The body centre lies one step behind the front, and the new front one step from it
        // towards d. Facing up at (1, 17) the centre is (1, 18), so a turn to the right puts the
        // front at (2, 18). A turn therefore uses up the whole move.
        const vx::Vec2 front = pointList_.front() - stepVec(dir_) + stepVec(d);
        return resetWithDirAndPos(d, static_cast<int>(front.x), static_cast<int>(front.y), tanks, testOnly);
    }
    TankCells candidate = pointList_;
    for (vx::Vec2& p : candidate) p = p + stepVec(d);
    if (!isInside(candidate)) return false;
    const bool ok = isNotOverLap(candidate, tanks, true);
    if (ok && !testOnly) {
        TankCells before = std::move(pointList_);
        pointList_ = std::move(candidate);
        // The look-ahead reads the tank's own cells, so they must be replaced first and restored
        // on refusal. The squares have not moved yet and need no undoing.
        if (!isTankMoveable(tanks)) {
            pointList_ = std::move(before);
            return false;
        }
        placeSquares();
    }
    return ok;
}

bool Tank::resetWithDirAndPos(DIRECTION d, int x, int y, const std::vector<Tank*>& tanks, bool testOnly) {
    const vx::Vec2 front{static_cast<float>(x), static_cast<float>(y)};
    TankCells candidate{front};
    for (vx::Vec2 offset : shapeOf(d)) candidate.push_back(front + offset);
    // The shape gives six cells; a player's tank, holding seven, gets its rear cell back. Without
    // it the tank would no longer count as the player's.
    if (candidate.size() < pointList_.size()) candidate.push_back(front + rearOffset(d));
    if (!isInside(candidate) || !isNotOverLap(candidate, tanks, true)) return false;
    if (testOnly) return true;
    TankCells before = std::move(pointList_);
    const DIRECTION dirBefore = dir_;
    pointList_ = std::move(candidate);
    // Set before the look-ahead, which tests a step in the direction the tank faces.
    dir_ = d;
    if (!isTankMoveable(tanks)) {
        pointList_ = std::move(before);
        dir_ = dirBefore;
        return false;
    }
    placeSquares();
    return true;
}

// The bullet starts in the front cell and travels one step in the facing direction. Ownership
// passes to the delegate, so the bullet is not touched after the call.
void Tank::shoot() {
    TankDelegate* owner = delegate_;
    if (!owner || pointList_.empty()) return;
    const Step s = stepOf(dir_);
    const vx::Vec2 front = pointList_.front();
    auto bullet = std::make_unique<Bullet>(static_cast<int>(front.x), static_cast<int>(front.y), s.dx, s.dy, mapData_);
    bullet->startMove();
    const bool fromPlayer = isPlayer();
    bullet->setType(fromPlayer ? PLAYER_BULLET : AI_BULLET);
    owner->onTankShoot(std::move(bullet), fromPlayer);
}

bool Tank::checkHit(int x, int y) const {
    const vx::Vec2 cell{static_cast<float>(x), static_cast<float>(y)};
    return std::find(pointList_.begin(), pointList_.end(), cell) != pointList_.end();
}

void Tank::addToLayer(vx::Node* layer) {
    if (!layer) return;
    for (auto& square : gridList_) layer->addChild(square, 100);
}

// The squares stay attached to their parent and the cells stay listed, so setVisible(true) can
// bring the tank back; whether it still blocks others depends on isAvailable_.
void Tank::removeFromScene() {
    for (auto& square : gridList_) {
        square->stopAllActions();
        square->unscheduleAllCallbacks();
        square->setVisible(false);
    }
}

void Tank::setVisible(bool visible) {
    for (auto& square : gridList_) square->setVisible(visible);
}

void Tank::appendSquare(vx::Vec2 cell) {
    auto square = vx::Sprite::create("black_square.png");
    placeSquare(*square, cell);
    gridList_.push_back(std::move(square));
}

void Tank::placeSquares() {
    // The lists can differ in length: a rejected tank has six cells but one square.
    const size_t n = std::min(gridList_.size(), pointList_.size());
    for (size_t i = 0; i < n; ++i) placeSquare(*gridList_[i], pointList_[i]);
}

// Copies the anchor and position of the tile at the cell; where there is no tile the layer
// computes the position, and without a layer the square sits at the offset alone.
void Tank::placeSquare(vx::Sprite& square, vx::Vec2 cell) const {
    const int cx = static_cast<int>(cell.x), cy = static_cast<int>(cell.y);
    vx::Sprite* tile = mapLayer_ ? mapLayer_->getTileAt(cx, cy) : nullptr;
    square.setAnchorPoint(tile ? tile->getAnchorPoint() : vx::Vec2{0, 0});
    const vx::Vec2 p = tile ? tile->getPosition() : (mapLayer_ ? mapLayer_->getPositionAt(cx, cy) : vx::Vec2{});
    square.setPosition(p.x + deltaX_, p.y + deltaY_);
}

// ---------------------------------------------------------------------------------------------
// PlayerTank

PlayerTank::PlayerTank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
                       const std::vector<Tank*>& tanks)
    : Tank(x, y, dir, layer, deltaX, deltaY, tanks) {}

// Must run before the tank first moves, because the rear cell is worked out from the construction
// coordinates: (1, 17) facing up gives (1, 19). The size check keeps a second call from adding
// another cell.
void PlayerTank::addToLayer(vx::Node* layer) {
    const vx::Vec2 rear =
        vx::Vec2{static_cast<float>(xTop_), static_cast<float>(yTop_)} + rearOffset(dir_);
    if (pointList_.size() < kPlayerTankCells) {
        pointList_.push_back(rear);
        appendSquare(rear);
    }
    Tank::addToLayer(layer);
    resetHitState();
}

void PlayerTank::resetHitState() {
    isHitAble_ = false;
    vx::Sprite* front = frontSquare();
    if (!front) return;
    // One protection at a time: an earlier one must not end this one early.
    front->stopAllActionsByTag(kProtectionTag);
    auto protection = vx::Sequence::create(vx::DelayTime::create(kProtectionSeconds),
                                           vx::CallFunc::create([this] { isHitAble_ = true; }));
    protection->setTag(kProtectionTag);
    front->runAction(protection);
}

bool PlayerTank::onGetHit() {
    const bool counted = isHitAble_;
    if (!counted) return false;
    --life_;
    effectCount_ = 0;
    if (vx::Sprite* front = frontSquare()) {
        front->stopAllActionsByTag(HIT_BLINK_TAG);
        auto cycle = vx::Sequence::create(vx::DelayTime::create(kHitBlinkStep),
                                          vx::CallFunc::create([this] { setVisible(false); }),
                                          vx::DelayTime::create(kHitBlinkStep),
                                          vx::CallFunc::create([this] { blinkStep(); }));
        auto blink = vx::RepeatForever::create(cycle);
        blink->setTag(HIT_BLINK_TAG);
        front->runAction(blink);
    }
    // Protection starts with the counted hit, so several bullets arriving together cost one life.
    resetHitState();
    return true;
}

// Ends each blink by showing the tank, so it is visible when the blinking stops. The counter rises
// from 0 to 4 in four calls and the fifth stops the action: five blinks of 0.16 s, 0.8 s in all.
void PlayerTank::blinkStep() {
    setVisible(true);
    if (effectCount_ > 3) {
        if (vx::Sprite* front = frontSquare()) front->stopAllActionsByTag(HIT_BLINK_TAG);
    } else {
        ++effectCount_;
    }
}

// ---------------------------------------------------------------------------------------------
// AITank

AITank::AITank(int x, int y, DIRECTION dir, vx::TileLayer* layer, float deltaX, float deltaY,
               const std::vector<Tank*>& tanks)
    : Tank(x, y, dir, layer, deltaX, deltaY, tanks) {}

// The factor runs from 0.85 at r = 0 through 1 at 0.5 to just under 1.15, so index 0 waits between
// 1.19 and 1.61 s.
float AITank::actionDelay(int index, double r) {
    return static_cast<float>(AI_ACTION_DELAY[actionIndex(index)] * (1 + 0.15 * (2 * r - 1)));
}

void AITank::startAI(int index) {
    const float delay = actionDelay(index, services::randUnit());
    vx::Sprite* front = frontSquare();
    if (!front) return;
    // Dropping the earlier action first keeps a tank from running two action chains side by side.
    front->stopAllActionsByTag(kAIActionTag);
    // The owner may delete this tank while it answers; nothing here runs after the call.
    auto request = vx::CallFunc::create([this] {
        if (TankDelegate* owner = delegate_) owner->onAIActionRequest(this);
    });
    auto action = vx::Sequence::create(vx::DelayTime::create(delay), request);
    action->setTag(kAIActionTag);
    front->runAction(action);
}

// Half of the draws shoot. Of the others, 30 % keep the facing and the rest pick one of four
// directions, where the current one means an advance and another a turn. A boxed-in tank leaves
// the loop by shooting in the end. Both exits arm the next action; without that the tank would
// stand idle for good.
void AITank::performAI(int index, const std::vector<Tank*>& tanks) {
    for (;;) {
        if (static_cast<int>(2 * services::randUnit()) == 0) {
            shoot();
            startAI(index);
            return;
        }
        DIRECTION wanted = dir_;
        if (services::randUnit() > 0.3) wanted = static_cast<DIRECTION>(static_cast<int>(4 * services::randUnit()));
        if (moveWithDirection(wanted, tanks, false)) {
            startAI(index);
            return;
        }
    }
}

// The time left is not kept; startAI resumes the tank with a whole new delay.
void AITank::pause() {
    for (auto& square : gridList_) {
        square->stopAllActions();
        square->unscheduleAllCallbacks();
    }
}

}  // namespace brick
