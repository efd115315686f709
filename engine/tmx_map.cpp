/*
 * Builds scene nodes from a TMX tile map in two stages. TMXTiledMap::create resolves the file
 * name, takes the parsed map from a cache kept by path, and then has TMXLayer::create make fresh
 * sprites for each layer. The parsed map is const and shared, while the nodes belong to one map
 * node, so hiding a tile in one scene leaves other scenes alone. Cells are stored row by row from
 * the top; getPositionAt turns that order into node positions, which grow upwards.
 */
#include "engine/tmx_map.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "engine/tmx/tmx_parser.h"

namespace vx {

namespace {

// Maps as read from their files, by path: every new game scene builds the same boards, and
// reading and parsing them (and probing their tilesets' pictures) cost most of its first frame.
// Kept, like the found files, until the asset root or the search paths change; a map that cannot
// be read is not kept, so that its message comes each time.
std::shared_ptr<const TmxMap> parsedMap(const std::string& path, std::string* error) {
    // An entry whose generation is no longer the current one counts as absent; the next load of
    // its path overwrites or erases it.
    struct Entry {
        uint64_t generation = 0;
        std::shared_ptr<const TmxMap> map;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Entry> cache;
    // Read before the file is parsed: if the search paths change meanwhile, the entry carries the
    // old number and the next lookup reads the file again.
    const uint64_t generation = FileUtils::instance().generation();
    {
        // The lock covers the lookup but not the parsing. Two threads may parse one path at once;
        // the later result replaces the earlier, which stays alive for whoever holds it.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = cache.find(path); it != cache.end() && it->second.generation == generation)
            return it->second.map;
    }
    auto probe = [](const std::string& p, int& w, int& h) { return readImageSize(p, w, h); };
    auto parsed = loadTmxFile(path, probe, error);
    std::lock_guard<std::mutex> lock(mutex);
    if (!parsed) {
        cache.erase(path);
        return nullptr;
    }
    auto map = std::make_shared<const TmxMap>(std::move(*parsed));
    cache[path] = Entry{generation, map};
    return map;
}

}  // namespace

std::shared_ptr<TMXLayer> TMXLayer::create(const TmxMap& map, const TmxLayer& layer) {
    auto l = std::make_shared<TMXLayer>();
    l->layerName_ = layer.name;
    l->setName(layer.name);
    l->cols_ = layer.width;
    l->rows_ = layer.height;
    float csf = Director::getInstance()->getContentScaleFactor();
    // Sizes from the file are divided by the scale factor: a tile of 32 at factor 2 is 16 wide on
    // the scene. This must be set before getPositionAt is used below.
    l->tileSize_ = {map.tileWidth / csf, map.tileHeight / csf};
    l->setAnchorPoint({0, 0});
    l->setContentSize({l->cols_ * l->tileSize_.width, l->rows_ * l->tileSize_.height});
    l->setVisible(layer.visible);
    l->gids_ = layer.gids;
    l->tiles_.assign(static_cast<size_t>(l->cols_) * l->rows_, nullptr);
    // Each tileset's picture is looked up once for the layer, not once per tile; tiles of one
    // gid share their frame.
    std::map<const TmxTileset*, TexturePtr> pictures;
    std::unordered_map<uint32_t, SpriteFramePtr> frames;
    for (int y = 0; y < l->rows_; ++y) {
        for (int x = 0; x < l->cols_; ++x) {
            uint32_t gid = l->gids_[static_cast<size_t>(y) * l->cols_ + x];
            if (gid == 0) continue;
            const TmxTileset* ts = map.tilesetFor(gid);
            int rx, ry, rw, rh;
            if (!ts || !map.tileRect(gid, rx, ry, rw, rh)) continue;
            auto [picture, first] = pictures.try_emplace(ts);
            // A picture that fails to load stays in the map as null, so the layer's other tiles
            // skip it without asking again.
            if (first) picture->second = TextureCache::instance().addImage(ts->imagePath);
            const TexturePtr& tex = picture->second;
            if (!tex) continue;
            SpriteFramePtr& frame = frames[gid];
            if (!frame) frame = SpriteFrame::create(tex, {float(rx), float(ry), float(rw), float(rh)});
            auto s = Sprite::createWithSpriteFrame(frame);
            s->setAnchorPoint({0, 0});
            s->setPosition(l->getPositionAt(x, y));
            l->addChild(s, 0);
            // Held here as well as by the parent, so the pointer from getTileAt outlives removal
            // of the sprite from the layer.
            l->tiles_[static_cast<size_t>(y) * l->cols_ + x] = s;
        }
    }
    return l;
}

Vec2 TMXLayer::getPositionAt(int x, int y) const {
    // Flips the row order: with 20 rows of height 16, row 0 lies at 304 and row 19 at 0. The range
    // is not checked.
    return {x * tileSize_.width, (rows_ - 1 - y) * tileSize_.height};
}

Sprite* TMXLayer::getTileAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return nullptr;
    return tiles_[static_cast<size_t>(y) * cols_ + x].get();
}

uint32_t TMXLayer::getTileGIDAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return 0;
    // The number stays even where no sprite could be made, so a cell can have a gid while
    // getTileAt gives nullptr.
    return gids_[static_cast<size_t>(y) * cols_ + x];
}

void TMXLayer::setTileVisible(int x, int y, bool visible) {
    if (Sprite* s = getTileAt(x, y)) s->setVisible(visible);
}

std::shared_ptr<TMXTiledMap> TMXTiledMap::create(const std::string& file) {
    std::string path = FileUtils::instance().fullPathForFilename(file);
    if (path.empty()) return nullptr;
    std::string error;
    auto parsed = parsedMap(path, &error);
    if (!parsed) {
        logTag("engine", "cannot load tile map \"%s\": %s", file.c_str(), error.c_str());
        return nullptr;
    }
    auto m = std::make_shared<TMXTiledMap>();
    m->file_ = file;
    float csf = Director::getInstance()->getContentScaleFactor();
    m->mapSize_ = {float(parsed->width), float(parsed->height)};
    m->tileSize_ = {parsed->tileWidth / csf, parsed->tileHeight / csf};
    m->setAnchorPoint({0, 0});
    m->setContentSize({parsed->width * m->tileSize_.width, parsed->height * m->tileSize_.height});
    // Later layers of the file get a higher z and are drawn over earlier ones.
    int z = 0;
    for (const auto& layer : parsed->layers) {
        auto l = TMXLayer::create(*parsed, layer);
        m->layers_.push_back(l);
        m->addChild(l, z++);
    }
    return m;
}

TMXLayer* TMXTiledMap::getLayer(const std::string& name) const {
    for (auto& l : layers_)
        if (l->getLayerName() == name) return l.get();
    logTag("engine", "tile map \"%s\" has no layer \"%s\"", file_.c_str(), name.c_str());
    return nullptr;
}

}  // namespace vx
