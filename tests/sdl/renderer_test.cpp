// The window's renderer draws what the headless readout says is visible: the same scene drawn
// by SDL's software renderer and sampled by the readout gives the same colours everywhere except
// right at the edges of pictures.
#include <SDL.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/headless/readout.h"
#include "engine/image.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/sdl/afterglow.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "tests/support/sparse_picture.h"

namespace {

constexpr int kW = 200, kH = 300;

// A picture of w x h clear pixels.
vx::Image clearImage(int w, int h) {
    vx::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    return img;
}

// A picture of four coloured quarters (top-left red, top-right green, bottom-left blue,
// bottom-right yellow), every pixel opaque.
vx::TexturePtr quarters(int w, int h, float storedScale = 1) {
    vx::Image img = clearImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool right = x >= w / 2, bottom = y >= h / 2;
            uint8_t* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = (!right && !bottom) || (right && bottom) ? 230 : 20;
            p[1] = right ? 210 : 30;
            p[2] = bottom && !right ? 220 : 40;
            p[3] = 255;
        }
    // Stored smaller than authored, as the window keeps textures at the size they are drawn.
    return std::make_shared<vx::Texture2D>("quarters", static_cast<int>(w / storedScale),
                                           static_cast<int>(h / storedScale), std::move(img));
}

// A software renderer drawing into a plain surface: no window needed.
struct Canvas {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    vx::sdl::SdlRendererPtr sdl{SDL_CreateSoftwareRenderer(surface), SDL_DestroyRenderer};
    std::unique_ptr<vx::sdl::SdlRenderer> painter = std::make_unique<vx::sdl::SdlRenderer>(sdl);

    // Parts drawn again the same way are copied from the pictures kept of them, as in a window.
    Canvas() { painter->setOutputFormat(SDL_PIXELFORMAT_RGBA32); }
    ~Canvas() {
        painter.reset();
        sdl.reset();
        SDL_FreeSurface(surface);
    }
    void draw(const vx::Node& root) {
        painter->beginFrame({{kW, kH}, {kW, kH}});
        root.visit(*painter, vx::Affine{});
        painter->endFrame();
        SDL_RenderFlush(sdl.get());
    }
    vx::Color4B at(int x, int y) const {
        const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* d = vx::Director::getInstance();
        d->reset();
        d->setVisibleSize({kW, kH});
        d->setContentScaleFactor(1);
    }
    void TearDown() override { vx::Director::getInstance()->reset(); }
};

int channelDistance(vx::Color4B a, vx::Color4B b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

TEST_F(RendererTest, DrawsWhatTheReadoutSeesAwayFromEdges) {
    auto root = vx::Scene::create();
    root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0.6f, -1}));
    auto tex = quarters(40, 20);

    // Rotated, scaled, anchored off-centre.
    auto turned = vx::Sprite::createWithTexture(tex);
    turned->setAnchorPoint({0.2f, 0.7f});
    turned->setPosition(60, 200);
    turned->setRotation(30);
    turned->setScale(1.5f);
    root->addChild(turned, 2);
    // A sub-rectangle (across the top two quarters), mirrored, stretched, under a scaled parent.
    auto parent = vx::Node::create();
    parent->setPosition(140, 70);
    parent->setScale(1.25f);
    auto part = vx::Sprite::createWithSpriteFrame(vx::SpriteFrame::create(tex, {10, 0, 20, 10}));
    part->setScaleX(-2);
    part->setScaleY(3);
    parent->addChild(part);
    root->addChild(parent, 1);
    // Overlapping pictures: the higher z is on top; a pressed zoom enlarges only the drawing.
    auto below = vx::Sprite::createWithTexture(tex);
    below->setPosition(60, 60);
    below->setScale(2);
    root->addChild(below, 5);
    auto above = vx::Sprite::createWithTexture(tex);
    above->setPosition(80, 70);
    above->setDrawZoom(1.3f);
    root->addChild(above, 6);
    // Stored at half size: a sub-rectangle on whole stored pixels and one between them.
    auto half = quarters(20, 10, 0.5f);
    auto even = vx::Sprite::createWithSpriteFrame(vx::SpriteFrame::create(half, {10, 0, 20, 10}));
    even->setPosition(40, 260);
    even->setScale(2);
    root->addChild(even, 4);
    auto odd = vx::Sprite::createWithSpriteFrame(vx::SpriteFrame::create(half, {5, 0, 30, 15}));
    odd->setPosition(160, 270);
    odd->setScale(1.5f);
    root->addChild(odd, 4);
    // A smaller gradient going up, on top of the sprites: drawn row by row in software.
    auto band = vx::LayerGradient::create({250, 250, 30, 255}, {30, 200, 250, 255}, {0, 1});
    band->setContentSize({90, 120});
    band->setPosition(100, 160);
    root->addChild(band, 3);
    // Hidden: not drawn.
    auto hidden = vx::Sprite::createWithTexture(tex);
    hidden->setPosition(150, 250);
    hidden->setScale(2);
    hidden->setVisible(false);
    root->addChild(hidden, 7);

    Canvas canvas;
    canvas.draw(*root);

    // Every third pixel's centre; the readout samples the same scene points.
    std::vector<vx::Vec2> points;
    std::vector<std::pair<int, int>> pixels;
    for (int y = 1; y < kH - 1; y += 3)
        for (int x = 1; x < kW - 1; x += 3) {
            pixels.push_back({x, y});
            // Output y goes down, scene y up.
            vx::Vec2 p{x + 0.5f, kH - (y + 0.5f)};
            for (vx::Vec2 d : {vx::Vec2{0, 0}, vx::Vec2{2.5f, 0}, vx::Vec2{-2.5f, 0}, vx::Vec2{0, 2.5f},
                               vx::Vec2{0, -2.5f}})
                points.push_back(p + d);
        }
    vx::PointSampler sampler(points);
    sampler.sample(*root);
    const auto& seen = sampler.colors();

    int compared = 0, texturePixels = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        vx::Color4B expected = seen[i * 5];
        bool nearEdge = false;
        for (int k = 1; k < 5; ++k) nearEdge = nearEdge || channelDistance(seen[i * 5 + k], expected) > 12;
        if (nearEdge) continue;
        auto [x, y] = pixels[i];
        vx::Color4B drawn = canvas.at(x, y);
        ASSERT_LE(channelDistance(drawn, expected), 4)
            << "pixel " << x << "," << y << " drawn " << int(drawn.r) << "," << int(drawn.g) << "," << int(drawn.b)
            << " expected " << int(expected.r) << "," << int(expected.g) << "," << int(expected.b);
        ++compared;
        // The quarters' colours are not on the gradient.
        if (expected.g == 30 || expected.g == 210) ++texturePixels;
    }
    EXPECT_GT(compared, static_cast<int>(pixels.size()) * 3 / 4);
    EXPECT_GT(texturePixels, 300);
}

