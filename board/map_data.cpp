/*
 * Gives a board cell's scene position as the layer's tile position plus the offset; without a
 * layer each cell yields (-1, -1).
 */
#include "board/map_data.h"

#include "board/game_map.h"

namespace brick {

MapData::MapData(float deltaX, float deltaY, vx::TileLayer* layer) : deltaX_(deltaX), deltaY_(deltaY), layer_(layer) {}

vx::Vec2 MapData::getPositionFromGrid(int x, int y) const {
    if (!isInsideBoard(x, y) || !layer_) return {-1, -1};
    vx::Vec2 p = layer_->getPositionAt(x, y);
    return {p.x + deltaX_, p.y + deltaY_};
}

}  // namespace brick
