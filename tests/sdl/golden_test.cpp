// Golden screenshots: fixed scenes drawn by the window path with the software renderer must come
// out exactly as the committed pictures in tests/sdl/golden/. A change to the drawing code that is
// meant to change pixels re-blesses them: VEXMO_BLESS_GOLDEN=1 ctest -R Golden (then look at them).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/sdl/window_run.h"

#include "app/recording.h"

#ifndef VEXMO_GOLDEN_DIR
#error "VEXMO_GOLDEN_DIR names the folder of the committed pictures"
#endif

namespace window_test {
namespace {

struct GoldenScene {
    const char* name;
    int game;             // -1: the home scene
    int64_t frames;
    const char* script;   // presses, as the runner reads them
    bool replay = false;  // played as a recording of them (--replay): the REPLAY bar shows
};

const GoldenScene kScenes[] = {
    {"home", -1, 600, ""},  // the selector after the intro and the preload
    {"construction", 0, 300, ""},      // a game under way
    {"paused", 1, 200, "120 tap sp\n"},  // the tank battle, paused by S/P
    {"menu", -1, 310, "300 tap menu\n300 tap down\n"},  // the menu over the selector, its second row lit
    {"replay", 0, 300, "100 tap left\n", true},  // a construction game watched again
    {"settings", -1, 310, "300 tap settings\n300 tap left\n"},  // the settings, the volume a step down
    {"records", 2, 200, "150 tap records\n"},  // the records over a car race under way
};

struct Size2 {
    int width, height;
};
const Size2 kSizes[] = {{540, 960}, {1080, 1920}};

// Where the pictures differ: the count of differing pixels and the first one.
std::string compare(const vx::Image& want, const vx::Image& got) {
    if (want.width != got.width || want.height != got.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < want.rgba.size(); i += 4)
        if (std::memcmp(&want.rgba[i], &got.rgba[i], 4) != 0) {
            if (differ++ == 0) first = i / 4;
        }
    if (differ == 0) return "";
    return std::to_string(differ) + " pixels differ, the first at (" + std::to_string(first % want.width) + ", " +
           std::to_string(first / want.width) + ")";
}

class GoldenTest : public WindowTest {};

TEST_F(GoldenTest, FixedScenesDrawExactlyAsCommitted) {
    const bool bless = std::getenv("VEXMO_BLESS_GOLDEN") != nullptr;
    for (const Size2& size : kSizes)
        for (const GoldenScene& scene : kScenes) {
            const std::string file =
                std::string(scene.name) + "_" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png";
            SCOPED_TRACE(file);
            runner::Options o = baseOptions(file + "_store");
            o.width = size.width;
            o.height = size.height;
            o.game = scene.game;
            o.level = 2;
            o.frames = scene.frames;
            o.screenshot = (dir_ / file).string();
            if (scene.replay) {
                o.replayFile = (dir_ / (file + ".script")).string();
                std::ofstream(o.replayFile) << "# vexmo recording\n# version " << runner::programVersion()
                                            << "\n# seed 7\n# size " << size.width << "x" << size.height
                                            << "\n# game " << scene.game << " level 2 speed 0\n"
                                            << scene.script << "# end " << scene.frames << "\n";
                o.game = -1;
            } else if (*scene.script) {
                o.scriptFile = (dir_ / (file + ".script")).string();
                std::ofstream(o.scriptFile) << scene.script;
            }
            ASSERT_EQ(runWindow(o), 0);
            resetEngine();
            auto got = vx::decodeImageFile(o.screenshot);
            ASSERT_TRUE(got) << "no screenshot written";

            const fs::path golden = fs::path(VEXMO_GOLDEN_DIR) / file;
            if (bless) {
                fs::copy_file(o.screenshot, golden, fs::copy_options::overwrite_existing);
                continue;
            }
            auto want = vx::decodeImageFile(golden.string());
            ASSERT_TRUE(want) << "no committed picture " << golden << " (bless with VEXMO_BLESS_GOLDEN=1)";
            std::string difference = compare(*want, *got);
            if (!difference.empty()) {
                // Kept beside the build for a look.
                fs::copy_file(o.screenshot, fs::current_path() / ("golden_actual_" + file),
                              fs::copy_options::overwrite_existing);
            }
            EXPECT_EQ(difference, "") << "the picture drawn is kept as golden_actual_" << file;
        }
}

// A dark part of a picture: a run of connected pixels of ink (every channel under 70) and its
// bounding box.
struct InkBlob {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    size_t pixels = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool around(const InkBlob& inner) const {
        return left < inner.left && top < inner.top && right > inner.right && bottom > inner.bottom &&
               std::abs(left + right - inner.left - inner.right) <= 2 && std::abs(top + bottom - inner.top - inner.bottom) <= 2;
    }
};

std::vector<InkBlob> inkBlobs(const vx::Image& img) {
    auto inked = [&](int x, int y) {
        const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
        return std::max({p[0], p[1], p[2]}) < 70;
    };
    std::vector<uint8_t> seen(static_cast<size_t>(img.width) * img.height, 0);
    std::vector<InkBlob> blobs;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            if (seen[static_cast<size_t>(y) * img.width + x] || !inked(x, y)) continue;
            InkBlob b{x, y, x, y, 0};
            std::vector<std::pair<int, int>> todo{{x, y}};
            seen[static_cast<size_t>(y) * img.width + x] = 1;
            while (!todo.empty()) {
                auto [cx, cy] = todo.back();
                todo.pop_back();
                ++b.pixels;
                b.left = std::min(b.left, cx), b.right = std::max(b.right, cx);
                b.top = std::min(b.top, cy), b.bottom = std::max(b.bottom, cy);
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
                    uint8_t& s = seen[static_cast<size_t>(ny) * img.width + nx];
                    if (!s && inked(nx, ny)) {
                        s = 1;
                        todo.emplace_back(nx, ny);
                    }
                }
            }
            blobs.push_back(b);
        }
    return blobs;
}

