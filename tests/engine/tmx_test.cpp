/*
 * Checks that TMX map text is turned into a TmxMap or refused with a one-line message. Helpers
 * build the input from the inside out: tile ids become bytes, CSV or XML tiles, then a data
 * element, a layer and a whole map. The parser gets the text together with a fake image probe that
 * knows the sizes of two names, so no real image is needed. Tests of good maps inspect the result,
 * a fixture with a temporary directory covers external tilesets, and a table pairs broken inputs
 * with a piece of the expected message.
 */
#include "engine/tmx/tmx_parser.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <unistd.h>

namespace {

using vx::TmxMap;

// ---- payload helpers

std::string bytesOf(const std::vector<uint32_t>& gids) {
    // Four bytes per tile, lowest first: tile 10 becomes 0A 00 00 00. Shifting fixes this order
    // whatever the byte order of the machine.
    std::string out;
    for (uint32_t g : gids)
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((g >> shift) & 0xFF);
    return out;
}

std::string base64(const std::string& bytes) {
    static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Takes three bytes at a time as four 6-bit digits. The test is i + 2 < size, not i < size -
    // 2, because size is unsigned and the subtraction would wrap for an input of under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Through uint8_t first: char may be signed, and a byte such as 0x80 would otherwise be
        // extended with ones over the neighbouring digits.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
    }
    // One byte left over gives two digits and two equals signs, two bytes give three digits and
    // one. Six tiles, 24 bytes, need no padding; five leave 20 = 6 x 3 + 2 and seven leave 28 = 9
    // x 3 + 1.
    if (i + 1 == bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += {kDigits[(v >> 18) & 63], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
    return out;
}

// windowBits 15 writes a zlib stream, 16 + 15 a gzip one.
std::string deflateWith(const std::string& bytes, int windowBits) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives an upper limit for the compressed size, so one deflate call with Z_FINISH
    // can write the whole stream and must answer Z_STREAM_END. The spare room is cut off by the
    // resize to total_out.
    std::string out(deflateBound(&zs, bytes.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}
std::string zlibOf(const std::string& bytes) { return deflateWith(bytes, MAX_WBITS); }
std::string gzipOf(const std::string& bytes) { return deflateWith(bytes, 16 + MAX_WBITS); }

std::string csvOf(const std::vector<uint32_t>& gids, int width) {
    // With width 3 the six tiles become an empty line, then 1,2,0, and then 3,0,10. The comma
    // stays at the end of a row and is left out after the last tile, so a reader has to accept
    // line breaks around the numbers. width divides here and must not be 0.
    std::string out = "\n";
    for (size_t i = 0; i < gids.size(); ++i) {
        out += std::to_string(gids[i]);
        if (i + 1 < gids.size()) out += (i + 1) % width == 0 ? ",\n" : ",";
    }
    return out + "\n";
}

std::string tileElementsOf(const std::vector<uint32_t>& gids) {
    std::string out;
    // An empty cell is written without a gid attribute, so the tests also cover that a missing gid
    // reads as 0.
    for (uint32_t g : gids) out += g == 0 ? "<tile/>" : "<tile gid=\"" + std::to_string(g) + "\"/>";
    return out;
}

std::string csvData(const std::vector<uint32_t>& gids, int width = 3) {
    return "<data encoding=\"csv\">" + csvOf(gids, width) + "</data>";
}
// Encodes the payload but does not compress it; compression just fills in the attribute. The
// caller passes bytes already packed, which lets a test declare a method that does not match them.
// The parser has to ignore the line breaks and blanks around the digits.
std::string base64Data(const std::string& payload, const std::string& compression = "") {
    std::string attr = compression.empty() ? "" : " compression=\"" + compression + "\"";
    return "<data encoding=\"base64\"" + attr + ">\n   " + base64(payload) + "\n  </data>";
}

// ---- map fixtures: a 3 x 2 map of 16 x 16 tiles over a 96 x 48 image with margin 1 and spacing 2,
// which holds 5 columns and 2 rows of tiles (gids 1 to 10).

const char* kMapAttrs = R"(version="1.10" orientation="orthogonal" renderorder="right-down" width="3" height="2" tilewidth="16" tileheight="16" infinite="0")";
// Tiles start every 16 + 2 pixels from 1: columns at 1, 19, 37, 55 and 73. A sixth would start at
// 91 and run to 107, past the width of 96. Rows start at 1 and 19; a third would end at 53, past
// 48.
const char* kTileset =
    R"(<tileset firstgid="1" name="cells" tilewidth="16" tileheight="16" spacing="2" margin="1"><image source="tiles.png" width="96" height="48"/></tileset>)";
// Starts right after the 10 tiles of the first set. 32 x 32 pixels without margin or spacing hold
// four tiles, so its gids are 11 to 14.
const char* kOtherTileset =
    R"(<tileset firstgid="11" name="other" tilewidth="16" tileheight="16"><image source="other.png" width="32" height="32"/></tileset>)";

std::string mapXml(const std::string& body, const std::string& attrs = kMapAttrs) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map " + attrs + ">\n" + body + "\n</map>\n";
}
std::string layerXml(const std::string& data, const std::string& attrs = R"(name="background" width="3" height="2")") {
    return "<layer id=\"1\" " + attrs + ">" + data + "</layer>";
}
std::string csvMap(const std::vector<uint32_t>& gids) { return mapXml(kTileset + layerXml(csvData(gids))); }

// Row by row for the 3 x 2 map: 1, 2, empty, then 3, empty, 10. It ends with the last tile of
// kTileset, so replacing that with 11 gives an id outside the set.
const std::vector<uint32_t> kSixTiles = {1, 2, 0, 3, 0, 10};

// Knows tiles.png (96 x 48) and other.png (32 x 32) in any directory; records what it was asked.
struct FakeImages {
    std::vector<std::string> asked;
    // The returned function keeps a pointer to this object, so the FakeImages must live as long as
    // the probe is in use. Paths are recorded before they are matched, so asked also holds unknown
    // ones.
    vx::ImageSizeProbe probe() {
        return [this](const std::string& path, int& w, int& h) {
            asked.push_back(path);
            // Matches the end of the path, so the same fake serves relative map directories and
            // the absolute temporary paths of TmxFiles.
            auto endsWith = [&](const std::string& tail) {
                return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
            };
            if (endsWith("tiles.png")) {
                w = 96, h = 48;
                return true;
            }
            if (endsWith("other.png")) {
                w = 32, h = 32;
                return true;
            }
            return false;
        };
    }
};

std::optional<TmxMap> parse(const std::string& xml, std::string* error, const std::string& dir = "maps") {
    FakeImages images;
    return vx::parseTmx(xml, dir, images.probe(), error);
}

TmxMap parseOk(const std::string& xml) {
    std::string error;
    std::optional<TmxMap> map = parse(xml, &error);
    EXPECT_TRUE(map.has_value()) << error;
    // A failed parse is reported above, yet the function still returns an empty map, since ASSERT
    // cannot be used in a function with a result.
    return map.value_or(TmxMap{});
}

// ---- good maps

TEST(TmxParser, EveryEncodingLoadsTheSameTilesWithFlipBitsMasked) {
    // Each flip/rotation flag on its own and all four together.
    const std::vector<uint32_t> raw = {1, 2 | vx::kTmxFlipHorizontal, 0,
                                       3 | vx::kTmxFlipVertical | vx::kTmxFlipDiagonal, 0,
                                       10 | vx::kTmxRotateHex120 | vx::kTmxFlipHorizontal | vx::kTmxFlipVertical |
                                           vx::kTmxFlipDiagonal};
    // The same six raw values, flags included, feed the five spellings, so a difference in the
    // result comes from the decoding. The flags sit above the tile id; expecting plain kSixTiles
    // shows that they are removed however the data was stored.
    const std::string bytes = bytesOf(raw);
    const std::map<std::string, std::string> dataByEncoding = {
        {"csv", csvData(raw)},
        {"base64", base64Data(bytes)},
        {"base64 zlib", base64Data(zlibOf(bytes), "zlib")},
        {"base64 gzip", base64Data(gzipOf(bytes), "gzip")},
        {"xml", "<data>" + tileElementsOf(raw) + "</data>"},
    };
    for (const auto& [encoding, data] : dataByEncoding) {
        SCOPED_TRACE(encoding);
        TmxMap map = parseOk(mapXml(kTileset + layerXml(data)));
        const vx::TmxLayer* layer = map.layer("background");
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->width, 3);
        EXPECT_EQ(layer->height, 2);
        EXPECT_EQ(layer->gids, kSixTiles);
    }
}

TEST(TmxParser, ReadsMapTilesetAndLayerAttributes) {
    // The object group between the two layers must not become a layer or shift their order: bricks
    // stays first, background second. Bricks writes visible and opacity, background leaves them
    // out, which checks the defaults of shown and 1.0.
    TmxMap map = parseOk(mapXml(std::string(kTileset) + kOtherTileset +
                                layerXml(csvData(kSixTiles), R"(name="bricks" width="3" height="2" visible="0" opacity="0.25")") +
                                R"(<objectgroup name="things"><object id="1" x="0" y="0"/></objectgroup>)" +
                                layerXml(csvData(kSixTiles), R"(name="background" width="3" height="2")")));
    EXPECT_EQ(map.orientation, "orthogonal");
    EXPECT_EQ(map.width, 3);
    EXPECT_EQ(map.height, 2);
    EXPECT_EQ(map.tileWidth, 16);
    EXPECT_EQ(map.tileHeight, 16);

    ASSERT_EQ(map.layers.size(), 2u);
    EXPECT_EQ(map.layers[0].name, "bricks");
    EXPECT_FALSE(map.layers[0].visible);
    EXPECT_FLOAT_EQ(map.layers[0].opacity, 0.25f);
    EXPECT_TRUE(map.layer("background")->visible);
    EXPECT_FLOAT_EQ(map.layer("background")->opacity, 1.0f);
    EXPECT_EQ(map.layer("missing"), nullptr);

    ASSERT_EQ(map.tilesets.size(), 2u);
    const vx::TmxTileset& cells = map.tilesets[0];
    EXPECT_EQ(cells.name, "cells");
    EXPECT_EQ(cells.firstGid, 1);
    EXPECT_EQ(cells.spacing, 2);
    EXPECT_EQ(cells.margin, 1);
    EXPECT_EQ(cells.imageSource, "tiles.png");
    EXPECT_EQ(cells.imagePath, "maps/tiles.png");
    EXPECT_EQ(cells.imageWidth, 96);
    EXPECT_EQ(cells.imageHeight, 48);
    // No columns or tilecount written: whole tiles that fit the image.
    EXPECT_EQ(cells.columns, 5);
    EXPECT_EQ(cells.tileCount, 10);
    EXPECT_EQ(map.tilesets[1].columns, 2);
    EXPECT_EQ(map.tilesets[1].tileCount, 4);
}

TEST(TmxParser, CellsAreRowMajorFromTheTopAndRectsFollowMarginAndSpacing) {
    TmxMap map = parseOk(csvMap({1, 2, 0, 6, 7, 10}));
    const vx::TmxLayer& layer = *map.layer("background");
    EXPECT_EQ(layer.gidAt(0, 0), 1u);
    EXPECT_EQ(layer.gidAt(1, 0), 2u);
    EXPECT_EQ(layer.gidAt(2, 0), 0u);
    EXPECT_EQ(layer.gidAt(0, 1), 6u);
    EXPECT_EQ(layer.gidAt(2, 1), 10u);
    // Each coordinate has to be checked on its own: index 0 x 3 + 3 would land on the 6 that
    // begins the next row. Outside the layer a cell reads as 0, like an empty one.
    EXPECT_EQ(layer.gidAt(3, 0), 0u);
    EXPECT_EQ(layer.gidAt(0, 2), 0u);
    EXPECT_EQ(layer.gidAt(-1, 0), 0u);

    struct Case {
        uint32_t gid;
        int x, y;
    };
    // For gid 7 the index in the set is 7 - 1 = 6, which is column 6 % 5 = 1 and row 6 / 5 = 1, so
    // x and y are both 1 + 1 x 18 = 19. Gids 5 and 6 stand on either side of the change of row.
    for (Case c : {Case{1, 1, 1}, Case{2, 19, 1}, Case{5, 73, 1}, Case{6, 1, 19}, Case{7, 19, 19}, Case{10, 73, 19}}) {
        SCOPED_TRACE(c.gid);
        int x = -1, y = -1, w = -1, h = -1;
        ASSERT_TRUE(map.tileRect(c.gid, x, y, w, h));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        EXPECT_LE(x + w, 96);
        EXPECT_LE(y + h, 48);
    }
    int x, y, w, h;
    EXPECT_FALSE(map.tileRect(0, x, y, w, h));
    EXPECT_FALSE(map.tileRect(11, x, y, w, h));
}

TEST(TmxParser, FindsTheTilesetOfAGidAmongTwo) {
    // Written in reverse order; the map keeps them ordered by first gid.
    TmxMap map = parseOk(mapXml(std::string(kOtherTileset) + kTileset + layerXml(csvData({1, 10, 11, 14, 0, 12}))));
    ASSERT_EQ(map.tilesets.size(), 2u);
    EXPECT_EQ(map.tilesets[0].name, "cells");

    // The edges of both ranges: 10 and 11 are neighbours in different sets, 14 is the last tile
    // and 15 is past it. Finding the nearest firstGid below is not enough; the tile count has to
    // refuse 15.
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {0, nullptr}, {1, "cells"}, {10, "cells"}, {11, "other"}, {14, "other"}, {15, nullptr}, {0x0FFFFFFF, nullptr}};
    for (const auto& [gid, name] : cases) {
        SCOPED_TRACE(gid);
        const vx::TmxTileset* ts = map.tilesetFor(gid);
        if (!name) {
            EXPECT_EQ(ts, nullptr);
        } else {
            ASSERT_NE(ts, nullptr);
            EXPECT_EQ(ts->name, name);
        }
    }
    int x, y, w, h;
    // Positions count from the set's own firstGid: 12 - 11 = 1 is column 1, row 0, and 14 - 11 = 3
    // is column 1, row 1 of the 2 x 2 tiles.
    ASSERT_TRUE(map.tileRect(12, x, y, w, h));
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(16, 0, 16, 16));
    ASSERT_TRUE(map.tileRect(14, x, y, w, h));
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(16, 16, 16, 16));
}

