// Shared by the window tests: runs of the headless runner and of the real window path in this
// process (offscreen video, dummy audio), and the board read back from the window's pixels.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_runner.h"
#include "app/runner_options.h"
#include "app/window_main.h"
#include "board/game_map.h"
#include "engine/animation.h"
#include "engine/button.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/headless/readout.h"
#include "engine/image.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/window_backend.h"
#include "engine/texture.h"
#include "engine/tmx_map.h"
#include "frame/console_view.h"

namespace window_test {

namespace fs = std::filesystem;

using Board = std::vector<std::string>;  // 20 rows of 10, '#' lit, top row first

// What a headless run showed, and where things are on its scene (the same layout as a window
// of the same size).
struct HeadlessRun {
    std::map<int64_t, Board> boards;      // by frame
    std::vector<vx::Vec2> cellCentres;    // row-major, top row first, scene coordinates
    std::map<std::string, vx::Vec2> buttonCentres;
    std::string scene;
};

// Everything a run leaves behind that the next run in this process must not see.
inline void resetEngine() {
    vx::Director::getInstance()->reset();
    vx::AnimationCache::instance().clear();
    vx::TextureCache::instance().removeAllTextures();
    vx::TextureCache::instance().setStorageScale(1);
    vx::EventLog::instance().clear();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An explicit choice (say x11 under Xvfb) wins; otherwise no display is needed.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The interactive loop draws in software too: the GL driver behind the offscreen video
        // leaks in a library it unloads, which the leak checker cannot tell from ours.
        setenv("SDL_RENDER_DRIVER", "software", 0);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        dir_ = fs::temp_directory_path() /
               ("vexmo_window_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        resetEngine();
    }
    void TearDown() override {
        resetEngine();
        fs::remove_all(dir_);
    }

    // Options both runs share: same size, seed and a fresh store of their own.
    runner::Options baseOptions(const std::string& store) const {
        runner::Options o;
        o.width = 540;
        o.height = 960;
        o.seed = 7;
        o.dataDir = (dir_ / store).string();
        return o;
    }

    // Runs the headless runner to the last dump frame with a script, keeping the final scene
    // long enough to read its layout.
    HeadlessRun runHeadless(runner::Options o, const std::string& script, const std::set<int64_t>& dumpAt) {
        o.headless = true;
        o.dumpAt = dumpAt;
        o.frames = *dumpAt.rbegin();
        if (!script.empty()) {
            o.scriptFile = (dir_ / "script.txt").string();
            std::ofstream(o.scriptFile) << script;
        }
        std::ostringstream out, err;
        EXPECT_EQ(runner::runHeadless(o, out, err), 0) << err.str();
        HeadlessRun run;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            rapidjson::Document d;
            d.Parse(line.c_str());
            if (d.HasParseError() || !d["board"].IsArray()) continue;
            Board b;
            for (auto& row : d["board"].GetArray()) b.push_back(row.GetString());
            run.boards[d["frame"].GetInt64()] = b;
            run.scene = d["scene"].GetString();
        }
        auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
        if (view && view->boardMapData() && view->boardMapData()->getMapLayer()) {
            const brick::MapData* map = view->boardMapData();
            vx::Size tile = map->getMapLayer()->getMapTileSize();
            for (int y = 0; y < brick::kBoardRows; ++y)
                for (int x = 0; x < brick::kBoardCols; ++x) {
                    vx::Vec2 p = map->getPositionFromGrid(x, y);
                    run.cellCentres.push_back({p.x + tile.width * 0.5f, p.y + tile.height * 0.5f});
                }
            for (const brick::ButtonName& name : brick::buttonNames()) {
                if (vx::Button* b = view->consoleButton(name.button)) {
                    vx::Rect box = b->getWorldBoundingBox();
                    run.buttonCentres[name.name] = {box.midX(), box.midY()};
                }
            }
        }
        resetEngine();
        return run;
    }

    fs::path dir_;
};

// The board as the window's pixels show it: the colour at each cell's centre, mapped through
// the letterbox of a scene of sceneSize into the picture.
inline Board boardInPicture(const vx::Image& picture, vx::Size sceneSize, const std::vector<vx::Vec2>& centres) {
    vx::sdl::Letterbox box{sceneSize,
                           {static_cast<float>(picture.width), static_cast<float>(picture.height)}};
    Board board(brick::kBoardRows, std::string(brick::kBoardCols, '?'));
    for (int y = 0; y < brick::kBoardRows; ++y)
        for (int x = 0; x < brick::kBoardCols; ++x) {
            vx::Vec2 p = box.toOutput(centres[static_cast<size_t>(y * brick::kBoardCols + x)]);
            int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
            if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) continue;
            const uint8_t* c = &picture.rgba[(static_cast<size_t>(py) * picture.width + px) * 4];
            board[y][x] = vx::isLitColor({c[0], c[1], c[2], c[3]}) ? '#' : '.';
        }
    return board;
}

