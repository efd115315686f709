#include "board/grid.h"

namespace brick {

Grid::Grid(int x, int y) : MovingCell(x, y, 0, 0) {
    sprite_ = vx::Sprite::create("black_square.png");
    sprite_->setAnchorPoint({0, 0});
}

Grid::~Grid() = default;

bool Grid::move(DIRECTION dir, const GameMap& map) {
    Step s = stepOf(dir);
    int oldX = x_, oldY = y_;
    vx_ = s.dx;
    vy_ = s.dy;
    x_ += s.dx;
    y_ += s.dy;
    // The bounds test must come first: it keeps a column of -1 from indexing the map.
    bool refused = !isInsideBoard(x_, y_) || map[x_][y_] == 0;
    if (refused) {
        x_ = oldX;
        y_ = oldY;
        vx_ = vy_ = 0;
        return false;
    }
    return true;
}

void Grid::revertPos() {
    x_ -= vx_;
    y_ -= vy_;
}

bool Grid::checkInside() const { return isInsideBoard(x_, y_); }

void Grid::draw(vx::Node* parent) {
    if (!parent) return;
    if (auto* placer = dynamic_cast<CellPlacer*>(parent)) placer->updateGridPos(this);
    parent->addChild(sprite_, 100);
}

}  // namespace brick
