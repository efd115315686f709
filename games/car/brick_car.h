// The pieces of the car race: the player's car, the enemy cars of the two lanes and the roadside
// rail. Each is an ordered list of cells; the race (BrickCarGame) moves them and places their
// pictures, the pieces apply no rules of their own.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "board/direction.h"
#include "board/game_map.h"
#include "board/grid.h"
#include "engine/node.h"

namespace brick {

struct CellPoint {
    int x;
    int y;
};

// The shapes as (column, row), in the order of the piece's cells.
// The player's car as created: nose on top, wheels at the bottom.
inline constexpr std::array<CellPoint, 7> CAR_POINTS{{{0, 3}, {2, 3}, {1, 2}, {0, 1}, {1, 1}, {2, 1}, {1, 0}}};
// The enemy cars' start points: the car upside down, all four rows above the board.
inline constexpr std::array<CellPoint, 7> ENEMY_POINTS{{{2, -4}, {4, -4}, {3, -3}, {2, -2}, {3, -2}, {4, -2}, {3, -1}}};
inline constexpr std::array<CellPoint, 7> ENEMY_RIGHT_POINTS{
    {{5, -4}, {7, -4}, {6, -3}, {5, -2}, {6, -2}, {7, -2}, {6, -1}}};
// A dashed line down column 0: three lit cells, one gap.
inline constexpr std::array<CellPoint, 15> RAIL_POINTS{{{0, 0}, {0, 1}, {0, 2}, {0, 4}, {0, 5}, {0, 6}, {0, 8}, {0, 9},
                                                        {0, 10}, {0, 12}, {0, 13}, {0, 14}, {0, 16}, {0, 17}, {0, 18}}};

// A piece owns its cells. Deleting it does not take the pictures off the scene.
class CarPiece {
public:
    virtual ~CarPiece();
    CarPiece(const CarPiece&) = delete;
    CarPiece& operator=(const CarPiece&) = delete;

    // The cells in list order (the piece keeps owning them).
    virtual std::vector<Grid*> getGridList() const;
    void setGridList(std::vector<std::unique_ptr<Grid>> grids) { gridList_ = std::move(grids); }

    // Adds every cell's picture to the parent, where it stands (the race places them).
    void draw(vx::Node* parent);

protected:
    CarPiece() = default;
    template <size_t N>
    void addCells(const std::array<CellPoint, N>& points) {
        for (const CellPoint& p : points) gridList_.push_back(std::make_unique<Grid>(p.x, p.y));
    }

    std::vector<std::unique_ptr<Grid>> gridList_;
};

class BrickCar : public CarPiece {
public:
    static std::unique_ptr<BrickCar> init();

    // One step of the whole car; refused (every cell back where it was) when any cell's is.
    bool move(DIRECTION dir, const GameMap& map);
};

// An enemy car: comes down its lane one row per step from above the board.
class EnemyCar : public CarPiece {
public:
    // One row down; cells below the board are hidden. True when the whole car has left the
    // board at the bottom: it is then back on its start points.
    bool run();
    // Every cell back on its start point (only the cells' columns and rows change).
    void reset();
    // Hides or shows every cell's picture.
    void setCarHide(bool hide);

    bool getIsStandBy() const { return isStandBy_; }
    void setIsStandBy(bool v) { isStandBy_ = v; }
    bool getIsHide() const { return isHide_; }
    void setIsHide(bool v) { isHide_ = v; }

protected:
    explicit EnemyCar(const std::array<CellPoint, 7>& start);

private:
    std::array<CellPoint, 7> start_;
    bool isStandBy_ = false;
    bool isHide_ = false;
};

// The enemy car of the left lane (columns 2 to 4).
class BrickEnemy : public EnemyCar {
public:
    static std::unique_ptr<BrickEnemy> init();
    BrickEnemy() : EnemyCar(ENEMY_POINTS) {}
};

// The enemy car of the right lane (columns 5 to 7).
class BrickEnemyRight : public EnemyCar {
public:
    static std::unique_ptr<BrickEnemyRight> init();
    BrickEnemyRight() : EnemyCar(ENEMY_RIGHT_POINTS) {}
};

class BrickRail : public CarPiece {
public:
    static std::unique_ptr<BrickRail> init();

    // The dashes scroll down one row; row 19 wraps to row 0.
    void run();
};

}  // namespace brick
