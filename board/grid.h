// One lit cell of the board: a column and row, the step of its last move, and the picture that
// shows it ("black_square.png", anchored at its bottom-left corner so that it covers the cell).
#pragma once
#include "board/direction.h"
#include "board/game_map.h"
#include "engine/sprite.h"

namespace brick {

class Grid;

// Scenes that place a cell's picture on its cell as soon as the cell is drawn.
class CellPlacer {
public:
    virtual ~CellPlacer() = default;
    virtual void updateGridPos(Grid* grid) = 0;
};

class Grid {
public:
    Grid(int x, int y);
    virtual ~Grid();

    // One step with bounds and occupancy test; a refused step leaves the cell and clears vx, vy.
    bool move(DIRECTION dir, const GameMap& map);
    // Undoes the last step (x -= vx, y -= vy).
    void revertPos();
    bool checkInside() const;
    // Adds the picture to parent at z-order 100 (placing it first when parent is a CellPlacer).
    void draw(vx::Node* parent);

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

private:
    vx::SpritePtr sprite_;
    int x_, y_;
    int vx_ = 0, vy_ = 0;
};

}  // namespace brick
