// The LCD's afterglow, drawn by the window's renderer on a software canvas: ink that goes dark
// fades out over 120 ms, ink that lights shows at once, and without the afterglow (or for a
// picture that is not ink) nothing fades and nothing asks for another frame; a picture of a
// board fades cell by cell, and only the fading cells are drawn again. Then the program's
// window switched by its key: the cells fade in its pictures while the readout keeps the
// rules' board, and the choice is kept for the next run.
#include <SDL.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include "tests/sdl/window_run.h"

#include "engine/director.h"
#include "engine/layer.h"
#include "engine/director.h"
#include "engine/sdl/afterglow.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/window_backend.h"
#include "engine/sprite.h"
#include "engine/texture.h"

namespace {

constexpr int kW = 40, kH = 20;
constexpr vx::Color4B kGround{200, 200, 200, 255};

vx::TexturePtr solid(const std::string& path) {
    vx::Image img;
    img.width = img.height = 10;
    img.rgba.assign(10 * 10 * 4, 0);
    for (size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i + 3] = 255;  // opaque black
    return std::make_shared<vx::Texture2D>(path, 10, 10, std::move(img));
}

// A board of cells side by side, 10 x 10 pixels each: black where lit, clear where not.
vx::TexturePtr board(const std::string& path, std::vector<bool> lit) {
    vx::Image img;
    img.width = 10 * static_cast<int>(lit.size());
    img.height = 10;
    img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + 3] = lit[x / 10] ? 255 : 0;
    return std::make_shared<vx::Texture2D>(path, img.width, img.height, std::move(img));
}

class AfterglowTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* d = vx::Director::getInstance();
        d->reset();
        d->setVisibleSize({kW, kH});
        d->setContentScaleFactor(1);
        root_->addChild(vx::LayerGradient::create(kGround, kGround, {0, -1}));
        // Two cells of ink and one picture that is not ink, side by side.
        for (int i = 0; i < 3; ++i) {
            auto s = vx::Sprite::createWithTexture(i < 2 ? ink_ : paint_);
            s->setAnchorPoint({0, 0});
            s->setPosition(static_cast<float>(i * 12), 5);
            root_->addChild(s, 1);
            cells_[i] = s.get();
        }
    }
    void TearDown() override {
        painter_->setAfterglow(nullptr);
        painter_.reset();
        sdl_.reset();
        SDL_FreeSurface(surface_);
        vx::Director::getInstance()->reset();
    }

    // Draws the scene at time t (seconds); true when the renderer asks for the next frame.
    bool drawAt(double t) {
        now_ = t;
        painter_->beginFrame({{kW, kH}, {kW, kH}});
        root_->visit(*painter_, vx::Affine{});
        painter_->endFrame();
        SDL_RenderFlush(sdl_.get());
        return painter_->animatesOnItsOwn();
    }
    // How dark cell i's centre is: 0 the ground, 200 black.
    int darkness(int i) const {
        const uint8_t* p = static_cast<const uint8_t*>(surface_->pixels) + 10 * surface_->pitch + (i * 12 + 5) * 4;
        return kGround.r - p[0];
    }

    double now_ = 0;
    vx::TexturePtr ink_ = solid("cells/ink.png");
    vx::TexturePtr paint_ = solid("cells/paint.png");
    std::shared_ptr<vx::Scene> root_ = vx::Scene::create();
    vx::Node* cells_[3] = {};
    SDL_Surface* surface_ = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    vx::sdl::SdlRendererPtr sdl_{SDL_CreateSoftwareRenderer(surface_), SDL_DestroyRenderer};
    std::unique_ptr<vx::sdl::SdlRenderer> painter_ = std::make_unique<vx::sdl::SdlRenderer>(sdl_);
    vx::sdl::Afterglow glow_{[](const std::string& file) {
                                 if (file == "cells/ink.png") return vx::sdl::InkGrid{1, 1};
                                 if (file.starts_with("cells/board")) return vx::sdl::InkGrid{2, 1};
                                 return vx::sdl::InkGrid{};
                             },
                             [this] { return now_; }};
};

