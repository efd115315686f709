// Feeds arbitrary bytes to the TMX parser as a map file. The map's directory is a temporary folder
// made once, holding two tileset files; images are never read, the probe answers 96 x 48 for any
// path inside the folder and stops the run if the parser ever asks about a path outside it.
#include "engine/tmx/tmx_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char* kTilesTsx = R"(<?xml version="1.0"?>
<tileset name="tiles" tilewidth="16" tileheight="16" tilecount="18" columns="6">
 <image source="tiles.png" width="96" height="48"/>
</tileset>
)";
const char* kSpacedTsx = R"(<tileset name="spaced" tilewidth="16" tileheight="16" spacing="2" margin="1">
 <image source="../tiles.png"/>
</tileset>
)";

std::string& mapDir() {
    static std::string dir;
    return dir;
}

void removeMapDir() {
    std::error_code ec;
    std::filesystem::remove_all(mapDir(), ec);
}

const std::string& makeMapDir() {
    if (!mapDir().empty()) return mapDir();
    std::string pattern = (std::filesystem::temp_directory_path() / "vexmo_fuzz_tmx_XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    mapDir() = pattern;
    std::filesystem::create_directories(mapDir() + "/sets");
    std::ofstream(mapDir() + "/tiles.tsx") << kTilesTsx;
    std::ofstream(mapDir() + "/sets/spaced.tsx") << kSpacedTsx;
    std::atexit(removeMapDir);
    return mapDir();
}

bool insideMapDir(const std::string& path) {
    const std::string prefix = mapDir() + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rel = "/" + path.substr(prefix.size()) + "/";
    return rel.find("/../") == std::string::npos && rel.find("/./") == std::string::npos &&
           rel.find("//") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = makeMapDir();
    vx::ImageSizeProbe probe = [](const std::string& path, int& w, int& h) {
        if (!insideMapDir(path)) {
            std::fprintf(stderr, "probe asked for a path outside the map directory: %s\n", path.c_str());
            std::abort();
        }
        if (path.size() >= 11 && path.compare(path.size() - 11, 11, "missing.png") == 0) return false;
        w = 96;
        h = 48;
        return true;
    };
    std::string error;
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    std::optional<vx::TmxMap> map = vx::parseTmx(xml, dir, probe, &error);
    if (!map) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    // A map that loads is whole: every layer is full and every tile has a rectangle in its image.
    for (const vx::TmxLayer& layer : map->layers) {
        if (layer.gids.size() != static_cast<size_t>(layer.width) * static_cast<size_t>(layer.height)) std::abort();
        for (uint32_t gid : layer.gids) {
            if (gid == 0) continue;
            int x = 0, y = 0, w = 0, h = 0;
            const vx::TmxTileset* ts = map->tilesetFor(gid);
            if (!ts || !map->tileRect(gid, x, y, w, h)) std::abort();
            if (x < 0 || y < 0 || x + w > ts->imageWidth || y + h > ts->imageHeight) std::abort();
        }
    }
    return 0;
}
