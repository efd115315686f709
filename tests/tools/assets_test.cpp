// The committed assets are exactly what tools/gen_assets.py writes, and every file the game
// loads by name is found through the asset lookup with the size the board needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "engine/file_utils.h"

namespace fs = std::filesystem;

namespace {

const fs::path kAssets = VEXMO_SOURCE_ASSETS;
// Built from kAssets, so it must stay below it: objects in one file are initialized in the order
// they are defined.
const fs::path kGenerator = kAssets.parent_path() / "tools" / "gen_assets.py";

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string, not as an error.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Paths are relative to root with forward slashes, so the sets of two different trees can be
// compared. Folders are left out, so an empty one goes unnoticed.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).generic_string());
    return names;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Width and height from a PNG file's header; (0, 0) if it is not a PNG.
std::pair<int, int> pngSize(const std::string& path) {
    // The signature takes 8 bytes and the chunk length 4, which puts IHDR at 12, the width at 16
    // and the height at 20. A missing file reads as empty and ends as (0, 0).
    std::string head = readAll(path).substr(0, 24);
    if (head.size() < 24 || head.compare(1, 3, "PNG") != 0 || head.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(head[at]) << 24) | (static_cast<unsigned char>(head[at + 1]) << 16) |
               (static_cast<unsigned char>(head[at + 2]) << 8) | static_cast<unsigned char>(head[at + 3]);
    };
    // Both numbers are big-endian: bytes 00 00 01 E0 make 256 + 224 = 480.
    return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// A folder that lives as long as the object. The path stays empty if it could not be created, so
// users check that first.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, hence a string of its own that can be
        // modified.
        std::string pattern = (fs::temp_directory_path() / "vexmo-assets-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~TempDir() {
        // With an error code remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

}  // namespace

// Every file under `generated` is the committed one under `committed`, and the other way round.
static void expectSameFiles(const fs::path& generated, const fs::path& committed) {
    // Adds the folder to each failure message, since the test calls this for three pairs of
    // folders.
    SCOPED_TRACE(committed.string());
    std::set<std::string> made = filesUnder(generated);
    std::set<std::string> kept = filesUnder(committed);
    for (const auto& name : made) {
        if (!kept.count(name)) {
            ADD_FAILURE() << name << " is generated but not committed (re-run tools/gen_assets.py)";
            continue;
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of
        // both files.
        EXPECT_TRUE(readAll(generated / name) == readAll(committed / name))
            << name << " differs from what the generator writes (re-run tools/gen_assets.py)";
    }
    // Names are enough in this direction: the loop above has already compared the contents of
    // files present on both sides.
    for (const auto& name : kept) EXPECT_TRUE(made.count(name)) << name << " is committed but the generator does not write it";
}

TEST(Assets, GeneratorReproducesTheCommittedFilesByteForByte) {
    ASSERT_TRUE(fs::is_regular_file(kGenerator)) << kGenerator;
    // Everything in out is compared with the assets, so the icons and the log need a second
    // folder.
    TempDir out, icons;
    // These stop the test before the command is built: with an empty path, the output would land
    // relative to the working directory.
    ASSERT_FALSE(out.path.empty());
    ASSERT_FALSE(icons.path.empty());
    // The assets, and the page's and the desktop's icons, each into a folder of its own.
    std::string cmd = "PYTHONDONTWRITEBYTECODE=1 python3 " + quoted(kGenerator) + " --out " + quoted(out.path) +
                      " --icons " + quoted(icons.path / "web") + " --desktop-icons " + quoted(icons.path / "desktop") +
                      " > " + quoted(icons.path / "generator.log") + " 2>&1";
    int rc = std::system(cmd.c_str());
    // The log lies beside web and desktop, not inside them, so the comparisons below do not count
    // it as a generated file.
    ASSERT_EQ(rc, 0) << "the generator failed:\n" << readAll(icons.path / "generator.log");

    const fs::path root = kAssets.parent_path();
    expectSameFiles(out.path, kAssets);
    expectSameFiles(icons.path / "web", root / "web" / "icons");
    expectSameFiles(icons.path / "desktop", root / "packaging" / "icons");
}

TEST(Assets, EveryFileTheGameLoadsIsFoundWithTheBoardsSizes) {
    auto& files = vx::FileUtils::instance();
    files.setAssetRoot(kAssets.string());
    files.setSearchPaths({"image", "image/Brick_Vexmo", "image/3x", "sound", "level_map", "letter_map", "fonts"});

    std::vector<std::string> names = {
        "big_rect.png", "small_rect.png", "Button_181.png", "small_line.png", "bg.png", "move_btn.png",
        "shoot_btn.png", "sound_on.png", "sound_off.png", "coffee.png", "map.tmx", "mini_map.tmx",
        "mapVexmo.tmx", "fonts/arial.ttf", "fonts/RingMatrix.ttf", "small_button.mp3", "start_game.mp3",
        "move.mp3", "shoot.mp3", "score_sound.mp3", "loose_sound.mp3", "begin_music.mp3", "explosion.mp3",
        "small_explosion.mp3", "shoot_long.mp3"};
    // Ten maps, level_0_map.tmx to level_9_map.tmx.
    for (int level = 0; level <= 9; ++level) names.push_back("level_" + std::to_string(level) + "_map.tmx");
    for (const auto& name : names) EXPECT_FALSE(files.findFile(name).empty()) << name << " is not found";

    // One cell of the 48-pixel board, and the animation frames the size of the 10 x 20 board.
    EXPECT_EQ(pngSize(files.findFile("black_square.png")), std::make_pair(48, 48));
    const std::string letters = "abcde";
    // Demo pictures per letter, in the order of letters: b has 6, the others 5. Both lists must
    // keep the same length, as g indexes both.
    const int demoFrames[] = {5, 6, 5, 5, 5};
    int frames = 0;
    for (size_t g = 0; g < letters.size(); ++g) {
        std::vector<std::string> pictures;
        for (int i = 0; i < 10; ++i) pictures.push_back(letters.substr(g, 1) + "_map_" + std::to_string(i) + ".png");
        for (int i = 0; i < demoFrames[g]; ++i)
            pictures.push_back(letters.substr(g, 1) + "_demo_" + std::to_string(i) + ".png");
        for (const auto& name : pictures) {
            std::string path = files.findFile(name);
            EXPECT_FALSE(path.empty()) << name << " is not found";
            // A missing picture is reported once, without a size check, and is not counted, so the
            // total at the end fails too.
            if (path.empty()) continue;
            // 10 columns of 48 pixels are 480, 20 rows are 960.
            EXPECT_EQ(pngSize(path), std::make_pair(480, 960)) << name;
            ++frames;
        }
    }
    // 5 letters with 10 map pictures make 50, and the demos add 5 + 6 + 5 + 5 + 5 = 26. A change
    // to either list or to the 10 must change this total.
    EXPECT_EQ(frames, 76);
}
