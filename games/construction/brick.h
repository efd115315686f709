// The falling piece of the construction game: four cells (eight for the bomb) that move
// together on the board with an all-or-nothing collision test and turn clockwise through four
// states, pulling themselves back inside the board when a turn crosses an edge. The piece
// knows nothing of timers, rows or scores.
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "board/direction.h"
#include "board/game_map.h"
#include "board/grid.h"
#include "engine/node.h"
#include "engine/types.h"

namespace brick {

enum BRICK_KIND { BRICK_KIND_NORMAL = 0 };

inline constexpr int kBrickTypes = 9;   // 0 square, 1 bar, 2 Z, 3 S, 4 J, 5 T, 6 square, 7 L, 8 bomb
inline constexpr int kBrickStates = 4;  // rotation states, each a quarter turn clockwise

using BrickPoints = std::vector<vx::Vec2>;

// BRICK_SHAPES[state][type]: the cells' offsets (x right, y down) inside the shape's 4 x 4 box.
// Point i of one state is where cell i goes in that state.
extern const std::array<std::array<BrickPoints, kBrickTypes>, kBrickStates> BRICK_SHAPES;

class Brick {
public:
    static std::unique_ptr<Brick> initWithTypeAndState(int type, int state);
    static std::unique_ptr<Brick> initWithPointList(const BrickPoints& points, int type, int state);

    Brick() = default;
    virtual ~Brick();
    Brick(const Brick&) = delete;
    Brick& operator=(const Brick&) = delete;

    void addGrid(std::unique_ptr<Grid> grid);
    // One step of the whole piece; a refused step leaves every cell where it was.
    bool move(DIRECTION dir, const GameMap& map);
    // A quarter turn clockwise; refused (everything restored) when a cell would land on an
    // occupied one. The caller repositions the sprites either way.
    void rotate(const GameMap& map);
    bool checkInside() const;
    // Puts every cell's picture on the parent (placed first when the parent is a CellPlacer).
    void draw(vx::Node* parent);
    // Stops the actions and callbacks running on the cells' pictures.
    void stopFalling();
    // Hands the cells over to the board when the piece lands; the piece keeps none.
    std::vector<std::unique_ptr<Grid>> releaseGrids();
    bool hasGrids() const { return !gridList_.empty(); }

    // The cells (the piece keeps owning them) and the other fields.
    virtual std::vector<Grid*> getGridList() const;
    void setGridList(std::vector<std::unique_ptr<Grid>> grids) { gridList_ = std::move(grids); }
    BrickPoints getPointList() const { return pointList_; }
    void setPointList(const BrickPoints& points) { pointList_ = points; }
    int getType() const { return type_; }
    void setType(int t) { type_ = t; }
    int getState() const { return state_; }
    void setState(int s) { state_ = s; }
    int getDeltaX() const { return deltaX_; }
    void setDeltaX(int v) { deltaX_ = v; }
    int getDeltaY() const { return deltaY_; }
    void setDeltaY(int v) { deltaY_ = v; }
    BRICK_KIND getBKind() const { return bKind_; }
    void setBKind(BRICK_KIND k) { bKind_ = k; }

private:
    void placeCellsOnPoints();
    void shiftCells(int dx, int dy);

    std::vector<std::unique_ptr<Grid>> gridList_;
    BrickPoints pointList_;
    int type_ = 0;
    int state_ = 0;
    int deltaX_ = 0;
    int deltaY_ = 0;
    BRICK_KIND bKind_ = BRICK_KIND_NORMAL;
};

}  // namespace brick
