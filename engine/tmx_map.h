// A TMX tile map on the scene: the map node holds one child node per tile layer; each layer
// holds one picture per non-empty tile, placed at the tile's position (row 0 at the top).
// A map that cannot be read whole is not shown at all: create() then gives nullptr and logs why.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/tile_layer.h"

namespace vx {

struct TmxMap;
struct TmxLayer;

class TMXLayer : public Node, public TileLayer {
public:
    static std::shared_ptr<TMXLayer> create(const TmxMap& map, const TmxLayer& layer);
    const std::string& getLayerName() const { return layerName_; }
    Size getLayerSize() const override { return {static_cast<float>(cols_), static_cast<float>(rows_)}; }
    Size getMapTileSize() const override { return tileSize_; }
    Vec2 getPositionAt(int x, int y) const override;
    Sprite* getTileAt(int x, int y) const override;
    uint32_t getTileGIDAt(int x, int y) const;
    // Hides (or shows again) the picture of one tile.
    void setTileVisible(int x, int y, bool visible);

private:
    std::string layerName_;
    int cols_ = 0, rows_ = 0;
    Size tileSize_;
    std::vector<uint32_t> gids_;
    std::vector<SpritePtr> tiles_;  // cols * rows, nullptr where empty
};

class TMXTiledMap : public Node {
public:
    // nullptr (logged) when the file is missing or bad.
    static std::shared_ptr<TMXTiledMap> create(const std::string& file);
    // nullptr (logged) when there is no such layer.
    TMXLayer* getLayer(const std::string& name) const;
    Size getMapSize() const { return mapSize_; }
    Size getTileSize() const { return tileSize_; }

private:
    Size mapSize_, tileSize_;
    std::vector<std::shared_ptr<TMXLayer>> layers_;
    std::string file_;
};

}  // namespace vx
