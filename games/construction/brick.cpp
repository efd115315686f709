/*
 * Keeps a piece as a list of owned cells plus a type, a rotation state and a running offset from
 * the board's top left corner. A move steps the cells one by one and changes the offset only when
 * all of them succeed. A turn ignores where the cells are and rebuilds them from the shape table
 * plus that offset, so the two must stay in step. Landing empties the piece by handing its cells
 * over.
 */
#include "games/construction/brick.h"

#include <utility>

namespace brick {

namespace {

using P = vx::Vec2;

const BrickPoints kSquare{P(0, 0), P(1, 0), P(0, 1), P(1, 1)};
const BrickPoints kBarFlat{P(0, 1), P(1, 1), P(2, 1), P(3, 1)};
const BrickPoints kBarUpright{P(1, 0), P(1, 1), P(1, 2), P(1, 3)};
const BrickPoints kZFlat{P(0, 0), P(1, 0), P(1, 1), P(2, 1)};
const BrickPoints kZUpright{P(1, 0), P(1, 1), P(0, 1), P(0, 2)};
const BrickPoints kSFlat{P(0, 2), P(1, 2), P(1, 1), P(2, 1)};
const BrickPoints kSUpright{P(1, 0), P(1, 1), P(2, 1), P(2, 2)};
// Covers the same four cells as kSquare, listed around the edge instead of row by row.
const BrickPoints kSquareRing{P(0, 0), P(1, 0), P(1, 1), P(0, 1)};
// The four corners of the 4 x 4 box and its inner 2 x 2 block. A quarter turn maps this onto
// itself, so one list serves the four states.
const BrickPoints kBomb{P(0, 0), P(3, 0), P(3, 3), P(0, 3), P(1, 1), P(2, 1), P(2, 2), P(1, 2)};

}  // namespace

// Square and bomb look the same in each state; bar, Z and S alternate between two shapes, so
// states 0 and 2 match, as do 1 and 3.
const std::array<std::array<BrickPoints, kBrickTypes>, kBrickStates> BRICK_SHAPES{{
    {{kSquare, kBarFlat, kZFlat, kSFlat,
      {P(0, 0), P(0, 1), P(1, 1), P(2, 1)},
      {P(1, 0), P(0, 1), P(1, 1), P(2, 1)},
      kSquareRing,
      {P(0, 2), P(0, 1), P(1, 1), P(2, 1)},
      kBomb}},
    {{kSquare, kBarUpright, kZUpright, kSUpright,
      {P(1, 0), P(1, 1), P(1, 2), P(2, 0)},
      {P(1, 0), P(1, 1), P(1, 2), P(2, 1)},
      kSquareRing,
      {P(1, 0), P(1, 1), P(1, 2), P(0, 0)},
      kBomb}},
    {{kSquare, kBarFlat, kZFlat, kSFlat,
      {P(0, 1), P(1, 1), P(2, 1), P(2, 2)},
      {P(0, 1), P(1, 1), P(2, 1), P(1, 2)},
      kSquareRing,
      {P(0, 1), P(1, 1), P(2, 1), P(2, 0)},
      kBomb}},
    {{kSquare, kBarUpright, kZUpright, kSUpright,
      {P(1, 0), P(1, 1), P(1, 2), P(0, 2)},
      {P(1, 0), P(1, 1), P(1, 2), P(0, 1)},
      kSquareRing,
      {P(1, 0), P(1, 1), P(1, 2), P(2, 2)},
      kBomb}},
}};

std::unique_ptr<Brick> Brick::initWithTypeAndState(int type, int state) {
    // Neither index is checked: state must be 0 to 3 and type 0 to 8.
    return initWithPointList(BRICK_SHAPES[state][type], type, state);
}

std::unique_ptr<Brick> Brick::initWithPointList(const BrickPoints& points, int type, int state) {
    auto piece = std::make_unique<Brick>();
    piece->pointList_ = points;
    // The offsets serve directly as board cells, so a new piece stands in the top left corner with
    // both deltas 0.
    for (const auto& p : points)
        piece->addGrid(std::make_unique<Grid>(static_cast<int>(p.x), static_cast<int>(p.y)));
    piece->type_ = type;
    piece->state_ = state;
    return piece;
}

Brick::~Brick() = default;

void Brick::addGrid(std::unique_ptr<Grid> grid) { gridList_.push_back(std::move(grid)); }

std::vector<Grid*> Brick::getGridList() const {
    std::vector<Grid*> out;
    out.reserve(gridList_.size());
    for (const auto& g : gridList_) out.push_back(g.get());
    return out;
}

bool Brick::move(DIRECTION dir, const GameMap& map) {
    for (size_t i = 0; i < gridList_.size(); ++i) {
        if (!gridList_[i]->move(dir, map)) {
            // The refused cell has restored itself; undo only the cells before it.
            for (size_t j = 0; j < i; ++j) gridList_[j]->revertPos();
            return false;
        }
    }
    if (!gridList_.empty()) {
        // The cells have made the same step, so the first one's stands for the piece.
        deltaX_ += gridList_[0]->getVX();
        deltaY_ += gridList_[0]->getVY();
    }
    return true;
}

void Brick::rotate(const GameMap& map) {
    // State 3 wraps to 0; 1 becomes 2.
    int newState = state_ > 2 ? 0 : state_ + 1;

    struct Cell {
        int x, y;
    };
    std::vector<Cell> oldCells;
    oldCells.reserve(gridList_.size());
    for (const auto& g : gridList_) oldCells.push_back({g->getX(), g->getY()});
    const int oldState = state_, oldDeltaX = deltaX_, oldDeltaY = deltaY_;
    BrickPoints oldPoints = pointList_;

    state_ = newState;
    pointList_ = BRICK_SHAPES[state_][type_];
    placeCellsOnPoints();

    // Pull back towards the box's home corner, a column then (if still needed) a row per pass.
    // With both offsets at 0 every shape lies inside the board, so this ends.
    while (!checkInside()) {
        // An upright bar in column 9 has deltaX_ 8, so lying flat it covers columns 8 to 11. The
        // first pass brings it to 7 to 10 and, as it is still outside, also lifts it a row if
        // deltaY_ is above 0. The second pass ends at 6 to 9.
        if (deltaX_ > 0) {
            shiftCells(-1, 0);
            --deltaX_;
        } else if (deltaX_ < 0) {
            shiftCells(1, 0);
            ++deltaX_;
        }
        if (checkInside()) break;
        if (deltaY_ > 0) {
            shiftCells(0, -1);
            --deltaY_;
        } else if (deltaY_ < 0) {
            shiftCells(0, 1);
            ++deltaY_;
        }
    }

    for (const auto& g : gridList_) {
        // 0 marks an occupied cell. The test has to follow the pull-back, since cells outside the
        // board would index past the map.
        if (map[g->getX()][g->getY()] == 0) {
            for (size_t i = 0; i < gridList_.size(); ++i) {
                gridList_[i]->setX(oldCells[i].x);
                gridList_[i]->setY(oldCells[i].y);
            }
            state_ = oldState;
            pointList_ = std::move(oldPoints);
            deltaX_ = oldDeltaX;
            deltaY_ = oldDeltaY;
            return;
        }
    }
}

bool Brick::checkInside() const {
    for (const auto& g : gridList_)
        if (!g->checkInside()) return false;
    return true;
}

void Brick::draw(vx::Node* parent) {
    for (const auto& g : gridList_) g->draw(parent);
}

void Brick::stopFalling() {
    for (const auto& g : gridList_) {
        if (auto sprite = g->getSprite()) {
            sprite->stopAllActions();
            sprite->unscheduleAllCallbacks();
        }
    }
}

// The exchange leaves a list that is certainly empty, so hasGrids is false from here on.
std::vector<std::unique_ptr<Grid>> Brick::releaseGrids() { return std::exchange(gridList_, {}); }

void Brick::placeCellsOnPoints() {
    for (size_t i = 0; i < gridList_.size() && i < pointList_.size(); ++i) {
        gridList_[i]->setX(static_cast<int>(pointList_[i].x) + deltaX_);
        gridList_[i]->setY(static_cast<int>(pointList_[i].y) + deltaY_);
    }
}

void Brick::shiftCells(int dx, int dy) {
    for (const auto& g : gridList_) {
        g->setX(g->getX() + dx);
        g->setY(g->getY() + dy);
    }
}

}  // namespace brick