TEST(TmxParser, ImagePathsResolveAgainstTheMapDirectory) {
    const std::string tileset =
        R"(<tileset firstgid="1" tilewidth="16" tileheight="16"><image source="./img/../sheets/tiles.png"/></tileset>)";
    FakeImages images;
    std::string error;
    auto map = vx::parseTmx(mapXml(tileset + layerXml(csvData(kSixTiles))), "assets/maps/", images.probe(), &error);
    ASSERT_TRUE(map) << error;
    // imageSource keeps the text as written, while imagePath is reduced: ./ goes, img/.. cancels
    // out, and the slash at the end of the directory is not doubled. The probe is asked once, with
    // the reduced path.
    EXPECT_EQ(map->tilesets[0].imageSource, "./img/../sheets/tiles.png");
    EXPECT_EQ(map->tilesets[0].imagePath, "assets/maps/sheets/tiles.png");
    EXPECT_EQ(images.asked, std::vector<std::string>{"assets/maps/sheets/tiles.png"});

    map = vx::parseTmx(mapXml(tileset + layerXml(csvData(kSixTiles))), "", images.probe(), &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->tilesets[0].imagePath, "sheets/tiles.png");
}

TEST(TmxParser, WithoutAProbeTheWrittenImageSizeIsUsed) {
    std::string error;
    // A null probe is allowed as long as the image element gives its width and height. The unsized
    // set below omits them, so there is nothing to count tiles from and the parse fails with a
    // message about width.
    auto map = vx::parseTmx(csvMap(kSixTiles), "maps", nullptr, &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->tilesets[0].imageWidth, 96);
    EXPECT_EQ(map->tilesets[0].columns, 5);

    const std::string unsized = R"(<tileset firstgid="1" tilewidth="16" tileheight="16"><image source="tiles.png"/></tileset>)";
    EXPECT_FALSE(vx::parseTmx(mapXml(unsized + layerXml(csvData(kSixTiles))), "maps", nullptr, &error));
    EXPECT_NE(error.find("width"), std::string::npos) << error;
}

