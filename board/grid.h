// One lit cell of the board: a column and row, the step of its last move, and the picture that
// shows it ("black_square.png", anchored at its bottom-left corner so that it covers the cell).
#pragma once
#include "board/direction.h"
#include "board/game_map.h"
#include "board/moving_cell.h"

namespace brick {

class Grid;

// Scenes that place a cell's picture on its cell as soon as the cell is drawn.
class CellPlacer {
public:
    virtual ~CellPlacer() = default;
    virtual void updateGridPos(Grid* grid) = 0;
};

class Grid : public MovingCell {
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


};

}  // namespace brick
