/*
 * Turns TMX XML into a TmxMap, or into one error message when anything in it breaks a rule.
 * loadTmxFile reads the file and hands the text to parseTmx, which calls readMap; readMap walks
 * the root's children in file order, building tilesets and layers. Helpers report a problem by
 * throwing through fail, so they carry no error results, and parseTmx catches it. A Context passes
 * down the map's directory, the image probe and the cell budget shared by the layers. Tilesets are
 * sorted and checked only after the walk, then gids are checked against them, because the lookup
 * in tilesetFor is a binary search over sorted, non-overlapping ranges.
 */
#include "engine/tmx/tmx_parser.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <system_error>

#include "engine/from_chars.h"

namespace vx {

namespace {

// Both limits are compared with the size on disk before a buffer is allocated: 64 MiB for a map, 1
// MiB for an external tileset.
constexpr int64_t kMaxMapFileBytes = int64_t{64} << 20;
constexpr int64_t kMaxTilesetFileBytes = int64_t{1} << 20;

// Thrown inside the parser only; parseTmx turns it into the error text.
struct TmxError {
    std::string message;
};

// Being noreturn lets a function with a result end in fail, as inflateExact does, and lets callers
// use a value right after the check that guards it.
[[noreturn]] void fail(std::string message) { throw TmxError{std::move(message)}; }

// A value from the file, quoted, cut short and without control characters, so that the message
// stays on one line whatever the file holds.
std::string shown(std::string_view text) {
    // Counts bytes, not characters, so a multi-byte character can be cut in half at the limit.
    // Bytes from 0x80 up are copied unchanged.
    constexpr size_t kMaxShown = 40;
    std::string out = "'";
    for (size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > kMaxShown) out += "...";
    return out + "'";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---- attributes

std::optional<int64_t> intAttr(const pugi::xml_node& node, const char* name, const std::string& where) {
    // A missing attribute gives nullopt, so the caller can pick a default. One that is present but
    // malformed is an error and never falls back to that default.
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) return std::nullopt;
    std::string_view text = attr.value();
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "12px" would pass as 12 without the
    // comparison of end. Leading spaces and a plus sign are refused too.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        fail(where + ": " + name + " " + shown(text) + " is not a whole number");
    return value;
}

// Gives the attribute, or the fallback if it is absent; with no fallback the attribute is
// required. The fallback goes through the same range check as a written value.
int intInRange(const pugi::xml_node& node, const char* name, std::optional<int64_t> fallback,
               int64_t lo, int64_t hi, const std::string& where) {
    std::optional<int64_t> value = intAttr(node, name, where);
    if (!value) value = fallback;
    if (!value) fail(where + ": " + name + " is missing");
    if (*value < lo || *value > hi)
        fail(where + ": " + name + " " + std::to_string(*value) + " is outside " + std::to_string(lo) +
             ".." + std::to_string(hi));
    // Callers pass limits that fit an int, so the narrowing loses nothing once the range check has
    // passed.
    return static_cast<int>(*value);
}

float opacityAttr(const pugi::xml_node& node, const std::string& where) {
    pugi::xml_attribute attr = node.attribute("opacity");
    if (!attr) return 1.0f;
    std::string_view text = attr.value();
    float value = 0.0f;
    auto [end, ec] = vx::fromChars(text.data(), text.data() + text.size(), value);
    // NaN has to be refused here, since std::clamp would return it unchanged. Finite values out of
    // range are accepted and clamped, so 1.5 becomes 1.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        fail(where + ": opacity " + shown(text) + " is not a number");
    return std::clamp(value, 0.0f, 1.0f);
}

// ---- paths

void splitInto(std::string_view path, std::vector<std::string>& parts, const std::string& what) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // An empty stack means the map's directory itself, so the path is refused as soon as
            // it steps above it, even if later components would lead back in.
            if (parts.empty()) fail(what + " " + shown(path) + " lies outside the map's directory");
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        // When the last component ends at path.size(), this moves start past it and ends the loop.
        // The <= in the condition also admits one empty component after a trailing slash, which is
        // dropped.
        start = end + 1;
    }
}