TEST_F(RendererTest, TextureOutlivingItsRendererIsUploadedAgainToTheNext) {
    // One picture made in memory, one decoded from a file (whose pixels the renderer releases
    // once it has its own copy, and which are decoded again for the next renderer).
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("vexmo_quarters_" + std::to_string(::getpid()) + ".png")).string();
    {
        auto made = quarters(40, 20);
        ASSERT_TRUE(vx::writePngFile(file, made->stored()));
    }
    vx::TextureCache::instance().removeAllTextures();
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from a file" : "made in memory");
        auto root = vx::Scene::create();
        auto tex = fromFile ? vx::TextureCache::instance().addImage(file) : quarters(40, 20);
        ASSERT_NE(tex, nullptr);
        auto sprite = vx::Sprite::createWithTexture(tex);
        sprite->setPosition(100, 150);
        sprite->setScale(4);
        root->addChild(sprite);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            Canvas canvas;  // a new SDL renderer each round; the texture's old copy died with the last
            canvas.draw(*root);
            canvas.draw(*root);
            // Top-left quarter of the sprite: red.
            vx::Color4B c = canvas.at(100 - 40, 150 - 20);
            EXPECT_EQ(c.r, 230);
            EXPECT_EQ(c.g, 30);
            EXPECT_NE(tex->backendHandle, nullptr);
            // Uploaded: a picture from a file is kept only once, by the renderer.
            EXPECT_EQ(tex->holdsStored(), !fromFile);
        }
        // The texture goes last, after every renderer: nothing is freed twice.
        sprite.reset();
        root.reset();
        tex.reset();
        vx::TextureCache::instance().removeAllTextures();
    }
    std::filesystem::remove(file);
}

// A sprite of the picture, or of a rectangle of it when `frame` is not empty, placed and scaled.
vx::SpritePtr placedSprite(const vx::TexturePtr& t, const vx::Rect& frame, vx::Vec2 at, float scaleX, float scaleY) {
    auto sprite = frame.size.width > 0 ? vx::Sprite::createWithSpriteFrame(vx::SpriteFrame::create(t, frame))
                                       : vx::Sprite::createWithTexture(t);
    sprite->setPosition(at.x, at.y);
    sprite->setScaleX(scaleX);
    sprite->setScaleY(scaleY);
    return sprite;
}