// ---- files on disk: the map file and an external tileset in a sub-directory

class TmxFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep overlapping runs apart. Leftovers under the same
        // name are removed first, and create_directories makes dir_ itself on the way to sets.
        dir_ = std::filesystem::temp_directory_path() /
               ("vexmo_tmx_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "sets");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // loader opens the file. An existing file is replaced, which lets a test reuse level.tmx.
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir_ / rel) << text; }
    std::string path(const std::string& rel) const { return (dir_ / rel).string(); }

    std::filesystem::path dir_;
};

TEST_F(TmxFiles, LoadsAMapWithAnExternalTileset) {
    write("sets/cells.tsx", R"(<?xml version="1.0"?>
<tileset version="1.10" name="cells" tilewidth="16" tileheight="16" spacing="2" margin="1" tilecount="10" columns="5">
 <image source="tiles.png" width="96" height="48"/>
</tileset>)");
    // The map supplies the firstgid and the external file the rest, so the loaded set has to
    // combine both.
    write("level.tmx", mapXml(R"(<tileset firstgid="1" source="sets/cells.tsx"/>)" + layerXml(csvData(kSixTiles))));
    FakeImages images;
    std::string error;
    auto map = vx::loadTmxFile(path("level.tmx"), images.probe(), &error);
    ASSERT_TRUE(map) << error;
    ASSERT_EQ(map->tilesets.size(), 1u);
    EXPECT_EQ(map->tilesets[0].name, "cells");
    EXPECT_EQ(map->tilesets[0].firstGid, 1);
    EXPECT_EQ(map->tilesets[0].tileCount, 10);
    // The image sits beside the tileset file.
    EXPECT_EQ(map->tilesets[0].imagePath, path("sets/tiles.png"));
    EXPECT_EQ(map->layer("background")->gids, kSixTiles);
}