// Resolves a relative path written in a file whose directory is baseRel (relative to the map's
// directory). The result is relative to the map's directory and never leaves it.
std::string resolveInside(const std::string& baseRel, std::string_view source, const std::string& what) {
    if (source.empty()) fail(what + " has no path");
    // Must run before the split: a leading slash would yield an empty component there and be
    // dropped, turning "/img/a.png" into a relative path. A letter followed by a colon counts as a
    // drive prefix.
    bool absolute = source[0] == '/' || source[0] == '\\' ||
                    (source.size() >= 2 && source[1] == ':' && std::isalpha(static_cast<unsigned char>(source[0])));
    if (absolute) fail(what + " " + shown(source) + " is an absolute path");
    std::vector<std::string> parts;
    splitInto(baseRel, parts, what);
    splitInto(source, parts, what);
    // Paths such as "." or "tiles/.." cancel out to the map's directory, which is not a file.
    if (parts.empty()) fail(what + " " + shown(source) + " names no file");
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Looks for '/' only, which is enough for the paths resolveInside builds. A file directly in the
// map's directory gives "", the base that adds no components.
std::string directoryPart(const std::string& rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& rel) {
    // An empty directory stands for the current one. Putting a slash in front of rel would make
    // the path absolute.
    if (dir.empty()) return rel;
    if (dir.back() == '/') return dir + rel;
    return dir + "/" + rel;
}

std::optional<std::string> readWholeFile(const std::string& path, int64_t maxBytes, std::string& why) {
    std::error_code ec;
    // Directories and other non-regular files are reported as not found, as are paths whose status
    // can't be obtained.
    if (!std::filesystem::is_regular_file(path, ec)) {
        why = "not found";
        return std::nullopt;
    }
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    if (size > static_cast<uintmax_t>(maxBytes)) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string data(static_cast<size_t>(size), '\0');
    // A file that has become shorter since its size was taken fails here instead of leaving zero
    // bytes at the end. An empty file reads successfully as an empty string.
    if (!in || !in.read(data.data(), static_cast<std::streamsize>(data.size()))) {
        why = "cannot be read";
        return std::nullopt;
    }
    return data;
}

// ---- layer data

std::vector<uint32_t> decodeCsv(std::string_view text, size_t expected, const std::string& where) {
    std::vector<uint32_t> gids;
    gids.reserve(expected);
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && isSpace(text[i])) ++i;
    };
    skipSpace();
    while (i < text.size()) {
        uint32_t value = 0;
        // Parsing as uint32_t accepts the full 32 bits, since a gid may still carry its flip flags
        // here. A minus sign or a larger number sets ec.
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
        if (ec != std::errc()) {
            size_t stop = text.find_first_of(",\r\n", i);
            fail(where + ": CSV value " + shown(text.substr(i, stop == std::string_view::npos ? stop : stop - i)) +
                 " is not a tile id");
        }
        // Checked before the push, so surplus data stops at the first extra value and the vector
        // never outgrows its reservation.
        if (gids.size() == expected) fail(where + ": CSV data holds more than " + std::to_string(expected) + " tiles");
        gids.push_back(value);
        i = static_cast<size_t>(end - text.data());
        skipSpace();
        if (i == text.size()) break;
        if (text[i] != ',') fail(where + ": CSV data has " + shown(text.substr(i, 1)) + " where a comma belongs");
        ++i;
        skipSpace();  // a trailing comma before the end is tolerated
    }
    if (gids.size() != expected)
        fail(where + ": CSV data holds " + std::to_string(gids.size()) + " tiles, expected " + std::to_string(expected));
    return gids;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Collects six bits per symbol and emits a byte whenever eight or more are waiting. "AQAAAA==" has