TEST_F(RendererTest, APictureHeldWithoutItsClearBorderIsDrawnAsTheWholeOne) {
    // A demo frame of the selector (lit cells in its lower part, clear above them) at a quarter
    // of its size, drawn whole and as a picture decoded on demand, which holds only its lit part.
    const std::string file = std::string(VEXMO_SOURCE_ASSETS) + "/letter_map/b_demo_2.png";
    int w = 0, h = 0;
    auto pixels = vx::decodeImageFile(file, 0.25f, w, h);
    ASSERT_TRUE(pixels);
    auto whole = std::make_shared<vx::Texture2D>(file, w, h, *pixels, 0.25f);
    auto held = vx::Texture2D::onDemand(file, w, h, 0.25f);
    struct Case {
        const char* name;
        float x, y, scaleX, scaleY, rotation;
        vx::Rect frame;  // empty: the whole picture
        int reach;       // 0: the same pixels; 1: each one drawn at most a pixel away (triangles)
    };
    const Case cases[] = {
        {"pixel for pixel, between pixels", 100.3f, 150.6f, 0.25f, 0.25f, 0, {}, 0},
        {"mirrored", 100, 150, -0.25f, 0.25f, 0, {}, 0},
        {"upside down", 100, 150, 0.25f, -0.25f, 0, {}, 0},
        {"a sub-rectangle across the held part's edge", 97, 140, 0.25f, 0.25f, 0, {40, 600, 400, 300}, 0},
        {"stretched", 100, 150, 0.4f, 0.3f, 0, {}, 0},
        {"turned", 100, 150, 0.25f, 0.25f, 20, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawn = [&c](const vx::TexturePtr& t) {
            auto root = vx::Scene::create();
            auto sprite = placedSprite(t, c.frame, {c.x, c.y}, c.scaleX, c.scaleY);
            sprite->setRotation(c.rotation);
            root->addChild(sprite);
            Canvas canvas;
            canvas.draw(*root);
            std::vector<vx::Color4B> out;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) out.push_back(canvas.at(x, y));
            return out;
        };
        const auto want = drawn(whole), got = drawn(held);
        // Each pixel drawn is the whole picture's there, or one of its neighbours' (reach).
        int lit = 0, astray = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const vx::Color4B g = got[static_cast<size_t>(y * kW + x)];
                lit += g.r > 0 || g.g > 0 || g.b > 0;
                int nearest = 255;
                for (int dy = -c.reach; dy <= c.reach; ++dy)
                    for (int dx = -c.reach; dx <= c.reach; ++dx) {
                        const int nx = std::clamp(x + dx, 0, kW - 1), ny = std::clamp(y + dy, 0, kH - 1);
                        nearest = std::min(nearest, channelDistance(want[static_cast<size_t>(ny * kW + nx)], g));
                    }
                astray += nearest > 4;
            }
        EXPECT_GT(lit, 500) << "the lit cells are on the canvas";
        EXPECT_EQ(astray, 0);
        EXPECT_LT(held->storedPart().height, held->storedHigh() / 2) << "only the lit part is held";
    }
}

TEST_F(RendererTest, APictureOfOneColourKeptAsASwatchIsDrawnAsTheWholeOne) {
    // A letter frame of the selector taken by the nearest pixel (lit cells of one colour, clear
    // between them), decoded on demand: kept as a swatch of its colour, its opaque runs copied
    // from it. Drawn pixel for pixel, in part, mirrored, and fading with the afterglow, the pixels
    // must be those of the same picture held whole, frame after frame.
    const std::string file = std::string(VEXMO_SOURCE_ASSETS) + "/letter_map/a_map_1.png";
    int w = 0, h = 0;
    auto pixels = vx::decodeImageFile(file, 0.25f, w, h, vx::Sampling::Nearest);
    ASSERT_TRUE(pixels);
    struct Case {
        const char* name;
        float x, y, scaleX, scaleY;
        vx::Rect frame;  // empty: the whole picture
    };
    const Case cases[] = {
        {"pixel for pixel, between pixels", 100.3f, 150.6f, 0.25f, 0.25f, {}},
        {"a sub-rectangle across the held part's edge", 97, 140, 0.25f, 0.25f, {0, 250, 400, 500}},
        {"mirrored (drawn from the whole)", 100, 150, -0.25f, 0.25f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 0;
        vx::sdl::Afterglow glow([](const std::string&) { return vx::sdl::InkGrid{10, 20}; }, [&now] { return now; });
        auto drawn = [&](const vx::TexturePtr& t) {
            auto root = vx::Scene::create();
            root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
            auto sprite = placedSprite(t, c.frame, {c.x, c.y}, c.scaleX, c.scaleY);
            root->addChild(sprite);
            Canvas canvas;
            canvas.painter->setAfterglow(&glow);
            std::vector<std::vector<vx::Color4B>> out;
            // Drawn, then gone: its lit cells fade over two frames.
            for (int frame = 0; frame < 3; ++frame) {
                now = frame / 60.0;
                sprite->setVisible(frame == 0);
                canvas.draw(*root);
                auto& shown = out.emplace_back();
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) shown.push_back(canvas.at(x, y));
                if (frame == 0) {
                    EXPECT_EQ(vx::sdl::SdlRenderer::swatchOf(*t) != nullptr, t->decodedOnDemand());
                }
            }
            canvas.painter->setAfterglow(nullptr);
            glow.clear();
            return out;
        };
        auto held = vx::Texture2D::onDemand(file, w, h, 0.25f);
        held->setCrisp(true);
        const auto want = drawn(std::make_shared<vx::Texture2D>(file, w, h, *pixels, 0.25f)), got = drawn(held);
        for (size_t frame = 0; frame < want.size(); ++frame) {
            SCOPED_TRACE(frame);
            int lit = 0, differ = 0;
            for (size_t i = 0; i < want[frame].size(); ++i) {
                lit += want[frame][i].g < 40;  // the ink (24, 28, 20), or most of it
                differ += channelDistance(got[frame][i], want[frame][i]) != 0;
            }
            if (frame < 2) {
                EXPECT_GT(lit, 300) << "the lit cells (or their fades) are on the canvas";
            }
            EXPECT_EQ(differ, 0);
        }
    }
}