// An output rectangle (left, top, right, bottom), in pixels.
struct PixelBox {
    int left, top, right, bottom;
};

// Where the running scene's board rows firstRow..19, all columns, are in a picture of the scene
// (of sceneSize) letterboxed, a little inside the board's own outer edge.
inline PixelBox lowerBoard(const vx::Image& picture, vx::Size scene, int firstRow) {
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    const brick::MapData* map = view->boardMapData();
    const vx::Size tile = map->getMapLayer()->getMapTileSize();
    const vx::Vec2 bottomLeft = map->getPositionFromGrid(0, brick::kBoardRows - 1);
    const vx::Vec2 topRight = map->getPositionFromGrid(brick::kBoardCols - 1, firstRow);
    vx::sdl::Letterbox box{scene, {static_cast<float>(picture.width), static_cast<float>(picture.height)}};
    const vx::Vec2 a = box.toOutput(bottomLeft);
    const vx::Vec2 b = box.toOutput({topRight.x + tile.width, topRight.y + tile.height});
    return {static_cast<int>(a.x) + 2, static_cast<int>(b.y) + 2, static_cast<int>(b.x) - 2, static_cast<int>(a.y) - 2};
}

// What shows through the lower board (rows 6..19) of the window's picture: pixels that are the
// same drawn with the board's tiles and without them. The window draws (without presenting).
struct SeamCheck {
    int checked = 0, gaps = 0;
    std::string firstGap;  // "x,y" of the first
};
inline SeamCheck checkSeams(vx::sdl::WindowBackend& window, vx::Size scene) {
    SeamCheck seen;
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    auto* layer = view && view->boardMapData() ? dynamic_cast<vx::TMXLayer*>(view->boardMapData()->getMapLayer()) : nullptr;
    EXPECT_NE(layer, nullptr) << "no board";
    if (!layer) return seen;
    window.draw();
    const vx::Image withBoard = window.readPixels();
    layer->setVisible(false);
    window.draw();
    const vx::Image withoutBoard = window.readPixels();
    layer->setVisible(true);
    window.draw();
    const PixelBox inside = lowerBoard(withBoard, scene, 6);
    EXPECT_GT(inside.right - inside.left, 20);
    EXPECT_GT(inside.bottom - inside.top, 20);
    for (int y = inside.top; y < inside.bottom; ++y)
        for (int x = inside.left; x < inside.right; ++x) {
            const size_t i = (static_cast<size_t>(y) * withBoard.width + x) * 4;
            ++seen.checked;
            if (std::equal(&withBoard.rgba[i], &withBoard.rgba[i] + 4, &withoutBoard.rgba[i]) && seen.gaps++ == 0)
                seen.firstGap = std::to_string(x) + "," + std::to_string(y);
        }
    return seen;
}

// The colour a picture of the window has at a point of the scene.
inline vx::Color4B colourAt(vx::sdl::WindowBackend& window, const vx::Image& picture, vx::Vec2 scenePoint) {
    vx::Vec2 p = window.sceneToWindow(scenePoint);
    const uint8_t* c = &picture.rgba[(static_cast<size_t>(p.y) * picture.width + static_cast<size_t>(p.x)) * 4];
    return {c[0], c[1], c[2], c[3]};
}

// The buttons of the page drawn over the console, in the order they were added.
inline std::vector<vx::Button*> pageButtons() {
    std::vector<vx::Button*> out;
    if (vx::Node* page = vx::Director::getInstance()->getOverlay())
        for (auto& child : page->getChildren())
            if (auto* b = dynamic_cast<vx::Button*>(child.get())) out.push_back(b);
    return out;
}

inline int litCells(const Board& b) {
    int n = 0;
    for (auto& row : b)
        for (char c : row) n += c == '#';
    return n;
}

inline std::string show(const Board& b) {
    std::string s;
    for (auto& row : b) s += row + "\n";
    return s;
}

// Events as the window system would send them, queued for the window's next pass.
inline void pushKey(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

inline void pushMouse(vx::sdl::WindowBackend& window, Uint32 type, vx::Vec2 scenePoint) {
    const vx::Vec2 p = window.sceneToWindow(scenePoint);
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<int>(p.x);
    e.button.y = static_cast<int>(p.y);
    SDL_PushEvent(&e);
}

}  // namespace window_test
