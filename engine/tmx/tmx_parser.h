// TMX tile maps read into plain data: the map, its tilesets and its tile layers. No nodes here;
// the map node builds its sprites from this. Only orthogonal, finite maps are read.
//
// A map is either read whole or not at all: any problem gives std::nullopt and a one-line
// message. Sizes are capped so that a hostile file cannot make us allocate much, and every path
// a map names (tileset files, images) must stay inside the map's own directory.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"

namespace vx {

// Largest layer (cells), all layers of one map together (cells), tile side and image side (pixels).
// Every cell becomes a sprite: 16384 cells (128 x 128) is far past any board and still quick.
inline constexpr int64_t kTmxMaxLayerCells = int64_t{1} << 14;
inline constexpr int64_t kTmxMaxMapCells = int64_t{1} << 16;
inline constexpr int kTmxMaxTileSize = 4096;
inline constexpr int kTmxMaxImageSize = kMaxImageSide;

// Flip and rotation flags stored in the top four bits of a gid in the file.
inline constexpr uint32_t kTmxFlipHorizontal = 0x80000000u;
inline constexpr uint32_t kTmxFlipVertical = 0x40000000u;
inline constexpr uint32_t kTmxFlipDiagonal = 0x20000000u;
inline constexpr uint32_t kTmxRotateHex120 = 0x10000000u;
inline constexpr uint32_t kTmxGidMask = 0x0FFFFFFFu;

struct TmxTileset {
    int firstGid = 0;
    std::string name;
    int tileWidth = 0, tileHeight = 0;
    int spacing = 0, margin = 0;
    int tileCount = 0, columns = 0;
    std::string imageSource;  // as written in the file
    std::string imagePath;    // resolved against the map's directory
    int imageWidth = 0, imageHeight = 0;

    bool contains(uint32_t gid) const {
        return gid >= static_cast<uint32_t>(firstGid) &&
               gid - static_cast<uint32_t>(firstGid) < static_cast<uint32_t>(tileCount);
    }
};

struct TmxLayer {
    std::string name;
    int width = 0, height = 0;
    bool visible = true;
    float opacity = 1.0f;
    // width * height gids, row-major, row 0 at the top; flip bits masked off; 0 is an empty cell.
    std::vector<uint32_t> gids;

    // Gid of cell (x, y), row 0 at the top; 0 outside the layer.
    uint32_t gidAt(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return gids[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

struct TmxMap {
    std::string orientation;
    int width = 0, height = 0;
    int tileWidth = 0, tileHeight = 0;
    std::vector<TmxTileset> tilesets;  // ordered by firstGid, ranges never overlap
    std::vector<TmxLayer> layers;      // tile layers in file order (drawing order)

    // First tile layer with this name, or nullptr.
    const TmxLayer* layer(const std::string& name) const;
    // Tileset holding a gid (flip bits already masked), or nullptr.
    const TmxTileset* tilesetFor(uint32_t gid) const;
    // Pixel rectangle of a gid inside its tileset's image (y down from the image's top);
    // false for 0 and for gids outside every tileset.
    bool tileRect(uint32_t gid, int& x, int& y, int& w, int& h) const;
};

// Gives an image's pixel size for a resolved path; false if it cannot be read. When no probe is
// given, the width and height written on the <image> element are used (and are then required).
using ImageSizeProbe = std::function<bool(const std::string& path, int& w, int& h)>;

// Parses TMX text. mapDir is the directory the map file lives in ("" for the current one);
// external tileset files (.tsx) are read from it and images are resolved against it. On any error
// returns std::nullopt and, when error is given, sets it to a one-line message.
std::optional<TmxMap> parseTmx(std::string_view xml, const std::string& mapDir,
                               const ImageSizeProbe& probe, std::string* error);

// Reads and parses a map file; its directory is the map's directory. Errors start with the path.
std::optional<TmxMap> loadTmxFile(const std::string& path, const ImageSizeProbe& probe,
                                  std::string* error);

}  // namespace vx