// A picture of clear and opaque pixels only (a ring around a square), or opaque all over, is
// copied without blending where it is opaque and left out where it is clear: the pixels must be
// those of SDL blending the whole picture, over a gradient and over another picture, in a frame
// drawn whole and in parts drawn again after a change.
vx::Image ringAndSquare(int side, bool opaque) {
    vx::Image img = clearImage(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int edge = std::min({x, y, side - 1 - x, side - 1 - y});
            const bool inked = opaque || (edge >= 2 && edge < 6) || edge >= 9;
            uint8_t* p = &img.rgba[(static_cast<size_t>(y) * side + x) * 4];
            p[0] = static_cast<uint8_t>(30 + 7 * x);
            p[1] = static_cast<uint8_t>(200 - 5 * y);
            p[2] = 90;
            p[3] = inked ? 255 : 0;
        }
    return img;
}

// A gradient under two opaque pictures side by side, the ground the moving pictures cross.
vx::ScenePtr gradientUnderTwoOpaqueSquares() {
    auto root = vx::Scene::create();
    root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
    auto solid = std::make_shared<vx::Texture2D>("solid", 40, 40, ringAndSquare(40, true));
    for (float x : {70.0f, 150.0f}) {
        auto base = vx::Sprite::createWithTexture(solid);
        base->setPosition(x, 150);
        base->setScale(2);
        root->addChild(base);
    }
    return root;
}

// Draws the frames (`place` sets frame k up) on a canvas that draws only what changed after
// the first (with the afterglow, if given), and each of them again whole on a canvas of its own,
// which has drawn no frame before: every frame must come out the same.
void expectPartsAsWholeFrames(const vx::Node& root, size_t frames, const std::function<void(size_t)>& place,
                              vx::sdl::Afterglow* glow = nullptr) {
    std::vector<std::vector<vx::Color4B>> drawn;
    {
        Canvas parts;
        parts.painter->setAfterglow(glow);
        for (size_t frame = 0; frame < frames; ++frame) {
            place(frame);
            parts.draw(root);  // after the first frame, only what changed
            auto& pixels = drawn.emplace_back();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) pixels.push_back(parts.at(x, y));
        }
        parts.painter->setAfterglow(nullptr);
    }
    for (size_t frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(frame);
        place(frame);
        Canvas whole;
        whole.draw(root);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                differ += channelDistance(drawn[frame][static_cast<size_t>(y) * kW + x], whole.at(x, y)) != 0;
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(RendererTest, SubtreesLeftAsTheyWereComeOutAsTheWholeFrame) {
    // A board of pictures in groups (a row of them in a group of its own, a picture decoded on
    // demand) under a picture moving over it: an unchanged group's calls are the last frame's
    // again. Each frame must be the frame drawn whole when the mover alone moves, a picture in
    // the inner group moves, the picture decoded on demand is let go of while its group stays,
    // the board moves as a whole, is hidden and is shown again, and when nothing changes.
    // With the afterglow, an unchanged group's pictures must stay lit while the mover moves.
    const std::string file = std::string(VEXMO_SOURCE_ASSETS) + "/letter_map/a_map_1.png";
    int w = 0, h = 0;
    ASSERT_TRUE(vx::decodeImageFile(file, 0.25f, w, h, vx::Sampling::Nearest));
    for (bool afterglow : {false, true}) {
        SCOPED_TRACE(afterglow ? "with the afterglow" : "without the afterglow");
        auto root = gradientUnderTwoOpaqueSquares();
        auto board = vx::Node::create();
        root->addChild(board);
        auto tile = quarters(20, 20);
        for (int k = 0; k < 4; ++k) board->addChild(placedSprite(tile, {}, {30.0f + 25 * k, 60}, 1, 1));
        auto row = vx::Node::create();
        board->addChild(row);
        auto inRow = placedSprite(tile, {}, {40, 100}, 1, 1);
        row->addChild(inRow);
        row->addChild(placedSprite(tile, {}, {70, 100}, 1, 1));
        auto onDemand = vx::Texture2D::onDemand(file, w, h, 0.25f);
        onDemand->setCrisp(true);
        board->addChild(placedSprite(onDemand, {}, {120, 200}, 0.25f, 0.25f));
        auto mover = vx::Node::create();
        root->addChild(mover);
        auto ring = vx::Sprite::createWithTexture(std::make_shared<vx::Texture2D>("ring", 24, 24, ringAndSquare(24, false)));
        mover->addChild(ring);
        double now = 0;
        // The board's pictures are ink, a cell each; the mover is not.
        vx::sdl::Afterglow glow([](const std::string& f) { return f == "quarters" ? vx::sdl::InkGrid{1, 1} : vx::sdl::InkGrid{}; },
                                [&now] { return now; });
        const vx::Vec2 ringAt[] = {{30, 60}, {55, 62}, {80, 60}, {40, 100}, {120, 200}, {118, 205}, {60, 60}, {60, 60}, {60, 60}};
        auto place = [&](size_t frame) {
            now = static_cast<double>(frame) / 60;
            ring->setPosition(ringAt[frame].x, ringAt[frame].y);
            ring->setScale(frame == 4 ? 4 : 1);  // over the whole of the picture let go of
            if (afterglow) return;
            inRow->setPosition(frame < 3 ? vx::Vec2{40, 100} : vx::Vec2{45, 103});
            if (frame == 4) onDemand->letGo();
            board->setPosition(frame < 5 ? vx::Vec2{0, 0} : vx::Vec2{3, -2});
            board->setVisible(frame != 6);
        };
        expectPartsAsWholeFrames(*root, afterglow ? 4 : std::size(ringAt), place, afterglow ? &glow : nullptr);
    }
}

TEST_F(RendererTest, PartsDrawnTheSameWayAgainComeOutAsTheWholeFrame) {
    // A picture going back and forth over two opaque ones side by side, a pixel off now and
    // then, and across their edge (a part no single picture covers, drawn piece by piece): the
    // parts drawn the same way a second time are kept as pictures and copied from then on; each
    // frame must be the frame drawn whole. Both ways of a picture: clear and opaque pixels, or
    // opaque all over.
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque all over" : "clear and opaque pixels");
        auto root = gradientUnderTwoOpaqueSquares();
        auto ring = vx::Sprite::createWithTexture(std::make_shared<vx::Texture2D>("ring", 24, 24, ringAndSquare(24, opaque)));
        root->addChild(ring);
        const vx::Vec2 places[] = {{66, 150},  {88, 160},  {66, 150},  {88, 160},  {66, 150},  {88, 160},
                                   {67, 150},  {88, 160},  {66, 150},  {88, 161},  {110, 150}, {120, 160},
                                   {110, 150}, {120, 160}, {110, 150}, {111, 150}, {120, 160}, {150, 150}};
        expectPartsAsWholeFrames(*root, std::size(places),
                                 [&](size_t frame) { ring->setPosition(places[frame].x, places[frame].y); });
    }
}

