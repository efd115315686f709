// A layer of square tiles on a grid, row 0 at the top. The board's cell-to-screen mapping works
// on this interface; the TMX map's layers implement it.
#pragma once
#include "engine/types.h"

namespace vx {

class Sprite;

class TileLayer {
public:
    virtual ~TileLayer() = default;
    // Number of tiles across and down.
    virtual Size getLayerSize() const = 0;
    // One tile's size in scene units.
    virtual Size getMapTileSize() const = 0;
    // Position of tile (x, y) inside the layer (its bottom-left corner), row 0 at the top.
    virtual Vec2 getPositionAt(int x, int y) const = 0;
    // The tile's picture, or nullptr where the cell is empty or outside the layer.
    virtual Sprite* getTileAt(int x, int y) const = 0;
};

}  // namespace vx