// six symbols, so 36 bits: the bytes 1, 0, 0, 0 come out and the last four bits are dropped. White
// space is skipped anywhere.
std::vector<uint8_t> decodeBase64(std::string_view text, const std::string& where) {
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int bitCount = 0;
    size_t symbols = 0, padding = 0;
    for (char c : text) {
        if (isSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = base64Value(c);
        // Once a '=' has been seen, only more '=' or white space may follow.
        if (v < 0 || padding > 0) fail(where + ": base64 data holds " + shown(std::string_view(&c, 1)));
        ++symbols;
        // Bits already emitted are shifted up and eventually out of the 32-bit value. At most six
        // are still waiting before this step, so none that matter are lost.
        bits = (bits << 6) | static_cast<uint32_t>(v);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            out.push_back(static_cast<uint8_t>((bits >> bitCount) & 0xFF));
        }
    }
    // A remainder of one symbol carries only six bits, too few for a byte. Padding may be left out
    // altogether, but if present it must be at most two signs and fill the last group of four.
    bool lengthOk = symbols % 4 != 1 && (padding == 0 || (symbols + padding) % 4 == 0) && padding <= 2;
    if (!lengthOk) fail(where + ": base64 data has a broken length");
    return out;
}

// Inflates the whole input in one call into a buffer of known size, so the output is bounded by
// expected whatever the data would grow to.
std::vector<uint8_t> inflateExact(const std::vector<uint8_t>& in, size_t expected, bool gzip,
                                  const std::string& where) {
    const char* kind = gzip ? "gzip" : "zlib";
    // zlib counts its input in a uInt, so a longer size would be cut by the cast below.
    if (in.size() > UINT_MAX) fail(where + ": " + kind + " data is too large");
    z_stream zs{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper; without it a zlib wrapper is
    // expected. Data in the other wrapper is refused.
    if (inflateInit2(&zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) fail(where + ": cannot start " + kind);
    // One byte more than needed, so that data inflating to too much is seen as such.
    std::vector<uint8_t> out(expected + 1);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int ret = inflate(&zs, Z_FINISH);
    // Both counters are taken before inflateEnd, and the stream is released before any of the
    // checks below can throw.
    size_t produced = zs.total_out;
    size_t leftover = zs.avail_in;
    inflateEnd(&zs);
    // The stream reached its own end, but may still be too short, or fill the spare byte and be
    // one too long.
    if (ret == Z_STREAM_END) {
        if (produced != expected)
            fail(where + ": " + kind + " data inflates to " + std::to_string(produced) + " bytes, expected " +
                 std::to_string(expected));
        if (leftover != 0) fail(where + ": " + kind + " data has bytes after its end");
        out.resize(expected);
        return out;
    }
    // Without a stream end, a filled spare byte means there is too much output. If it is still
    // free, the input ran out first and the data is truncated.
    if ((ret == Z_OK || ret == Z_BUF_ERROR) && produced > expected)
        fail(where + ": " + kind + " data inflates to more than " + std::to_string(expected) + " bytes");
    if (ret == Z_OK || ret == Z_BUF_ERROR) fail(where + ": " + kind + " data is truncated");
    fail(where + ": " + kind + " data is damaged");
}

// Gids are stored low byte first, and assembling them by shifts gives the same result on any host.
// Bytes 05 00 00 80 become 0x80000005, which readLayer later masks to gid 5.
std::vector<uint32_t> gidsFromBytes(const std::vector<uint8_t>& bytes, size_t expected, const std::string& where) {
    // For uncompressed base64 this is the only check of the amount of data; inflateExact has
    // already ensured it for the compressed kinds.
    if (bytes.size() != expected * 4)
        fail(where + ": data holds " + std::to_string(bytes.size()) + " bytes, expected " +
             std::to_string(expected * 4));
    std::vector<uint32_t> gids(expected);
    for (size_t i = 0; i < expected; ++i) {
        const uint8_t* p = bytes.data() + i * 4;
        gids[i] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    return gids;
}

std::vector<uint32_t> decodeTileElements(const pugi::xml_node& data, size_t expected, const std::string& where) {
    std::vector<uint32_t> gids;
    gids.reserve(expected);
    for (pugi::xml_node tile : data.children("tile")) {
        if (gids.size() == expected) fail(where + ": data holds more than " + std::to_string(expected) + " tiles");
        std::optional<int64_t> gid = intAttr(tile, "gid", where);
        if (gid && (*gid < 0 || *gid > int64_t{UINT32_MAX}))
            fail(where + ": gid " + std::to_string(*gid) + " is not a tile id");
        // A tile element without a gid attribute is an empty cell. It still counts, since a cell's
        // position follows from its index alone.
        gids.push_back(gid ? static_cast<uint32_t>(*gid) : 0);
    }
    if (gids.size() != expected)
        fail(where + ": data holds " + std::to_string(gids.size()) + " tiles, expected " + std::to_string(expected));
    return gids;
}

// Joins all direct text and CDATA pieces, because a comment inside the element splits its text
// into several nodes.
std::string textOf(const pugi::xml_node& node) {
    std::string text;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    return text;
}

// Picks the decoder from the two attributes; an absent one reads as "". Each path returns exactly
// expected gids or fails, which gidAt relies on when it indexes by width and height.
std::vector<uint32_t> decodeLayerData(const pugi::xml_node& data, size_t expected, const std::string& where) {
    if (data.child("chunk")) fail(where + ": chunked (infinite) data is not supported");
    std::string_view encoding = data.attribute("encoding").value();
    std::string_view compression = data.attribute("compression").value();
    if (encoding != "" && encoding != "csv" && encoding != "base64")
        fail(where + ": unknown data encoding " + shown(encoding));
    if (compression != "" && compression != "zlib" && compression != "gzip")
        fail(where + ": unknown data compression " + shown(compression));
    // Compressed bytes can't stand in XML as they are, so compression combined with CSV or tile
    // elements is refused rather than ignored.
    if (compression != "" && encoding != "base64")
        fail(where + ": compression " + shown(compression) + " needs base64 encoding");

    if (encoding == "") return decodeTileElements(data, expected, where);
    std::string text = textOf(data);
    if (encoding == "csv") return decodeCsv(text, expected, where);
    std::vector<uint8_t> bytes = decodeBase64(text, where);
    if (compression != "") bytes = inflateExact(bytes, expected * 4, compression == "gzip", where);
    return gidsFromBytes(bytes, expected, where);
}

// ---- tilesets and layers

struct Context {
    std::string mapDir;
    const ImageSizeProbe* probe = nullptr;
    int64_t cellsLeft = kTmxMaxMapCells;
};

// Reads the tile grid of a tileset element; baseRel is the directory of the file it is in.
TmxTileset readTilesetBody(const pugi::xml_node& node, int firstGid, const std::string& baseRel,
                           const Context& ctx, const std::string& where) {
    TmxTileset ts;
    ts.firstGid = firstGid;
    ts.name = node.attribute("name").value();
    ts.tileWidth = intInRange(node, "tilewidth", std::nullopt, 1, kTmxMaxTileSize, where);
    ts.tileHeight = intInRange(node, "tileheight", std::nullopt, 1, kTmxMaxTileSize, where);
    ts.spacing = intInRange(node, "spacing", 0, 0, kTmxMaxTileSize, where);
    ts.margin = intInRange(node, "margin", 0, 0, kTmxMaxTileSize, where);

    pugi::xml_node image = node.child("image");
    if (!image) fail(where + ": no <image>");
    ts.imageSource = image.attribute("source").value();
    ts.imagePath = joinPath(ctx.mapDir, resolveInside(baseRel, ts.imageSource, where + ": image"));
    // Tests whether the std::function holds a callable, not whether the pointer is null. A probe's
    // answer takes the place of the width and height written in the file, which are then not read.
    if (*ctx.probe) {
        int w = 0, h = 0;
        if (!(*ctx.probe)(ts.imagePath, w, h)) fail(where + ": image " + shown(ts.imageSource) + " cannot be read");
        if (w < 1 || h < 1 || w > kTmxMaxImageSize || h > kTmxMaxImageSize)
            fail(where + ": image " + shown(ts.imageSource) + " has a size of " + std::to_string(w) + " x " +
                 std::to_string(h));
        ts.imageWidth = w;
        ts.imageHeight = h;
    } else {
        ts.imageWidth = intInRange(image, "width", std::nullopt, 1, kTmxMaxImageSize, where + ": image");
        ts.imageHeight = intInRange(image, "height", std::nullopt, 1, kTmxMaxImageSize, where + ": image");
    }

    // Tiles that fit whole: the margin on the left/top, a spacing between tiles.
    auto fitting = [](int64_t side, int64_t margin, int64_t spacing, int64_t tile) -> int64_t {
        // n tiles have n - 1 gaps, so one spacing is added before dividing. With side 100, margin
        // 2, spacing 1 and tile 16 this is 99 / 17 = 5; a sixth tile would need 103 pixels. The
        // first test gives 0 when not even one tile fits.
        return side - margin < tile ? 0 : (side - margin + spacing) / (tile + spacing);
    };
    int64_t fitColumns = fitting(ts.imageWidth, ts.margin, ts.spacing, ts.tileWidth);
    int64_t fitRows = fitting(ts.imageHeight, ts.margin, ts.spacing, ts.tileHeight);
    if (fitColumns < 1 || fitRows < 1) fail(where + ": tile size, spacing and margin leave no tile in the image");
    // The file may state fewer columns or tiles than fit, but not more, which keeps the rectangles
    // from tileRect inside the image. The columns come first because the limit on the tile count
    // is built from them.
    ts.columns = intInRange(node, "columns", fitColumns, 1, fitColumns, where);
    ts.tileCount = intInRange(node, "tilecount", ts.columns * fitRows, 1, ts.columns * fitRows, where);
    // Layer gids are masked to kTmxGidMask, so a tile id above it could never be matched.
    if (int64_t{firstGid} + ts.tileCount - 1 > int64_t{kTmxGidMask})
        fail(where + ": tile ids run past the largest gid");
    return ts;
}

// Handles both forms: a tileset written in the map, and one that names an external file. The first
// gid comes from the map's element either way, since it belongs to this use of the tileset.
TmxTileset readTileset(const pugi::xml_node& node, const Context& ctx, size_t index) {
    std::string where = "tileset " + std::to_string(index);
    int firstGid = intInRange(node, "firstgid", std::nullopt, 1, kTmxGidMask, where);
    pugi::xml_attribute source = node.attribute("source");
    if (!source) {
        if (node.attribute("name")) where = "tileset " + shown(node.attribute("name").value());
        return readTilesetBody(node, firstGid, "", ctx, where);
    }

    std::string rel = resolveInside("", source.value(), where + ": file");
    where = "tileset " + shown(source.value());
    std::string why;
    std::optional<std::string> text = readWholeFile(joinPath(ctx.mapDir, rel), kMaxTilesetFileBytes, why);
    if (!text) fail(where + ": " + why);
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(text->data(), text->size());
    if (!parsed) fail(where + ": malformed XML at byte " + std::to_string(parsed.offset) + ": " + parsed.description());
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "tileset") fail(where + ": the root element is not <tileset>");
    // Following a further source could go on without end if files named each other.
    if (root.attribute("source")) fail(where + ": a tileset file cannot point to another one");
    // Image paths in a tileset file are relative to that file, so its directory becomes the base.
    // For "tiles/a.tsx", an image "a.png" resolves to "tiles/a.png".
    return readTilesetBody(root, firstGid, directoryPart(rel), ctx, where);
}

// The map's size must already be read, as it is the default for a layer without its own. The
// context is not const because the layer takes its cells from the shared budget.
TmxLayer readLayer(const pugi::xml_node& node, const TmxMap& map, Context& ctx, size_t index) {
    TmxLayer layer;
    layer.name = node.attribute("name").value();
    std::string where = node.attribute("name") ? "layer " + shown(layer.name) : "layer " + std::to_string(index);
    layer.width = intInRange(node, "width", map.width, 1, kTmxMaxLayerCells, where);
    layer.height = intInRange(node, "height", map.height, 1, kTmxMaxLayerCells, where);
    int64_t cells = int64_t{layer.width} * layer.height;
    // Each side alone may reach the cell limit, so the product needs its own check. 128 x 128 is
    // 16384 and passes; 129 x 128 is 16512 and fails.
    if (cells > kTmxMaxLayerCells)
        fail(where + ": " + std::to_string(cells) + " cells is more than " + std::to_string(kTmxMaxLayerCells));
    // Both cell limits are tested before the data is decoded, so an oversized layer costs no
    // decoding. Four layers of 16384 cells use up the budget of 65536.
    if (cells > ctx.cellsLeft) fail(where + ": the map's layers hold more than " + std::to_string(kTmxMaxMapCells) + " cells");
    ctx.cellsLeft -= cells;

    std::optional<int64_t> visible = intAttr(node, "visible", where);
    layer.visible = !visible || *visible != 0;
    layer.opacity = opacityAttr(node, where);

    pugi::xml_node data = node.child("data");
    if (!data) fail(where + ": no <data>");
    layer.gids = decodeLayerData(data, static_cast<size_t>(cells), where);
    // Clears the flip and rotation bits, so that the gids can be compared with tileset ranges. The
    // orientation of a tile is not kept.
    for (uint32_t& gid : layer.gids) gid &= kTmxGidMask;
    return layer;
}

// Puts the tilesets into the order tilesetFor needs. A first gid of 1 with 100 tiles means the
// next may start at 101 or later; gaps are allowed, while equal first gids fail because a tileset
// has at least one tile.
void checkTilesets(std::vector<TmxTileset>& tilesets) {
    std::stable_sort(tilesets.begin(), tilesets.end(),
                     [](const TmxTileset& a, const TmxTileset& b) { return a.firstGid < b.firstGid; });
    for (size_t i = 1; i < tilesets.size(); ++i) {
        const TmxTileset& prev = tilesets[i - 1];
        if (int64_t{prev.firstGid} + prev.tileCount > tilesets[i].firstGid)
            fail("tilesets " + shown(prev.name) + " and " + shown(tilesets[i].name) + " share tile ids from " +
                 std::to_string(tilesets[i].firstGid));
    }
}

// Runs after the sort, as tilesetFor depends on it. The index is turned back into a cell for the
// message: index 13 in a layer 5 wide is (3, 2).
void checkGids(const TmxMap& map) {
    for (const TmxLayer& layer : map.layers) {
        for (size_t i = 0; i < layer.gids.size(); ++i) {
            uint32_t gid = layer.gids[i];
            if (gid == 0 || map.tilesetFor(gid)) continue;
            size_t width = static_cast<size_t>(layer.width);
            fail("layer " + shown(layer.name) + ": gid " + std::to_string(gid) + " at (" + std::to_string(i % width) +
                 ", " + std::to_string(i / width) + ") is outside every tileset");
        }
    }
}

// Strings are copied out of the XML document into the map, so nothing in the result refers to doc
// once it is destroyed here.
TmxMap readMap(std::string_view xml, Context& ctx) {
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed) fail("malformed XML at byte " + std::to_string(parsed.offset) + ": " + parsed.description());
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "map") fail("the root element is not <map>");

    TmxMap map;
    map.orientation = root.attribute("orientation").value();
    if (map.orientation != "orthogonal")
        fail("orientation " + shown(map.orientation) + " is not supported (only orthogonal)");
    std::optional<int64_t> infinite = intAttr(root, "infinite", "map");
    if (infinite && *infinite != 0) fail("infinite maps are not supported");
    map.width = intInRange(root, "width", std::nullopt, 1, kTmxMaxLayerCells, "map");
    map.height = intInRange(root, "height", std::nullopt, 1, kTmxMaxLayerCells, "map");
    if (int64_t{map.width} * map.height > kTmxMaxLayerCells)
        fail("map: " + std::to_string(map.width) + " x " + std::to_string(map.height) + " cells is more than " +
             std::to_string(kTmxMaxLayerCells));
    map.tileWidth = intInRange(root, "tilewidth", std::nullopt, 1, kTmxMaxTileSize, "map");
    map.tileHeight = intInRange(root, "tileheight", std::nullopt, 1, kTmxMaxTileSize, "map");

    for (pugi::xml_node child : root.children()) {
        std::string_view name = child.name();
        if (name == "tileset") {
            map.tilesets.push_back(readTileset(child, ctx, map.tilesets.size()));
        } else if (name == "layer") {
            map.layers.push_back(readLayer(child, map, ctx, map.layers.size()));
        } else if (name == "group") {
            // Skipping a group would silently lose any tile layers nested in it, so the map is
            // refused instead.
            fail("group layers are not supported");
        }
        // Object groups, image layers and properties carry no tiles; they are skipped.
    }
    checkTilesets(map.tilesets);
    checkGids(map);
    return map;
}

}  // namespace