TEST_F(RendererTest, TilesOfASetStoredWithItsSidesRoundedApartComeOutAsTheWholeFrame) {
    // The LCD's two tiles, 96 x 48 as authored, kept at 35 x 17 for a phone's page: across at
    // 35/96 of their size, down at 17/48. Each is a ring, clear inside. Drawn 18 pixels square, a
    // tile was read as 18 stored rows of the 17 there are, and its last row was left as it was:
    // the background showed, or a lit cell gone.
    const vx::Color4B colours[2] = {{200, 40, 30, 255}, {30, 170, 60, 255}};
    vx::Image img = clearImage(35, 17);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const int tile = x >= 18 ? 1 : 0, left = tile ? 18 : 0, right = tile ? 34 : 17;
            if (x - left >= 2 && right - x >= 2 && y >= 2 && y <= 14) continue;
            const vx::Color4B c = colours[tile];
            uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    auto tiles = std::make_shared<vx::Texture2D>("tiles", 96, 48, std::move(img));
    auto root = vx::Scene::create();
    root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
    for (int tile = 0; tile < 2; ++tile) {
        auto sprite = placedSprite(tiles, {48.0f * tile, 0, 48, 48}, {20.0f + 30 * tile, 20}, 0.375f, 0.375f);
        sprite->setAnchorPoint({0, 0});
        root->addChild(sprite);
    }
    // A square that comes over the tiles' lower rows and goes again.
    auto cover = placedSprite(quarters(60, 10), {}, {45, 20}, 1, 1);
    root->addChild(cover);
    expectPartsAsWholeFrames(*root, 3, [&](size_t frame) { cover->setVisible(frame == 1); });
    // And whole, every row of a tile is drawn: its ring's last row too.
    Canvas canvas;
    canvas.draw(*root);
    for (int tile = 0; tile < 2; ++tile) {
        SCOPED_TRACE(tile);
        const int x0 = 20 + 30 * tile;
        int inked = 0;
        for (int x = x0; x < x0 + 18; ++x) inked += canvas.at(x, kH - 21) == colours[tile];
        EXPECT_EQ(inked, 18) << "the tile's bottom row";
    }
}