TEST_F(AfterglowTest, InkThatGoesDarkFadesOutOver120Milliseconds) {
    painter_->setAfterglow(&glow_);
    EXPECT_FALSE(drawAt(0.0));
    EXPECT_EQ(darkness(0), 200);
    cells_[0]->setVisible(false);
    // Frame by frame at 60 per second: the cell was lit until the frame before.
    struct Step {
        double t;
        int least, most;
        bool fading;
    };
    const Step steps[] = {
        {1 / 60.0, 165, 180, true},   // 1 - 16.7 / 120 of the ink: it faded from the last frame it was lit
        {3 / 60.0, 110, 124, true},   // 1 - 50 / 120
        {6 / 60.0, 28, 40, true},     // 1 - 100 / 120
        {8 / 60.0, 0, 0, false},      // past 120 ms: gone, and no more frames are asked for
        {9 / 60.0, 0, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        EXPECT_EQ(drawAt(s.t), s.fading);
        EXPECT_GE(darkness(0), s.least);
        EXPECT_LE(darkness(0), s.most);
        EXPECT_EQ(darkness(1), 200) << "the ink that stays lit is untouched";
        // It went dark at the last frame it was lit: its fade ends 120 ms after that, the time
        // until which the window draws the fade's steps.
        if (s.fading) EXPECT_NEAR(glow_.firstFadeEnd(), 0.12, 1e-9);
        else EXPECT_EQ(glow_.firstFadeEnd(), std::numeric_limits<double>::infinity());
    }
}

TEST_F(AfterglowTest, InkThatLightsShowsAtOnceAndEndsItsFade) {
    painter_->setAfterglow(&glow_);
    drawAt(0.0);
    cells_[0]->setVisible(false);
    drawAt(1 / 60.0);
    ASSERT_LT(darkness(0), 200);
    cells_[0]->setVisible(true);
    EXPECT_FALSE(drawAt(2 / 60.0)) << "lit again: nothing fades";
    EXPECT_EQ(darkness(0), 200);
    // Dark again later: a fresh fade from full ink.
    cells_[0]->setVisible(false);
    EXPECT_TRUE(drawAt(0.5));
    EXPECT_GT(darkness(0), 165);
}

TEST_F(AfterglowTest, WithoutItOrForOtherPicturesNothingFades) {
    struct Case {
        const char* name;
        bool on;
        int cell;
    };
    for (Case c : {Case{"afterglow off", false, 0}, Case{"not ink", true, 2}}) {
        SCOPED_TRACE(c.name);
        painter_->setAfterglow(c.on ? &glow_ : nullptr);
        glow_.clear();
        cells_[c.cell]->setVisible(true);
        drawAt(0.0);
        EXPECT_EQ(darkness(c.cell), 200);
        cells_[c.cell]->setVisible(false);
        EXPECT_FALSE(drawAt(1 / 60.0));
        EXPECT_EQ(darkness(c.cell), 0);
    }
}

TEST_F(AfterglowTest, AMovedCellFadesWhereItWasAndLightsWhereItGoes) {
    painter_->setAfterglow(&glow_);
    drawAt(0.0);
    cells_[0]->setPosition(24, 5);  // onto the third place, over the picture that is not ink
    cells_[2]->setVisible(false);
    EXPECT_TRUE(drawAt(1 / 60.0));
    EXPECT_GT(darkness(0), 165);
    EXPECT_LT(darkness(0), 200);
    EXPECT_EQ(darkness(2), 200);
}

TEST_F(AfterglowTest, ABoardPictureFadesOnlyItsCellsThatWentDarkAndDrawsOnlyThemAgain) {
    // A picture of two cells, both lit, replaced in its place by one with the left cell lit.
    for (vx::Node* cell : cells_) cell->setVisible(false);
    auto shown = vx::Sprite::createWithTexture(board("cells/board_both.png", {true, true}));
    shown->setAnchorPoint({0, 0});
    shown->setPosition(0, 5);
    root_->addChild(shown, 1);
    painter_->setAfterglow(&glow_);
    drawAt(0.0);
    ASSERT_EQ(darkness(0), 200);  // the left cell (x 0 - 10)
    ASSERT_EQ(darkness(1), 200);  // the right one (x 10 - 20)
    shown->setTexture(board("cells/board_left.png", {true, false}));
    EXPECT_TRUE(drawAt(1 / 60.0));
    EXPECT_EQ(darkness(0), 200) << "lit in both: nothing fades over it";
    EXPECT_GT(darkness(1), 165);
    EXPECT_LT(darkness(1), 200);
    // The next step of the fade: only the fading cell is drawn again (10 x 10 of 40 x 20).
    EXPECT_TRUE(drawAt(3 / 60.0));
    EXPECT_LT(darkness(1), 124);
    EXPECT_GT(painter_->lastDrawnShare(), 0.0f);
    EXPECT_LE(painter_->lastDrawnShare(), 100.0f / (kW * kH));
    EXPECT_FALSE(drawAt(9 / 60.0));
    EXPECT_EQ(darkness(1), 0);
    EXPECT_EQ(darkness(0), 200);
}

}  // namespace

