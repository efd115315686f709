// The window's small decisions on their own: the letterbox fit, the window's kept place, the
// stick read as buttons, the page's canvas put only where its pixels changed, and the console's
// key names as SDL knows them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/key_bindings.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/shown_tiles.h"
#include "engine/sdl/stick_axis.h"
#include "engine/sdl/window_place.h"

namespace {

using vx::sdl::Letterbox;
using vx::sdl::StickAxis;

TEST(Letterbox, FitsUniformlyCentredWithBars) {
    struct Case {
        vx::Size output;
        float scale;
        vx::Rect area;
    };
    const vx::Size scene{540, 960};
    const std::vector<Case> cases{
        {{540, 960}, 1, {0, 0, 540, 960}},
        {{720, 960}, 1, {90, 0, 540, 960}},       // bars left and right
        {{540, 1200}, 1, {0, 120, 540, 960}},     // bars above and below
        {{1080, 1920}, 2, {0, 0, 1080, 1920}},    // high-DPI output or a doubled window
        {{1920, 1080}, 1.125f, {656.25f, 0, 607.5f, 1080}},  // full screen, landscape
        {{270, 960}, 0.5f, {0, 240, 270, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.output.width << "x" << c.output.height);
        Letterbox box{scene, c.output};
        EXPECT_FLOAT_EQ(box.scale(), c.scale);
        vx::Rect a = box.area();
        EXPECT_FLOAT_EQ(a.minX(), c.area.minX());
        EXPECT_FLOAT_EQ(a.minY(), c.area.minY());
        EXPECT_FLOAT_EQ(a.size.width, c.area.size.width);
        EXPECT_FLOAT_EQ(a.size.height, c.area.size.height);
        // The scene's bottom-left corner is the area's bottom-left (y flips); points come back.
        vx::Vec2 corner = box.toOutput({0, 0});
        EXPECT_FLOAT_EQ(corner.x, a.minX());
        EXPECT_FLOAT_EQ(corner.y, a.maxY());
        for (vx::Vec2 p : {vx::Vec2{0, 0}, vx::Vec2{540, 960}, vx::Vec2{123.5f, 700.25f}}) {
            vx::Vec2 back = box.toScene(box.toOutput(p));
            EXPECT_NEAR(back.x, p.x, 1e-3);
            EXPECT_NEAR(back.y, p.y, 1e-3);
        }
    }
}

TEST(Letterbox, LargestBoxOfTheConsolesShapeInAnyWindow) {
    struct Case {
        vx::Size window, box;
    };
    const vx::Size shape{9, 16};
    const std::vector<Case> cases{
        {{540, 960}, {540, 960}},      // the shape itself
        {{1280, 720}, {405, 720}},     // landscape: bars left and right
        {{1920, 1080}, {607, 1080}},   // full HD screen
        {{7680, 4320}, {2430, 4320}},  // the largest screens
        {{300, 400}, {225, 400}},
        {{400, 300}, {168, 300}},
        {{200, 200}, {112, 200}},      // the smallest window
        {{1080, 2400}, {1080, 1920}},  // a tall phone: bars above and below
        {{390, 693}, {390, 693}},      // the whole-point box the page makes for a phone
        {{1, 1}, {1, 1}},              // never empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
        vx::Size box = vx::sdl::largestBoxOfShape(c.window, shape);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
    }
    // Without a shape the box is the window.
    vx::Size whole = vx::sdl::largestBoxOfShape({1280, 720}, {0, 0});
    EXPECT_EQ(whole.width, 1280);
    EXPECT_EQ(whole.height, 720);
}

TEST(WindowPlace, AKeptPlaceIsUsedOnlyWhereTheWindowShowsOnADisplay) {
    using vx::sdl::ScreenRect;
    // Two displays side by side, the second one lower and smaller.
    const std::vector<ScreenRect> displays{{0, 0, 1920, 1080}, {1920, 200, 1280, 720}};
    struct Case {
        ScreenRect window;
        bool shows;
    };
    const Case cases[] = {
        {{100, 100, 540, 960}, true},
        {{1900, 100, 540, 960}, false},   // 20 points of it on the first, its top above the second
        {{1856, 100, 540, 960}, true},    // 64 points still on the first display
        {{2500, 300, 540, 960}, true},    // on the second display, past its bottom
        {{2500, 100, 540, 960}, false},   // above the second display, right of the first
        {{5000, 3000, 540, 960}, false},  // a display that is gone
        {{-600, 100, 540, 960}, false},   // left of every display
        {{-500, 100, 540, 960}, false},   // 40 points showing
        {{100, 1050, 540, 960}, false},   // only 30 points of its top on the screen
        {{100, -40, 540, 960}, false},    // its title bar off the top
        {{3160, 880, 40, 40}, true},      // a small window wholly in the second display's corner
        {{100, 100, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "," << c.window.y << " " << c.window.width << "x" << c.window.height);
        EXPECT_EQ(vx::sdl::showsOnADisplay(c.window, displays), c.shows);
    }
    EXPECT_FALSE(vx::sdl::showsOnADisplay({0, 0, 540, 960}, {}));
}

// A picture of 100 x 70 pixels (tiles of 32: four columns, the last 4 wide; three rows, the
// last 6 high) and what the canvas is put of it after each frame.
class ShownTilesTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 100, kHeight = 70;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight * 4, 0);
    vx::sdl::ShownTiles shown;

    void SetUp() override { shown.reset(kWidth, kHeight); }
    void paint(int x, int y, uint8_t value) { pixels[(y * kWidth + x) * 4 + 1] = value; }
    std::vector<SDL_Rect> put(const std::vector<SDL_Rect>& parts) { return shown.changed(pixels.data(), parts); }
    static bool same(const std::vector<SDL_Rect>& a, const std::vector<SDL_Rect>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) return false;
        return true;
    }
};

