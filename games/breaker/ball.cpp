/*
 * Steps one lit cell across the board with a repeating action on its own sprite. Each tick runs
 * move, which advances the cell, turns it back at an edge, then reports the edge, places the
 * square and reports the arrival, in that order. The action captures the ball, so it must be
 * cancelled before the ball goes away.
 */
#include "games/breaker/ball.h"

#include "board/game_map.h"
#include "engine/action.h"

namespace brick {

Ball::Ball(int x, int y, int vx, int vy, MapData* map) : MovingCell(x, y, vx, vy), map_(map) {
    sprite_ = vx::Sprite::create("black_square.png");
    sprite_->setAnchorPoint({0, 0});
    place();
    startMove();
}

Ball::~Ball() {
    if (sprite_) sprite_->stopAllActionsByTag(kBallStepTag);
}

void Ball::place() {
    if (map_ && sprite_) sprite_->setPosition(map_->getPositionFromGrid(x_, y_));
}

void Ball::startMove() {
    place();
    if (!sprite_) return;
    sprite_->stopAllActionsByTag(kBallStepTag);  // never two timers on one ball
    auto step = vx::Sequence::create(vx::DelayTime::create(moveDelay_), vx::CallFunc::create([this] { move(false); }));
    auto repeat = vx::RepeatForever::create(step);
    repeat->setTag(kBallStepTag);
    sprite_->runAction(repeat);
}

bool Ball::move(bool silent) {
    const int x0 = x_, y0 = y_;
    const int oldVx = vx_, oldVy = vy_;
    x_ = x0 + vx_;
    y_ = y0 + vy_;
    bool edge = false;
    if (x_ < 0 || x_ >= kBoardCols) {
        // Turn back into the column next to the wall instead of entering it.
        vx_ = -oldVx;
        // From column 0 with step -1, x_ becomes -1; the step turns to 1 and the ball lands in
        // column 1.
        x_ = x0 - oldVx;
        if (y_ < 0) {
            vy_ = -oldVy;
            y_ = y0 - oldVy;
        }
        edge = true;
    } else if (y_ < 0) {
        vy_ = -oldVy;
        y_ = y0 - oldVy;
        edge = true;
    } else if (y_ >= kBoardRows) {
        edge = true;  // left the board at the bottom; the owner decides
    }
    if (edge)
        if (BallDelegate* d = delegate_) d->onBallReachEdge(this);
    place();
    if (!silent)
        if (BallDelegate* d = delegate_) d->onBallReachGrid(x_, y_, this);
    return true;
}

void Ball::slide(bool left) {
    const int keptVx = vx_, keptVy = vy_;
    vy_ = 0;
    vx_ = left ? -1 : 1;
    // With a vertical step of 0 the row stays. In column 0 a slide to the left turns at the wall
    // and ends in column 1.
    move(true);
    vx_ = keptVx;
    vy_ = keptVy;
}

void Ball::updatePositionAndVel(int x, int y, int vx, int vy) {
    x_ = x;
    y_ = y;
    vx_ = vx;
    vy_ = vy;
    place();
}

void Ball::revertVel() {
    vx_ = -vx_;
    vy_ = -vy_;
}

void Ball::pause() {
    if (sprite_) sprite_->stopAllActions();
}

}  // namespace brick
