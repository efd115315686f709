// The breaker's ball: one lit cell that steps diagonally on a repeating timer, turns back by
// itself at the side and top edges, and reports every step and every edge to its owner. The
// owner decides about bricks, the paddle and lost balls.
#pragma once
#include "board/map_data.h"
#include "board/moving_cell.h"

namespace brick {

class Ball;

// Implemented by the ball's owner.
class BallDelegate {
public:
    virtual ~BallDelegate() = default;
    // The ball has just turned at an edge (or left the board at the bottom).
    virtual void onBallReachEdge(Ball* ball) = 0;
    // The ball has just arrived in cell (x, y).
    virtual void onBallReachGrid(int x, int y, Ball* ball) = 0;
};

// Tag of the stepping timer on the ball's square.
inline constexpr int kBallStepTag = 353567;
inline constexpr float kBallFirstMoveDelay = 0.75f;

class Ball : public MovingCell {
public:
    // A ball at (x, y) stepping (vx, vy), placed through map (not owned); it starts stepping.
    Ball(int x, int y, int vx, int vy, MapData* map);
    // Cancels the stepping timer (it calls into this ball); leaves the square where it is.
    virtual ~Ball();
    Ball(const Ball&) = delete;
    Ball& operator=(const Ball&) = delete;

    // Places the square and steps every getMoveDelay() seconds (the value now), the first step
    // one full delay from now.
    void startMove();
    // One step. Silent: edges are still reported, arrivals are not. Always true.
    bool move(bool silent);
    // One silent step sideways; the step per move is kept whatever the step did to it.
    void slide(bool left);
    // Moves the ball and sets its step; the timer is left alone.
    void updatePositionAndVel(int x, int y, int vx, int vy);
    void revertVel();
    // Stops the stepping.
    void pause();

    float getMoveDelay() const { return moveDelay_; }
    void setMoveDelay(float d) { moveDelay_ = d; }
    MapData* getMap() const { return map_; }
    void setMap(MapData* m) { map_ = m; }
    BallDelegate* getDelegate() const { return delegate_; }
    void setDelegate(BallDelegate* d) { delegate_ = d; }

private:
    void place();

    float moveDelay_ = kBallFirstMoveDelay;
    MapData* map_;
    BallDelegate* delegate_ = nullptr;
};

}  // namespace brick