TEST_F(RendererTest, TurnedPicturesCutToAChangedPartComeOutAsTheWholeFrame) {
    // A small picture going to and fro across a turned one (two textured triangles, under it or
    // over it) and across a slanted gradient (two shaded triangles): the turned ones are drawn
    // again only within the parts that changed, and each frame must be the frame drawn whole.
    for (bool ringOnTop : {true, false}) {
        SCOPED_TRACE(ringOnTop ? "the ring over the turned pictures" : "the ring under them");
        auto root = vx::Scene::create();
        root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
        auto slanted = vx::LayerGradient::create({250, 250, 30, 200}, {30, 200, 250, 255}, {0.7f, -1});
        slanted->setContentSize({90, 70});
        slanted->setPosition(100, 40);
        root->addChild(slanted, 1);
        auto turned = vx::Sprite::createWithTexture(quarters(40, 20));
        turned->setPosition(80, 170);
        turned->setRotation(-45);
        turned->setScale(2);
        root->addChild(turned, 1);
        auto ring = vx::Sprite::createWithTexture(std::make_shared<vx::Texture2D>("ring", 24, 24, ringAndSquare(24, false)));
        root->addChild(ring, ringOnTop ? 2 : 0);
        const vx::Vec2 places[] = {{60, 150}, {75, 165}, {90, 190}, {75, 165}, {103, 181}, {120, 60},
                                   {140, 75}, {120, 60}, {171, 93}, {30, 250}, {60, 150}};
        expectPartsAsWholeFrames(*root, std::size(places),
                                 [&](size_t frame) { ring->setPosition(places[frame].x, places[frame].y); });
    }
}

TEST_F(RendererTest, PicturesComingAndGoingBetweenOthersComeOutAsTheWholeFrame) {
    // A row of pictures over two opaque ones, some of them shown or hidden from frame to frame
    // (the frame's calls come and go between calls that stay), one moving and one changing its
    // place in the drawing order: each frame must be the frame drawn whole.
    auto root = gradientUnderTwoOpaqueSquares();
    auto ringPicture = std::make_shared<vx::Texture2D>("ring", 24, 24, ringAndSquare(24, false));
    std::vector<vx::SpritePtr> rings;
    for (int k = 0; k < 8; ++k) {
        auto ring = vx::Sprite::createWithTexture(ringPicture);
        ring->setPosition(40 + 16 * k, 120 + 8 * (k % 3));
        root->addChild(ring, 1);
        rings.push_back(ring);
    }
    const char* const shown[] = {"11111111", "10111111", "10110111", "11110011", "00000000",
                                 "11111111", "01010101", "10101010", "11111111", "11011101"};
    expectPartsAsWholeFrames(*root, std::size(shown), [&](size_t frame) {
        for (size_t k = 0; k < rings.size(); ++k) rings[k]->setVisible(shown[frame][k] == '1');
        rings[3]->setPosition(88 + 3.0f * static_cast<float>(frame), 150);
        rings[5]->setLocalZOrder(frame % 3 == 0 ? 2 : 1);
    });
}