const TmxLayer* TmxMap::layer(const std::string& name) const {
    for (const TmxLayer& l : layers)
        if (l.name == name) return &l;
    return nullptr;
}

// Finds the first tileset starting after gid and steps back one. With first gids 1 and 101, gid
// 100 leads to the first tileset and 101 to the second. The final contains test rejects gids in a
// gap or past the last range.
const TmxTileset* TmxMap::tilesetFor(uint32_t gid) const {
    auto after = std::upper_bound(tilesets.begin(), tilesets.end(), gid, [](uint32_t g, const TmxTileset& ts) {
        return g < static_cast<uint32_t>(ts.firstGid);
    });
    // Also the way out for gid 0 and for a map without tilesets, where there is no element to step
    // back to.
    if (after == tilesets.begin()) return nullptr;
    const TmxTileset& ts = *(after - 1);
    return ts.contains(gid) ? &ts : nullptr;
}

bool TmxMap::tileRect(uint32_t gid, int& x, int& y, int& w, int& h) const {
    const TmxTileset* ts = tilesetFor(gid);
    if (!ts || ts->columns < 1) return false;
    // Tiles are numbered from 0 along each row. With first gid 1, 5 columns, 16-pixel tiles,
    // margin 2 and spacing 1, gid 8 is local 7: column 2, row 1, so x is 2 + 2 * 17 = 36 and y is
    // 2 + 17 = 19.
    int local = static_cast<int>(gid - static_cast<uint32_t>(ts->firstGid));
    x = ts->margin + (local % ts->columns) * (ts->tileWidth + ts->spacing);
    y = ts->margin + (local / ts->columns) * (ts->tileHeight + ts->spacing);
    w = ts->tileWidth;
    h = ts->tileHeight;
    return true;
}

