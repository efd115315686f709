/*
 * Keeps the paddle's cells as owned grids and moves them as one piece. init fills the list from
 * left to right, and callers rely on that order when they take index 1 as the serving cell. The
 * two column getters give the range the ball is tested against.
 */
#include "games/breaker/breaker_brick_gun.h"

#include <algorithm>

#include "games/shell/game_services.h"

namespace brick {

std::unique_ptr<BreakerBrickGun> BreakerBrickGun::init() {
    auto paddle = std::make_unique<BreakerBrickGun>();
    std::vector<std::unique_ptr<Grid>> cells;
    for (auto [x, y] : PADDLE_CELLS) cells.push_back(std::make_unique<Grid>(x, y));
    paddle->setGridList(std::move(cells));
    return paddle;
}

BreakerBrickGun::~BreakerBrickGun() = default;

void BreakerBrickGun::draw(vx::Node* parent) {
    for (auto& cell : cells_) cell->draw(parent);
}

bool BreakerBrickGun::move(DIRECTION dir, const GameMap& map) {
    CONSOLE_LOG("***** Enter: %s", "bool BreakerBrickGun::move(DIRECTION, GameMap&)");
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i]->move(dir, map)) continue;
        // The cells before the refused one have already stepped and go back; if the fourth is
        // refused, j runs over 0, 1 and 2.
        for (size_t j = 0; j < i; ++j) cells_[j]->revertPos();
        return false;
    }
    return true;
}

int BreakerBrickGun::leftColumn() const {
    // With no cells this stays kBoardCols and rightColumn stays -1, a range that holds no column.
    int x = kBoardCols;
    for (const auto& cell : cells_) x = std::min(x, cell->getX());
    return x;
}

int BreakerBrickGun::rightColumn() const {
    int x = -1;
    for (const auto& cell : cells_) x = std::max(x, cell->getX());
    return x;
}

std::vector<Grid*> BreakerBrickGun::getGridList() const {
    std::vector<Grid*> out;
    out.reserve(cells_.size());
    for (const auto& cell : cells_) out.push_back(cell.get());
    return out;
}

}  // namespace brick
