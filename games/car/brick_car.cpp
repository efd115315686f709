/*
 * Builds the race's pieces from fixed point tables and shifts their cells in step. The player's
 * car moves through the map and can be refused, while the enemy cars and the rail just count their
 * rows down the board and start over at the end.
 */
#include "games/car/brick_car.h"

namespace brick {

namespace {
constexpr int kLastRow = 19;
}  // namespace

CarPiece::~CarPiece() = default;

std::vector<Grid*> CarPiece::getGridList() const {
    std::vector<Grid*> out;
    out.reserve(gridList_.size());
    for (const auto& cell : gridList_) out.push_back(cell.get());
    return out;
}

void CarPiece::draw(vx::Node* parent) {
    for (const auto& cell : gridList_) cell->draw(parent);
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<BrickCar> BrickCar::init() {
    auto car = std::make_unique<BrickCar>();
    car->addCells(CAR_POINTS);
    return car;
}

bool BrickCar::move(DIRECTION dir, const GameMap& map) {
    for (size_t i = 0; i < gridList_.size(); ++i) {
        if (gridList_[i]->move(dir, map)) continue;
        // The refused cell has put itself back; undo the ones before it.
        for (size_t j = 0; j < i; ++j) gridList_[j]->revertPos();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

EnemyCar::EnemyCar(const std::array<CellPoint, 7>& start) : start_(start) { addCells(start_); }

bool EnemyCar::run() {
    bool allBelow = true;
    for (const auto& cell : gridList_) {
        // Rows keep growing below the board, so the car holds its shape while it leaves. From the
        // start points the nose, at -1, passes row 19 on the 21st call and the tail, at -4, on the
        // 24th, which resets the car and returns true.
        const int row = cell->getY() + 1;
        if (row > kLastRow) {
            if (auto sprite = cell->getSprite()) sprite->setVisible(false);
        } else {
            allBelow = false;
        }
        cell->setY(row);
    }
    if (allBelow) reset();
    return allBelow;
}

void EnemyCar::reset() {
    // Bounded by both lists, since setGridList() can put in a different number of cells.
    for (size_t i = 0; i < gridList_.size() && i < start_.size(); ++i) {
        gridList_[i]->setX(start_[i].x);
        gridList_[i]->setY(start_[i].y);
    }
}

void EnemyCar::setCarHide(bool hide) {
    setIsHide(hide);
    for (const auto& cell : gridList_)
        if (auto sprite = cell->getSprite()) sprite->setVisible(!hide);
}

std::unique_ptr<BrickEnemy> BrickEnemy::init() { return std::make_unique<BrickEnemy>(); }

std::unique_ptr<BrickEnemyRight> BrickEnemyRight::init() { return std::make_unique<BrickEnemyRight>(); }

// ---------------------------------------------------------------------------------------------

std::unique_ptr<BrickRail> BrickRail::init() {
    auto rail = std::make_unique<BrickRail>();
    rail->addCells(RAIL_POINTS);
    return rail;
}

void BrickRail::run() {
    for (const auto& cell : gridList_) {
        const int row = cell->getY() + 1;
        // The dashes repeat every 4 rows and the board's 20 rows hold exactly five repeats, so the
        // wrap from 19 to 0 leaves no seam.
        cell->setY(row > kLastRow ? 0 : row);
    }
}

}  // namespace brick
