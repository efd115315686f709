// Maps a board cell to the scene position of its bottom-left corner, through the board's tile
// layer and the layer's bottom-left corner in the scene (deltaX, deltaY).
#pragma once
#include "engine/tile_layer.h"
#include "engine/types.h"

namespace brick {

class MapData {
public:
    MapData(float deltaX, float deltaY, vx::TileLayer* layer);
    virtual ~MapData() = default;

    // (-1, -1) for a cell outside columns 0..9 and rows 0..19.
    vx::Vec2 getPositionFromGrid(int x, int y) const;

    float getDeltaX() const { return deltaX_; }
    void setDeltaX(float v) { deltaX_ = v; }
    float getDeltaY() const { return deltaY_; }
    void setDeltaY(float v) { deltaY_ = v; }
    vx::TileLayer* getMapLayer() const { return layer_; }
    void setMapLayer(vx::TileLayer* l) { layer_ = l; }

private:
    float deltaX_, deltaY_;
    vx::TileLayer* layer_;  // not owned
};

}  // namespace brick