TEST_F(TmxFiles, FileErrorsNameTheFile) {
    FakeImages images;
    std::string error;
    EXPECT_FALSE(vx::loadTmxFile(path("none.tmx"), images.probe(), &error));
    EXPECT_NE(error.find("none.tmx"), std::string::npos) << error;

    write("level.tmx", mapXml(R"(<tileset firstgid="1" source="sets/none.tsx"/>)" + layerXml(csvData(kSixTiles))));
    EXPECT_FALSE(vx::loadTmxFile(path("level.tmx"), images.probe(), &error));
    EXPECT_NE(error.find("level.tmx"), std::string::npos) << error;
    EXPECT_NE(error.find("none.tsx"), std::string::npos) << error;

    // A tileset file may not lead on to another one, nor its image out of the map's directory.
    write("sets/chain.tsx", R"(<tileset source="cells.tsx" tilewidth="16" tileheight="16"/>)");
    write("level.tmx", mapXml(R"(<tileset firstgid="1" source="sets/chain.tsx"/>)" + layerXml(csvData(kSixTiles))));
    EXPECT_FALSE(vx::loadTmxFile(path("level.tmx"), images.probe(), &error));
    EXPECT_NE(error.find("another"), std::string::npos) << error;

    // Relative to sets/, the first .. reaches the map's directory and the second leaves it;
    // ../tiles.png would still be inside.
    write("sets/out.tsx", R"(<tileset tilewidth="16" tileheight="16"><image source="../../tiles.png"/></tileset>)");
    write("level.tmx", mapXml(R"(<tileset firstgid="1" source="sets/out.tsx"/>)" + layerXml(csvData(kSixTiles))));
    EXPECT_FALSE(vx::loadTmxFile(path("level.tmx"), images.probe(), &error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    // None of the failures above got as far as asking for an image size, so the refused path did
    // not reach the probe.
    EXPECT_TRUE(images.asked.empty());
}

// ---- bad input: every case gives no map and a one-line message naming the fault

std::string layersOfZeros(int count, int side) {
    // Zero tiles need no tileset, and zlib packs them small, so a large layer costs little text.
    // At side 128 a layer unpacks to 128 x 128 x 4 = 65536 bytes. The table uses five on a map of
    // the same size, so it is their total of 81920 cells that is refused.
    std::string zeros = base64Data(zlibOf(std::string(size_t(side) * side * 4, '\0')), "zlib");
    std::string out;
    for (int i = 0; i < count; ++i)
        out += layerXml(zeros, "name=\"l" + std::to_string(i) + "\" width=\"" + std::to_string(side) + "\" height=\"" +
                                   std::to_string(side) + "\"");
    return out;
}

// This wrapper and the next two each replace one part of a good map, the attributes, the tileset
// or the layer data, and keep the rest valid, so that the expected message can come from that part
// alone.
std::string withMapAttrs(const std::string& attrs) { return mapXml(kTileset + layerXml(csvData(kSixTiles)), attrs); }
std::string withTileset(const std::string& tileset) { return mapXml(tileset + layerXml(csvData(kSixTiles))); }
std::string withData(const std::string& data) { return mapXml(kTileset + layerXml(data)); }
// Without margin or spacing the probed 96 x 48 image holds 6 columns and 3 rows, 18 tiles. That is
// why a tilecount of 19 and 7 columns are just too many in the table below.
std::string tilesetWith(const std::string& attrs, const std::string& image = R"(<image source="tiles.png"/>)") {
    return "<tileset firstgid=\"1\" " + attrs + ">" + image + "</tileset>";
}

TEST(TmxParser, BadInputGivesNoMapAndAClearError) {
    // The map has six cells of four bytes, 24 in all; the other two strings are one tile short, 20
    // bytes, and one too long, 28.
    const std::string six = bytesOf(kSixTiles);
    const std::string five = bytesOf({1, 2, 0, 3, 0});
    const std::string seven = bytesOf({1, 2, 0, 3, 0, 10, 1});
    // Kept to be damaged in the table: cut by 6 bytes it loses the 4-byte checksum and some of the
    // packed data, and with junk added it has bytes after its end.
    const std::string zlibSix = zlibOf(six);
    const std::string good = csvMap(kSixTiles);
    // Holds no width or height in spite of its name. It ends in a blank so that a case can append
    // its own.
    const std::string mapAttrs3x2 = R"(orientation="orthogonal" tilewidth="16" tileheight="16" )";

    struct Case {
        const char* name;
        std::string xml;
        const char* expect;  // a piece of the message
    };
    // Several cases sit at the edge of a rule. 4294967296 is 2^32, one past the largest 32-bit
    // value, and firstgid 268435450 with 18 tiles would end at 268435467, past 0x0FFFFFFF =
    // 268435455. The flipped gid 11 has to be reported as 11, without its flag.
    const std::vector<Case> cases = {
        // Structure.
        {"empty text", "", "malformed XML"},
        {"malformed XML", "<map orientation=\"orthogonal\"><layer></map>", "malformed XML"},
        {"truncated file", good.substr(0, good.size() / 2), "malformed XML"},
        {"not a map", "<tileset/>", "not <map>"},
        {"isometric", withMapAttrs(R"(orientation="isometric" width="3" height="2" tilewidth="16" tileheight="16")"),
         "orientation"},
        {"no orientation", withMapAttrs(R"(width="3" height="2" tilewidth="16" tileheight="16")"), "orientation"},
        {"infinite", withMapAttrs(mapAttrs3x2 + R"(width="3" height="2" infinite="1")"), "infinite"},
        {"chunks", withData(R"(<data encoding="csv"><chunk x="0" y="0" width="3" height="2">1,2,0,3,0,10</chunk></data>)"),
         "chunk"},
        {"group layer", mapXml(kTileset + std::string("<group name=\"g\">") + layerXml(csvData(kSixTiles)) + "</group>"),
         "group"},
        {"layer without data", mapXml(kTileset + layerXml("")), "no <data>"},
        {"bad opacity", mapXml(kTileset + layerXml(csvData(kSixTiles), R"(name="b" width="3" height="2" opacity="dim")")),
         "opacity"},

        // Sizes.
        {"zero width", withMapAttrs(mapAttrs3x2 + R"(width="0" height="2")"), "width"},
        {"negative height", withMapAttrs(mapAttrs3x2 + R"(width="3" height="-2")"), "height"},
        {"width not a number", withMapAttrs(mapAttrs3x2 + R"(width="3x" height="2")"), "width"},
        {"width past int", withMapAttrs(mapAttrs3x2 + R"(width="99999999999999999999" height="2")"), "width"},
        {"absurd map", withMapAttrs(mapAttrs3x2 + R"(width="1000" height="1000")"), "more than"},
        {"missing width", withMapAttrs(mapAttrs3x2 + R"(height="2")"), "width is missing"},
        {"zero tile width", withMapAttrs(R"(orientation="orthogonal" width="3" height="2" tilewidth="0" tileheight="16")"),
         "tilewidth"},
        {"huge tile height",
         withMapAttrs(R"(orientation="orthogonal" width="3" height="2" tilewidth="16" tileheight="5000")"), "tileheight"},
        {"absurd layer", mapXml(kTileset + layerXml(csvData(kSixTiles), R"(name="b" width="2000" height="2000")")),
         "more than"},
        {"layers past the map's budget",
         mapXml(kTileset + layersOfZeros(5, 128), R"(orientation="orthogonal" width="128" height="128" tilewidth="16" tileheight="16")"),
         "layers hold more than"},

        // Layer data.
        {"unknown encoding", withData(R"(<data encoding="base32">AAAA</data>)"), "encoding 'base32'"},
        {"unknown compression", withData(R"(<data encoding="base64" compression="zstd">AAAA</data>)"),
         "compression 'zstd'"},
        {"compressed CSV", withData(R"(<data encoding="csv" compression="zlib">1,2,0,3,0,10</data>)"), "needs base64"},
        {"CSV too short", withData(csvData({1, 2, 0, 3, 0})), "holds 5 tiles, expected 6"},
        {"CSV too long", withData(csvData({1, 2, 0, 3, 0, 10, 1})), "more than 6"},
        {"CSV garbage", withData(R"(<data encoding="csv">1,x,0,3,0,10</data>)"), "'x'"},
        {"CSV empty field", withData(R"(<data encoding="csv">1,,0,3,0,10</data>)"), "not a tile id"},
        {"CSV negative", withData(R"(<data encoding="csv">1,-2,0,3,0,10</data>)"), "'-2'"},
        {"CSV past 32 bits", withData(R"(<data encoding="csv">1,4294967296,0,3,0,10</data>)"), "not a tile id"},
        {"CSV without commas", withData(R"(<data encoding="csv">1 2 0 3 0 10</data>)"), "comma"},
        {"CSV empty", withData(R"(<data encoding="csv"></data>)"), "holds 0 tiles"},
        {"base64 garbage", withData(R"(<data encoding="base64">!!!!AAAA</data>)"), "base64 data holds '!'"},
        {"base64 broken length", withData(R"(<data encoding="base64">AAAAA</data>)"), "base64"},
        {"base64 data after padding", withData(R"(<data encoding="base64">AA==AA==</data>)"), "base64"},
        {"base64 too short", withData(base64Data(five)), "holds 20 bytes, expected 24"},
        {"base64 too long", withData(base64Data(seven)), "holds 28 bytes, expected 24"},
        {"zlib over raw bytes", withData(base64Data(six, "zlib")), "zlib data is damaged"},
        {"zlib truncated", withData(base64Data(zlibSix.substr(0, zlibSix.size() - 6), "zlib")), "truncated"},
        {"zlib inflates short", withData(base64Data(zlibOf(five), "zlib")), "inflates to 20 bytes, expected 24"},
        {"zlib inflates long", withData(base64Data(zlibOf(seven), "zlib")), "more than 24"},
        {"zlib trailing bytes", withData(base64Data(zlibSix + "junk", "zlib")), "after its end"},
        {"gzip over zlib", withData(base64Data(zlibSix, "gzip")), "gzip data is damaged"},
        {"gzip inflates short", withData(base64Data(gzipOf(five), "gzip")), "inflates to 20 bytes"},
        {"XML tiles too few", withData("<data>" + tileElementsOf({1, 2, 0, 3, 0}) + "</data>"), "holds 5 tiles"},
        {"XML tiles too many", withData("<data>" + tileElementsOf({1, 2, 0, 3, 0, 10, 1}) + "</data>"), "more than 6"},
        {"XML tile gid garbage", withData(R"(<data><tile gid="1"/><tile gid="two"/></data>)"), "'two'"},

        // Tiles and tilesets.
        {"gid outside every tileset", csvMap({1, 2, 0, 3, 0, 11}), "gid 11 at (2, 1) is outside every tileset"},
        {"flipped gid outside every tileset", csvMap({1, 2, 0, 3, 0, 11 | vx::kTmxFlipHorizontal}), "gid 11"},
        {"gid without any tileset", mapXml(layerXml(csvData(kSixTiles))), "outside every tileset"},
        {"missing tileset image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="gone.png"/>)")),
         "image 'gone.png' cannot be read"},
        {"tileset without image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", "")), "no <image>"},
        {"image without source", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", "<image/>")), "no path"},
        {"zero tileset tile size", withTileset(tilesetWith(R"(tilewidth="0" tileheight="16")")), "tilewidth"},
        {"missing tileset tile size", withTileset(tilesetWith(R"(tilewidth="16")")), "tileheight is missing"},
        {"tile larger than image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="64")")), "leave no tile"},
        {"margin leaves no tile", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" margin="90")")), "leave no tile"},
        // Spacing 40 leaves room for two tiles only, so gid 3 is in no tileset.
        {"spacing leaves two tiles", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" spacing="40")")),
         "gid 3 at (0, 1)"},
        {"negative spacing", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" spacing="-1")")), "spacing"},
        {"tilecount past the image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" tilecount="19")")), "tilecount"},
        {"columns past the image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" columns="7")")), "columns"},
        {"zero columns", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16" columns="0")")), "columns"},
        {"firstgid zero", withTileset(R"(<tileset firstgid="0" tilewidth="16" tileheight="16"><image source="tiles.png"/></tileset>)"),
         "firstgid"},
        {"firstgid missing", withTileset(R"(<tileset tilewidth="16" tileheight="16"><image source="tiles.png"/></tileset>)"),
         "firstgid is missing"},
        {"tile ids past the largest gid",
         withTileset(R"(<tileset firstgid="268435450" tilewidth="16" tileheight="16"><image source="tiles.png"/></tileset>)"),
         "largest gid"},
        {"overlapping tilesets",
         mapXml(kTileset + std::string(R"(<tileset firstgid="5" name="other" tilewidth="16" tileheight="16"><image source="other.png"/></tileset>)") +
                layerXml(csvData(kSixTiles))),
         "share tile ids"},

        // Paths outside the map's directory.
        {"absolute image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="/etc/tiles.png"/>)")),
         "absolute"},
        {"drive letter image", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="C:\tiles.png"/>)")),
         "absolute"},
        {"image above the map", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="../tiles.png"/>)")),
         "outside the map's directory"},
        {"image climbing back", withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="a/../../maps/tiles.png"/>)")),
         "outside the map's directory"},
        {"image climbing by backslash",
         withTileset(tilesetWith(R"(tilewidth="16" tileheight="16")", R"(<image source="a\..\..\tiles.png"/>)")), "outside"},
        {"absolute tileset file", withTileset(R"(<tileset firstgid="1" source="/etc/cells.tsx"/>)"), "absolute"},
        {"tileset file above the map", withTileset(R"(<tileset firstgid="1" source="../cells.tsx"/>)"), "outside"},
        {"missing tileset file", withTileset(R"(<tileset firstgid="1" source="nowhere.tsx"/>)"), "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeImages images;
        std::string error;
        std::optional<TmxMap> map = vx::parseTmx(c.xml, "maps", images.probe(), &error);
        EXPECT_FALSE(map.has_value());
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // Holds for refused paths as well: a/../../maps/tiles.png ends up in maps/ again but
        // leaves it on the way and must be rejected. rfind with position 0 is a test for the
        // prefix.
        for (const std::string& asked : images.asked) EXPECT_EQ(asked.rfind("maps/", 0), 0u) << asked;
    }
}

TEST(TmxParser, ErrorMessagesStayOnOneLineWhateverTheFileHolds) {
    std::string error;
    std::string longName(500, 'z');
    // The value carries line breaks and 500 letters. A message that quotes the unknown encoding
    // has to shorten it to stay under 200 characters.
    EXPECT_FALSE(parse(withData("<data encoding=\"base\n32\r\n" + longName + "\">AAAA</data>"), &error));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find('\r'), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u) << error;
    // The message is optional.
    EXPECT_FALSE(parse(withData(R"(<data encoding="csv">1</data>)"), nullptr));
}

}  // namespace
