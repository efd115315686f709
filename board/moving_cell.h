// What every lone lit cell that moves on the board has: its picture, its column and row, and
// its step per move. The falling piece's cells, the bullets and the breaker's ball build on it.
#pragma once
#include <utility>

#include "engine/sprite.h"

namespace brick {

class MovingCell {
public:
    MovingCell(int x, int y, int vx, int vy) : x_(x), y_(y), vx_(vx), vy_(vy) {}

    vx::SpritePtr getSprite() const { return sprite_; }
    void setSprite(vx::SpritePtr s) { sprite_ = std::move(s); }
    int getX() const { return x_; }
    void setX(int x) { x_ = x; }
    int getY() const { return y_; }
    void setY(int y) { y_ = y; }
    int getVX() const { return vx_; }
    void setVX(int v) { vx_ = v; }
    int getVY() const { return vy_; }
    void setVY(int v) { vy_ = v; }

protected:
    ~MovingCell() = default;

    vx::SpritePtr sprite_;
    int x_, y_;
    int vx_, vy_;
};

}  // namespace brick
