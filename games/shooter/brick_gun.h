// The shooter's gun: four lit cells in a T on the bottom rows, muzzle on top. Pushed against a
// side wall it folds its outer wing under the centre so that the muzzle reaches the outermost
// column; moving away unfolds it. It fires bullets straight up from the muzzle.
#pragma once
#include <memory>
#include <vector>

#include "board/direction.h"
#include "board/game_map.h"
#include "board/grid.h"
#include "board/map_data.h"
#include "engine/node.h"
#include "board/bullet.h"

namespace brick {

// Cells of the gun, in list order.
enum GunCell { GUN_LEFT_WING = 0, GUN_CENTRE = 1, GUN_RIGHT_WING = 2, GUN_MUZZLE = 3 };

// The gun's shape, read from the columns of its wings and centre.
enum GUN_SHAPE { GUN_SPREAD = 0, GUN_LEFT_FOLDED = 1, GUN_RIGHT_FOLDED = 2 };

inline constexpr float kGunBulletDelay = 0.015f;

class BrickGun {
public:
    // A new gun at its creation shape: (0, 19), (1, 19), (2, 19), muzzle (1, 18). Not drawn; the
    // map is set by the caller.
    static std::unique_ptr<BrickGun> init();

    BrickGun() = default;
    virtual ~BrickGun();
    BrickGun(const BrickGun&) = delete;
    BrickGun& operator=(const BrickGun&) = delete;

    // Puts every cell on parent (placed by the parent scene, z-order 100).
    void draw(vx::Node* parent);
    // One step left or right, folding against a wall and unfolding on the way back. True when
    // the gun moved as a whole or folded. The pictures are not moved.
    bool move(DIRECTION dir, const GameMap& map);
    // A new bullet in the muzzle's cell stepping up every 0.015 s, already started. The caller
    // adopts it (delegate, picture on the scene).
    std::unique_ptr<Bullet> shoot();

    GUN_SHAPE getShape() const;

    virtual std::vector<Grid*> getGridList() const;
    void setGridList(std::vector<std::unique_ptr<Grid>> cells) { cells_ = std::move(cells); }
    MapData* getMapData() const { return mapData_; }
    void setMapData(MapData* map) { mapData_ = map; }

private:
    Grid& cell(GunCell i) const { return *cells_[i]; }
    // Each cell one step on its own; a refused cell stays where it is.
    void moveEachCell(DIRECTION dir, const GameMap& map);

    std::vector<std::unique_ptr<Grid>> cells_;
    MapData* mapData_ = nullptr;  // not owned
};

}  // namespace brick