namespace window_test {
namespace {

constexpr vx::Size kScene{540, 960};

// The darkness of each cell's centre in a picture (0 lightest .. 255 black).
std::vector<int> cellDarkness(const vx::Image& picture, const std::vector<vx::Vec2>& centres) {
    vx::sdl::Letterbox box{{540, 960}, {static_cast<float>(picture.width), static_cast<float>(picture.height)}};
    std::vector<int> out;
    for (vx::Vec2 c : centres) {
        vx::Vec2 p = box.toOutput(c);
        const uint8_t* px = &picture.rgba[(static_cast<size_t>(p.y) * picture.width + static_cast<size_t>(p.x)) * 4];
        out.push_back(255 - (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000);
    }
    return out;
}

Board readoutBoard() {
    rapidjson::Document d;
    d.Parse(runner::dumpState().c_str());
    Board b;
    if (!d.HasParseError() && d["board"].IsArray())
        for (auto& row : d["board"].GetArray()) b.push_back(row.GetString());
    return b;
}

TEST_F(WindowTest, KeyGSwitchesTheAfterglowTheCellsFadeInThePictureAndTheChoiceIsKept) {
    // The construction game's piece falls a row every 30 frames: at frame 60 two cells go dark
    // (and two light), and nothing changes for the next 29 frames.
    const int64_t wentDark = 60;
    const std::set<int64_t> frames{wentDark - 1, wentDark, wentDark + 3, wentDark + 8};
    runner::Options headlessOptions = baseOptions("headless");
    headlessOptions.game = 0;
    HeadlessRun headless = runHeadless(headlessOptions, "", frames);
    const Board& before = headless.boards.at(wentDark - 1);
    const Board& after = headless.boards.at(wentDark);
    std::vector<size_t> darkened, lit;
    for (size_t i = 0; i < 200; ++i) {
        char was = before[i / 10][i % 10], is = after[i / 10][i % 10];
        if (was == '#' && is == '.') darkened.push_back(i);
        if (was == '.' && is == '#') lit.push_back(i);
    }
    ASSERT_EQ(darkened.size(), 2u);
    ASSERT_EQ(lit.size(), 2u);

    std::map<int64_t, vx::Image> pictures;
    std::map<int64_t, Board> readouts;
    bool onAtStart = true;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame == 0) onAtStart = window.afterglow();
        if (frame == 10) pushKey(SDLK_g, true);
        if (frame == 11) pushKey(SDLK_g, false);
        if (!frames.count(frame)) return;
        window.draw();
        pictures[frame] = window.readPixels();
        readouts[frame] = readoutBoard();
    };
    runner::Options o = baseOptions("window");
    o.game = 0;
    o.screenshot = (dir_ / "end.png").string();
    o.frames = *frames.rbegin() + 1;
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_FALSE(onAtStart) << "off until switched on";

    for (int64_t f : frames) {
        SCOPED_TRACE(f);
        EXPECT_EQ(show(readouts[f]), show(headless.boards.at(f))) << "the readout keeps the rules' board";
    }
    auto dark = [&](int64_t f) { return cellDarkness(pictures[f], headless.cellCentres); };
    const auto litDark = dark(wentDark - 1)[darkened[0]], unlitDark = dark(wentDark + 8)[darkened[0]];
    ASSERT_GT(litDark, unlitDark + 60);
    for (size_t i : darkened) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dark(wentDark - 1)[i], litDark);
        // Fading: lighter frame by frame, gone after 120 ms.
        EXPECT_LT(dark(wentDark)[i], litDark);
        EXPECT_GT(dark(wentDark)[i], dark(wentDark + 3)[i]);
        EXPECT_GT(dark(wentDark + 3)[i], unlitDark);
        EXPECT_EQ(dark(wentDark + 8)[i], unlitDark);
    }
    for (size_t i : lit) EXPECT_EQ(dark(wentDark)[i], litDark) << "a cell lights at once";
    EXPECT_EQ(show(boardInPicture(pictures[wentDark + 8], kScene, headless.cellCentres)),
              show(headless.boards.at(wentDark + 8)));

    // The next run starts with it on.
    resetEngine();
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame == 0) onAtStart = window.afterglow();
    };
    o.frames = 2;
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_TRUE(onAtStart);
}

TEST_F(WindowTest, WithTheAfterglowOnAStillPictureIsNotDrawnAgain) {
    // The interactive loop, the tank battle paused at frame 10: its cells stop moving, the last
    // fades end, and the loop presents nothing more until something changes.
    runner::Options o = baseOptions("still");
    o.game = 1;
    o.level = 9;
    o.frames = 120;
    o.afterglow = true;
    o.scriptFile = (dir_ / "pause.script").string();
    std::ofstream(o.scriptFile) << "10 tap sp\n";
    int64_t atStart = -1, atEnd = -1;
    bool on = false;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        on = window.afterglow();
        if (frame >= 60 && atStart < 0) atStart = window.presentedFrames();
        atEnd = window.presentedFrames();
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_TRUE(on);
    ASSERT_GE(atStart, 1);
    EXPECT_LE(atEnd - atStart, 2);
}

}  // namespace
}  // namespace window_test
