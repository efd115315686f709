/*
 * Builds a gun of four cells, steps it sideways across the board and creates its bullets. No shape
 * is stored: getShape derives it from the cells' columns, and move uses it to decide when to fold
 * or unfold a wing. Cells are found by index without a check, so the list must hold all four in
 * GunCell order before getShape, move or shoot is called.
 */
#include "games/shooter/brick_gun.h"

#include "games/shell/game_services.h"

namespace brick {

std::unique_ptr<BrickGun> BrickGun::init() {
    std::vector<std::unique_ptr<Grid>> cells;
    cells.push_back(std::make_unique<Grid>(0, 19));
    cells.push_back(std::make_unique<Grid>(1, 19));
    cells.push_back(std::make_unique<Grid>(2, 19));
    cells.push_back(std::make_unique<Grid>(1, 18));
    auto gun = std::make_unique<BrickGun>();
    gun->setGridList(std::move(cells));
    return gun;
}

// The cells' pictures belong to the scene and go with it.
BrickGun::~BrickGun() = default;

std::vector<Grid*> BrickGun::getGridList() const {
    std::vector<Grid*> out;
    out.reserve(cells_.size());
    for (const auto& c : cells_) out.push_back(c.get());
    return out;
}

void BrickGun::draw(vx::Node* parent) {
    for (auto& c : cells_) c->draw(parent);
}

GUN_SHAPE BrickGun::getShape() const {
    const int centre = cell(GUN_CENTRE).getX();
    if (cell(GUN_LEFT_WING).getX() == centre) return GUN_LEFT_FOLDED;
    if (cell(GUN_RIGHT_WING).getX() == centre) return GUN_RIGHT_FOLDED;
    return GUN_SPREAD;
}

void BrickGun::moveEachCell(DIRECTION dir, const GameMap& map) {
    for (auto& c : cells_) c->move(dir, map);
}

bool BrickGun::move(DIRECTION dir, const GameMap& map) {
    // Read before the loop, which shifts the very columns the shape is derived from.
    const GUN_SHAPE shape = getShape();
    bool moved = true;
    for (size_t i = 0; i < cells_.size(); ++i) {
        if (cells_[i]->move(dir, map)) continue;
        // The cells before i have stepped and cell i has not, so just those go back.
        for (size_t j = 0; j < i; ++j) cells_[j]->revertPos();
        moved = false;
        // A spread gun against a wall folds the wing on that side under the centre.
        if (shape == GUN_SPREAD && dir == LEFT) {
            // From columns 0, 1, 2 the wing first goes to 1; the common step then leaves wings on
            // 0 and 1, with centre and muzzle on 0.
            cell(GUN_LEFT_WING).move(RIGHT, map);
            moveEachCell(LEFT, map);
            return true;
        }
        if (shape == GUN_SPREAD && dir == RIGHT) {
            cell(GUN_RIGHT_WING).move(LEFT, map);
            moveEachCell(RIGHT, map);
            return true;
        }
        break;
    }
    // Stepping right from 0, 0, 1 gives 1, 1, 2, and the wing's extra step left restores 0, 1, 2.
    if (shape == GUN_LEFT_FOLDED) cell(GUN_LEFT_WING).move(LEFT, map);
    else if (shape == GUN_RIGHT_FOLDED) cell(GUN_RIGHT_WING).move(RIGHT, map);
    return moved;
}

std::unique_ptr<Bullet> BrickGun::shoot() {
    const Grid& muzzle = cell(GUN_MUZZLE);
    CONSOLE_LOG("generate new bullet...");
    // Rows count downwards, so a y step of -1 flies up.
    auto bullet = std::make_unique<Bullet>(muzzle.getX(), muzzle.getY(), 0, -1, mapData_);
    bullet->setBulletMoveDelay(kGunBulletDelay);
    bullet->startMove();
    return bullet;
}

}  // namespace brick