// A large picture that is mostly clear (a console's body: a frame of soft-edged bars around a
// hole, and a few marks inside) is kept as its inked parts only; drawn pixel for pixel it must
// give SDL's pixels of the whole picture blended over the same background, in a frame drawn
// whole and in parts drawn again; mirrored it is drawn whole.
TEST_F(RendererTest, ALargeMostlyClearPictureKeptInPiecesIsDrawnAsTheWholeOne) {
    const vx::Image pixels = testing_support::sparsePicture(420, 400);
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "pixel for pixel");
        auto root = vx::Scene::create();
        root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
        auto body = std::make_shared<vx::Texture2D>("body", pixels.width, pixels.height, pixels);
        auto sprite = vx::Sprite::createWithTexture(body);
        sprite->setPosition(60, 120);  // partly off the canvas
        sprite->setScaleX(mirrored ? -1 : 1);
        root->addChild(sprite);
        auto mover = vx::Sprite::createWithTexture(quarters(16, 16));
        root->addChild(mover);

        Canvas got;
        mover->setPosition(10, 20);
        got.draw(*root);
        EXPECT_GT(vx::sdl::SdlRenderer::piecesOf(*body), 0u) << "kept in pieces";
        mover->setPosition(12, 25);
        got.draw(*root);  // only what changed

        // What SDL gives: the background, the whole picture and the small one blended over it.
        Canvas want;
        {
            auto background = vx::Scene::create();
            background->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
            want.draw(*background);
        }
        SDL_Texture* whole = SDL_CreateTexture(want.sdl.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                               pixels.width, pixels.height);
        ASSERT_NE(whole, nullptr);
        SDL_UpdateTexture(whole, nullptr, pixels.rgba.data(), pixels.width * 4);
        SDL_SetTextureBlendMode(whole, SDL_BLENDMODE_BLEND);
        // The sprite's anchor is its centre; the picture's rows go down from the top of the canvas.
        const SDL_Rect at{60 - pixels.width / 2, kH - 120 - pixels.height / 2, pixels.width, pixels.height};
        SDL_RenderCopyEx(want.sdl.get(), whole, nullptr, &at, 0, nullptr, mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        SDL_DestroyTexture(whole);
        SDL_RenderFlush(want.sdl.get());
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (x >= 12 - 9 && x < 12 + 9 && y >= kH - 25 - 9 && y < kH - 25 + 9) continue;  // the small one
                differ += channelDistance(got.at(x, y), want.at(x, y)) != 0;
            }
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(RendererTest, ALargeMostlyClearPictureKeptInPiecesIsStretchedAsTheWholeOne) {
    // Drawn smaller than it is kept, it is stretched from a copy made of its whole (the whole and
    // its pieces at the kept size let go once the copy is made), then drawn pixel for pixel again:
    // the frames must be those of the same picture held whole.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("vexmo_body_" + std::to_string(::getpid()) + ".png")).string();
    const vx::Image pixels = testing_support::sparsePicture(420, 400);
    ASSERT_TRUE(vx::writePngFile(file, pixels));
    auto frames = [&](const vx::TexturePtr& t) {
        auto root = vx::Scene::create();
        root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
        auto sprite = vx::Sprite::createWithTexture(t);
        sprite->setPosition(90, 150);
        sprite->setScale(0.9f);  // its stretched copy is large enough to be kept in pieces too
        root->addChild(sprite);
        auto mover = vx::Sprite::createWithTexture(quarters(16, 16));
        root->addChild(mover);
        Canvas canvas;
        std::vector<std::vector<vx::Color4B>> out;
        for (float x : {10.0f, 14.0f, 30.0f, 34.0f}) {
            mover->setPosition(x, 20);
            // At last drawn pixel for pixel: from its pieces at the kept size, made again.
            if (x > 30) sprite->setScale(1);
            canvas.draw(*root);  // after the first frame, only what changed
            auto& pixels = out.emplace_back();
            for (int y = 0; y < kH; ++y)
                for (int x2 = 0; x2 < kW; ++x2) pixels.push_back(canvas.at(x2, y));
        }
        return out;
    };
    // Crisp, its whole is put together from its parts (clear around them, where the file's clear
    // pixels have colours): stretched by the nearest pixel, the same frames.
    for (bool crisp : {false, true}) {
        SCOPED_TRACE(crisp ? "crisp" : "smooth");
        vx::TextureCache::instance().removeAllTextures();
        auto inPieces = std::make_shared<vx::Texture2D>(file, pixels.width, pixels.height, pixels);
        inPieces->markDecodedFromFile();
        inPieces->setCrisp(crisp);
        const auto got = frames(inPieces);
        EXPECT_GT(vx::sdl::SdlRenderer::piecesOf(*inPieces), 0u) << "kept in pieces";
        auto whole = vx::Texture2D::onDemand(file, pixels.width, pixels.height, 1);
        whole->setCrisp(crisp);
        const auto want = frames(whole);
        for (size_t frame = 0; frame < want.size(); ++frame) {
            SCOPED_TRACE(frame);
            int differ = 0;
            for (size_t i = 0; i < want[frame].size(); ++i)
                differ += channelDistance(got[frame][i], want[frame][i]) != 0;
            EXPECT_EQ(differ, 0);
        }
    }
    std::filesystem::remove(file);
}

