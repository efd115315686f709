// The breaker's paddle: four lit cells side by side in the bottom row that move left and right
// together, all four or none.
#pragma once
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "board/direction.h"
#include "board/game_map.h"
#include "board/grid.h"
#include "board/map_data.h"

namespace brick {

// The paddle's cells when it is made, left to right; the ball is served above the second one.
inline constexpr std::array<std::pair<int, int>, 4> PADDLE_CELLS{{{3, 19}, {4, 19}, {5, 19}, {6, 19}}};

class BreakerBrickGun {
public:
    // A new paddle on PADDLE_CELLS.
    static std::unique_ptr<BreakerBrickGun> init();
    virtual ~BreakerBrickGun();

    // Puts every cell's square on parent (placed first when parent is a CellPlacer).
    void draw(vx::Node* parent);
    // One step of all four cells, or none when any of them is refused.
    bool move(DIRECTION dir, const GameMap& map);
    // Columns of the leftmost and rightmost cells.
    int leftColumn() const;
    int rightColumn() const;

    virtual std::vector<Grid*> getGridList() const;
    void setGridList(std::vector<std::unique_ptr<Grid>> cells) { cells_ = std::move(cells); }
    MapData* getMapData() const { return mapData_; }
    void setMapData(MapData* m) { mapData_ = m; }

private:
    std::vector<std::unique_ptr<Grid>> cells_;
    MapData* mapData_ = nullptr;  // not owned
};

}  // namespace brick
