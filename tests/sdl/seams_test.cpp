// The board has no seams: at any scale the LCD's tiles meet without a gap, so nothing under the
// board (the console's gradient, the body) shows through between two cells. Each window size
// below makes the tiles a fractional number of output pixels wide and high.
#include "tests/sdl/window_run.h"

namespace window_test {
namespace {

TEST_F(WindowTest, BoardTilesMeetWithoutGapsAtOddScales) {
    struct WindowSize {
        int width, height;
    };
    const WindowSize sizes[] = {{1920, 1080}, {350, 620}, {400, 300}, {401, 713}, {777, 1381}, {613, 1000}};
    constexpr vx::Size kScene{540, 960};
    for (const WindowSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        runner::Options o = baseOptions("store_" + std::to_string(size.width));
        o.game = 0;  // the construction game: its first piece is in the top rows, the rest is empty
        o.level = 2;
        o.screenshot = (dir_ / "last.png").string();
        o.frames = 40;
        SeamCheck seen;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (frame == 10) window.setWindowSize(size.width, size.height);
            if (frame == 30) seen = checkSeams(window, kScene);
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_GT(seen.checked, 1000);
        EXPECT_EQ(seen.gaps, 0) << "what is under the board shows through at " << seen.gaps << " pixels, the first at "
                                << seen.firstGap;
        resetEngine();
    }
}

}  // namespace
}  // namespace window_test