TEST_F(RendererTest, PicturesCopiedWithoutBlendingGiveTheBlendedPixels) {
    struct Case {
        const char* name;
        bool ringOpaque;  // the moving picture is opaque all over
        bool onSolid;     // it moves over an opaque picture, not over the gradient alone
    };
    const Case cases[] = {
        {"clear and opaque pixels over the gradient", false, false},
        {"clear and opaque pixels over an opaque picture", false, true},
        {"an opaque picture over an opaque picture", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = vx::Scene::create();
        root->addChild(vx::LayerGradient::create({200, 60, 20, 255}, {20, 80, 240, 255}, {0, -1}));
        auto base = vx::Sprite::createWithTexture(std::make_shared<vx::Texture2D>("solid", 40, 40, ringAndSquare(40, true)));
        base->setPosition(100, 150);
        base->setScale(2);
        base->setVisible(c.onSolid);
        root->addChild(base);
        const vx::Image ringPixels = ringAndSquare(24, c.ringOpaque);
        auto ring = vx::Sprite::createWithTexture(std::make_shared<vx::Texture2D>("ring", 24, 24, ringPixels));
        root->addChild(ring);
        Canvas parts, whole;
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            ring->setPosition(90.0f + 7 * frame, 140.0f + 5 * frame);
            parts.draw(*root);  // after the first frame, only what changed
            whole.painter->invalidate();
            whole.draw(*root);
            // The reference: the moving picture blended whole by SDL itself.
            SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
            SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(want);
            auto blend = [&](const vx::Image& img, const vx::Sprite& s) {
                SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(img.rgba.data()), img.width,
                                                                      img.height, 32, img.width * 4, SDL_PIXELFORMAT_RGBA32);
                SDL_Texture* tex = SDL_CreateTextureFromSurface(sdl, pic);
                SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
                const vx::Rect box = s.getBoundingBox();
                const SDL_Rect to{static_cast<int>(box.minX()), static_cast<int>(kH - box.maxY()),
                                  static_cast<int>(box.size.width), static_cast<int>(box.size.height)};
                SDL_RenderCopy(sdl, tex, nullptr, &to);
                SDL_RenderFlush(sdl);
                SDL_DestroyTexture(tex);
                SDL_FreeSurface(pic);
            };
            // Under the moving picture, what the whole frame shows without it: the gradient and the
            // base picture, both drawn by the renderer whole (they are checked by other tests).
            ring->setVisible(false);
            Canvas under;
            under.draw(*root);
            ring->setVisible(true);
            ASSERT_EQ(SDL_BlitSurface(under.surface, nullptr, want, nullptr), 0);
            blend(ringPixels, *ring);
            int differ = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    auto at = [&](SDL_Surface* s) {
                        const uint8_t* px = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
                        return vx::Color4B{px[0], px[1], px[2], 255};
                    };
                    const vx::Color4B w = at(want), g = at(parts.surface), h = at(whole.surface);
                    differ += channelDistance(w, g) != 0 || channelDistance(w, h) != 0;
                }
            EXPECT_EQ(differ, 0);
            SDL_DestroyRenderer(sdl);
            SDL_FreeSurface(want);
        }
    }
}

class LabelDrawTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        vx::FileUtils::instance().setAssetRoot(VEXMO_SOURCE_ASSETS);
        vx::FileUtils::instance().setSearchPaths({"fonts"});
        if (vx::FileUtils::instance().findFile("arial.ttf").empty()) GTEST_SKIP() << "no font in the assets";
    }

    // Columns and rows of the drawn text's pixels (anything not black) inside a box.
    struct Ink {
        int minX = kW, maxX = -1, minY = kH, maxY = -1;
        long sumR = 0;
        int count = 0;
    };
    static Ink inkIn(const Canvas& c, int x0, int y0, int x1, int y1) {
        Ink ink;
        for (int y = std::max(0, y0); y < std::min(kH, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kW, x1); ++x) {
                vx::Color4B p = c.at(x, y);
                if (p.r + p.g + p.b < 200) continue;
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
                ink.sumR += p.r;
                ++ink.count;
            }
        return ink;
    }
};

TEST_F(LabelDrawTest, LinesAreCentredInTheLabelAndOneLineSkipApart) {
    auto root = vx::Scene::create();
    auto label = vx::Label::createWithTTF("WWWWWW\nI", "arial.ttf", 24);
    label->setPosition(100, 150);
    root->addChild(label);
    Canvas canvas;
    canvas.draw(*root);

    vx::Size size = label->getContentSize();
    float skip = static_cast<float>(label->getFont()->lineSkip());
    int left = static_cast<int>(100 - size.width / 2), top = static_cast<int>(150 - size.height / 2);
    Ink all = inkIn(canvas, 0, 0, kW, kH);
    ASSERT_GT(all.count, 0) << "nothing drawn";
    // All ink inside the label's box.
    EXPECT_GE(all.minX, left - 1);
    EXPECT_LE(all.maxX, left + static_cast<int>(size.width) + 1);
    EXPECT_GE(all.minY, top - 1);
    EXPECT_LE(all.maxY, top + static_cast<int>(size.height) + 1);
    // The second line, one line skip down, is centred on the label.
    Ink second = inkIn(canvas, 0, top + static_cast<int>(skip), kW, kH);
    ASSERT_GT(second.count, 0);
    EXPECT_NEAR((second.minX + second.maxX) / 2.0, 100.0, 2.0);
    EXPECT_LT(second.maxX - second.minX, size.width / 3);
}

TEST_F(LabelDrawTest, ChangedTextOrColourIsDrawnAgain) {
    auto root = vx::Scene::create();
    auto label = vx::Label::createWithTTF("1", "arial.ttf", 40);
    label->setPosition(100, 150);
    root->addChild(label);
    Canvas canvas;
    canvas.draw(*root);
    Ink one = inkIn(canvas, 0, 0, kW, kH);

    label->setString("88");
    canvas.draw(*root);
    Ink eights = inkIn(canvas, 0, 0, kW, kH);
    EXPECT_GT(eights.count, one.count * 2);

    label->setTextColor({0, 255, 0, 255});
    canvas.draw(*root);
    Ink green = inkIn(canvas, 0, 0, kW, kH);
    EXPECT_GT(green.count, 0);
    EXPECT_EQ(green.sumR, 0) << "still drawn in the old colour";
}

}  // namespace