std::optional<TmxMap> parseTmx(std::string_view xml, const std::string& mapDir, const ImageSizeProbe& probe,
                               std::string* error) {
    Context ctx;
    ctx.mapDir = mapDir;
    ctx.probe = &probe;
    // Only TmxError becomes an error message; anything else, such as a failed allocation or an
    // exception from the probe, passes on to the caller. On success the error string is left
    // untouched.
    try {
        return readMap(xml, ctx);
    } catch (const TmxError& e) {
        if (error) *error = e.message;
        return std::nullopt;
    }
}

std::optional<TmxMap> loadTmxFile(const std::string& path, const ImageSizeProbe& probe, std::string* error) {
    std::string why;
    std::optional<std::string> text = readWholeFile(path, kMaxMapFileBytes, why);
    if (!text) {
        if (error) *error = path + ": " + why;
        return std::nullopt;
    }
    // A bare file name has an empty parent path, which joinPath takes as the current directory.
    std::string dir = std::filesystem::path(path).parent_path().string();
    std::optional<TmxMap> map = parseTmx(*text, dir, probe, error);
    // parseTmx has just filled the message, and its text doesn't name the map file, so the path is
    // put in front here.
    if (!map && error) *error = path + ": " + *error;
    return map;
}

}  // namespace vx