TEST_F(ShownTilesTest, OnlyTilesWhosePixelsDifferFromTheShownOnesArePut) {
    // Unknown tiles are put, the parts' tiles whole, clipped to the picture; runs of a row are one.
    EXPECT_TRUE(same(put({{10, 10, 60, 5}, {97, 65, 3, 5}}), {{0, 0, 96, 32}, {96, 64, 4, 6}}));
    // The same pixels drawn again: nothing.
    EXPECT_TRUE(put({{10, 10, 60, 5}, {97, 65, 3, 5}}).empty());
    // One pixel of the part changed: its tile alone.
    paint(40, 12, 200);
    EXPECT_TRUE(same(put({{10, 10, 60, 5}}), {{32, 0, 32, 32}}));
    // Changed back to what was shown before that: put again.
    paint(40, 12, 0);
    EXPECT_TRUE(same(put({{10, 10, 60, 5}}), {{32, 0, 32, 32}}));
    // Two changes in one row, a tile apart: two runs; a part outside the picture is left out.
    put({{0, 33, 100, 20}});
    paint(5, 40, 1);
    paint(70, 40, 1);
    EXPECT_TRUE(same(put({{0, 33, 100, 20}, {120, 0, 10, 10}}), {{0, 32, 32, 32}, {64, 32, 32, 32}}));
}

TEST_F(ShownTilesTest, AfterTheWholePictureIsPutEveryTileIsUnknownAgain) {
    put({{0, 0, kWidth, kHeight}});
    EXPECT_TRUE(put({{0, 0, kWidth, kHeight}}).empty());
    shown.reset(kWidth, kHeight);  // the whole picture put
    EXPECT_TRUE(same(put({{33, 33, 2, 2}}), {{32, 32, 32, 32}}));
}

TEST(StickAxis, OnePressPerPush) {
    struct Case {
        const char* name;
        std::vector<int> values;
        std::vector<int> states;
    };
    const std::vector<Case> cases{
        {"inside the dead zone", {0, 9000, 15000, -15000}, {0, 0, 0, 0}},
        {"push and let go", {20000, 32767, 0}, {1, 1, 0}},
        {"wobble between the thresholds stays pressed", {-20000, -12000, -17000, -9000, -7000}, {-1, -1, -1, -1, 0}},
        {"straight over to the other side", {30000, -30000, 0}, {1, -1, 0}},
        {"back past the centre, not far enough", {30000, -10000, -20000}, {1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StickAxis axis;
        std::vector<int> states;
        for (int v : c.values) states.push_back(axis.update(v));
        EXPECT_EQ(states, c.states);
    }
}

}  // namespace

TEST(KeyBindings, EveryKeyAndPadButtonNameIsOneSdlKnows) {
    const vx::sdl::InputBindings b = app::consoleKeyBindings();
    std::vector<std::string> keys = b.fullscreenKeys;
    for (const auto& k : b.keys) keys.push_back(k.name);
    for (const std::string& name : keys) EXPECT_NE(SDL_GetKeyFromName(name.c_str()), SDLK_UNKNOWN) << name;
    for (const auto& p : b.padButtons)
        EXPECT_NE(SDL_GameControllerGetButtonFromString(p.name.c_str()), SDL_CONTROLLER_BUTTON_INVALID) << p.name;
    EXPECT_EQ(SDL_GetKeyFromName("AC Back"), SDLK_AC_BACK);
    EXPECT_EQ(SDL_GetKeyFromName("Keypad Enter"), SDLK_KP_ENTER);
}
