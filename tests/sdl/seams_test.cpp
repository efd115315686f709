// The board has no seams: at any scale the LCD's tiles meet without a gap, so nothing under the
// board (the console's gradient, the body) shows through between two cells. Each window size
// below makes the tiles a fractional number of output pixels wide and high.
#include "tests/sdl/window_run.h"

#include "engine/sdl/window_backend.h"
#include "engine/tmx_map.h"

namespace window_test {
namespace {

// The output rectangle (left, top, right, bottom) of the board's rows first..19, all columns.
struct PixelBox {
    int left, top, right, bottom;
};

PixelBox lowerBoard(const vx::Image& picture, vx::Size scene, int firstRow) {
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    const brick::MapData* map = view->boardMapData();
    const vx::Size tile = map->getMapLayer()->getMapTileSize();
    const vx::Vec2 bottomLeft = map->getPositionFromGrid(0, brick::kBoardRows - 1);
    const vx::Vec2 topRight = map->getPositionFromGrid(brick::kBoardCols - 1, firstRow);
    vx::sdl::Letterbox box{scene, {static_cast<float>(picture.width), static_cast<float>(picture.height)}};
    const vx::Vec2 a = box.toOutput(bottomLeft);
    const vx::Vec2 b = box.toOutput({topRight.x + tile.width, topRight.y + tile.height});
    // A pixel inside, away from the board's own outer edge.
    return {static_cast<int>(a.x) + 2, static_cast<int>(b.y) + 2, static_cast<int>(b.x) - 2, static_cast<int>(a.y) - 2};
}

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
        int gaps = 0, checked = 0;
        std::string firstGap;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (frame == 10) window.setWindowSize(size.width, size.height);
            if (frame != 30) return;
            auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
            ASSERT_TRUE(view && view->boardMapData() && view->boardMapData()->getMapLayer());
            auto* layer = dynamic_cast<vx::TMXLayer*>(view->boardMapData()->getMapLayer());
            ASSERT_NE(layer, nullptr);
            window.draw();
            const vx::Image withBoard = window.readPixels();
            layer->setVisible(false);
            window.draw();
            const vx::Image withoutBoard = window.readPixels();
            layer->setVisible(true);
            window.draw();
            const PixelBox inside = lowerBoard(withBoard, kScene, 6);
            ASSERT_GT(inside.right - inside.left, 20);
            ASSERT_GT(inside.bottom - inside.top, 20);
            for (int y = inside.top; y < inside.bottom; ++y)
                for (int x = inside.left; x < inside.right; ++x) {
                    const size_t i = (static_cast<size_t>(y) * withBoard.width + x) * 4;
                    ++checked;
                    if (std::equal(&withBoard.rgba[i], &withBoard.rgba[i] + 4, &withoutBoard.rgba[i])) {
                        if (gaps++ == 0) firstGap = std::to_string(x) + "," + std::to_string(y);
                    }
                }
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(gaps, 0) << "what is under the board shows through at " << gaps << " pixels, the first at "
                           << firstGap;
        resetEngine();
    }
}

}  // namespace
}  // namespace window_test