// The darkest channel of the pixels right outside a blob's box.
int darkestAround(const vx::Image& img, const InkBlob& b) {
    int darkest = 255;
    auto take = [&](int x, int y) {
        const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
        darkest = std::min<int>({darkest, p[0], p[1], p[2]});
    };
    for (int x = b.left; x <= b.right; ++x) take(x, b.top - 1), take(x, b.bottom + 1);
    for (int y = b.top; y <= b.bottom; ++y) take(b.left - 1, y), take(b.right + 1, y);
    return darkest;
}

TEST_F(GoldenTest, LitCellsHaveWholePixelEdgesAtOddScales) {
    // A lit cell is a ring of ink around a square of ink, on the light LCD. Drawn crisp, the
    // pixels right outside the ring and right outside the square are the LCD's own; smoothed,
    // they are blends of ink and LCD (as dark as 58 - 74 here).
    const Size2 sizes[] = {{1280, 720}, {700, 1244}};  // the LCD drawn at 0.375 and 0.648 of its pictures
    for (const Size2& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        runner::Options o = baseOptions("crisp_" + std::to_string(size.width));
        o.width = size.width;
        o.height = size.height;
        o.game = 0;  // the construction game: a piece of four cells on the board and in the preview
        o.level = 2;
        o.frames = 300;
        o.screenshot = (dir_ / ("crisp_" + std::to_string(size.width) + ".png")).string();
        ASSERT_EQ(runWindow(o), 0);
        resetEngine();
        auto shot = vx::decodeImageFile(o.screenshot);
        ASSERT_TRUE(shot) << "no screenshot written";
        const std::vector<InkBlob> blobs = inkBlobs(*shot);
        int cells = 0;
        for (const InkBlob& square : blobs) {
            if (square.width() < 3 || std::abs(square.width() - square.height()) > 1 ||
                square.pixels < static_cast<size_t>(square.width() * square.height()))
                continue;
            for (const InkBlob& ring : blobs) {
                if (!ring.around(square)) continue;
                ++cells;
                EXPECT_GT(darkestAround(*shot, ring), 100) << "outside the cell at " << ring.left << ", " << ring.top;
                EXPECT_GT(darkestAround(*shot, square), 100) << "inside the cell at " << ring.left << ", " << ring.top;
            }
        }
        EXPECT_GE(cells, 8) << "the piece's four cells on the board and four in the preview";
    }
}

}  // namespace
}  // namespace window_test
