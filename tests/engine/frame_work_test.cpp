// The work a frame does without copying: actions and timers walked in place while their own
// callbacks change the lists, pictures decoded once and kept at the size the readout needs,
// file lookups remembered, and the picture version that tells a backend whether to draw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "engine/action.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/headless/readout.h"
#include "engine/image.h"
#include "engine/label.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "home/home_scene.h"
#include "tests/support/headless_app.h"

using namespace vx;
using testing_support::HeadlessTest;
using testing_support::stepFrames;

namespace {

class FrameWorkTest : public HeadlessTest {
protected:
    ScenePtr scene_ = Scene::create();
    void SetUp() override {
        HeadlessTest::SetUp();
        testing_support::runScene(scene_);
    }
    NodePtr addNode() {
        auto n = Node::create();
        scene_->addChild(n);
        return n;
    }
};

ActionPtr callAfter(float delay, std::function<void()> fn) {
    return Sequence::create(DelayTime::create(delay), CallFunc::create(std::move(fn)));
}

// ---------------------------------------------------------------------------------------------
// Actions and timers changed from their own callbacks

TEST_F(FrameWorkTest, AnActionRemovingALaterOneOfItsNodeStopsItAtOnce) {
    auto node = addNode();
    int later = 0;
    Action* victim = nullptr;
    node->runAction(callAfter(0.05f, [&] {
        node->stopAction(victim);
        EXPECT_EQ(node->getNumberOfRunningActions(), 1u);  // only this one, which ends after the call
        EXPECT_EQ(Director::getInstance()->getActionManager().totalActions(), 1u);
    }));
    victim = node->runAction(callAfter(0.05f, [&] { ++later; }));
    EXPECT_EQ(node->getNumberOfRunningActions(), 2u);
    stepFrames(30);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(Director::getInstance()->getActionManager().totalActions(), 0u);
}

TEST_F(FrameWorkTest, ActionsStartedInsideAStepStartAtTheNextFrameAfterTheOthers) {
    // A node that stops its actions and starts new ones from a callback advances them from the
    // next frame, after the nodes that already had actions (as if it had none before); the call
    // at the head of the new one takes effect at once, in the frame in which it is run.
    auto first = addNode(), second = addNode();
    std::vector<std::string> calls;
    int64_t restartFrame = 0, firstStep = 0;
    first->runAction(callAfter(0.05f, [&] {
        restartFrame = Director::getInstance()->getTotalFrames();
        first->stopAllActions();
        first->runAction(RepeatForever::create(CallFunc::create([&] {
            if (!firstStep) firstStep = Director::getInstance()->getTotalFrames();
            calls.push_back("first");
        })));
        EXPECT_EQ(first->getNumberOfRunningActions(), 1u);
    }));
    second->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] {
        calls.push_back("second");
    }))));
    stepFrames(7);
    EXPECT_EQ(firstStep, restartFrame);
    // Frame 6 runs both: the second node's call comes first now.
    ASSERT_GE(calls.size(), 3u);
    auto at6 = std::find(calls.begin(), calls.end(), "second");
    ASSERT_NE(at6, calls.end());
    ASSERT_NE(at6 + 1, calls.end());
    EXPECT_EQ(*(at6 + 1), "first");
}

TEST_F(FrameWorkTest, AFinishedActionAndAStopByTagInTheSameWalkLeaveTheRestRunning) {
    auto node = addNode();
    int a = 0, c = 0;
    // The first two end and stop in the first frame's walk (a call at the head would take effect
    // at once, when it is run).
    const float oneFrame = 1.0f / 60;
    node->runAction(callAfter(oneFrame, [&] { ++a; }));
    auto tagged = RepeatForever::create(CallFunc::create([] {}));
    tagged->setTag(7);
    node->runAction(callAfter(oneFrame, [&] { node->stopActionByTag(7); }));
    node->runAction(tagged);
    node->runAction(RepeatForever::create(CallFunc::create([&] { ++c; })));  // when run, then every frame
    stepFrames(5);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 6);
    EXPECT_EQ(node->getActionByTag(7), nullptr);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
}

TEST_F(FrameWorkTest, ATimerThatReplacesItselfFiresOnTheNewScheduleOnly) {
    auto node = addNode();
    std::vector<int64_t> oldFires, newFires;
    auto frame = [] { return Director::getInstance()->getTotalFrames(); };
    node->schedule(
        [&](float) {
            oldFires.push_back(frame());
            node->unschedule("step");
            node->schedule([&](float) { newFires.push_back(frame()); }, 0.5f, "step");
        },
        0.1f, "step");
    stepFrames(100);
    EXPECT_EQ(oldFires, (std::vector<int64_t>{6}));
    EXPECT_EQ(newFires, (std::vector<int64_t>{36, 66, 96}));
    EXPECT_EQ(Director::getInstance()->getScheduler().totalTimers(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Pictures

// Every board-sized picture and every cell picture, read at the cell centres.
const std::vector<std::string>& cellPictures() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out(brick::HomeScene::preloadImages().begin(),
                                     brick::HomeScene::preloadImages().end());
        out.push_back("black_square.png");
        out.push_back("lcd_cells.png");
        return out;
    }();
    return names;
}

TEST_F(FrameWorkTest, PicturesKeptForTheHeadlessReadoutShowTheSameCellsAsFullSize) {
    for (const std::string& name : cellPictures()) {
        SCOPED_TRACE(name);
        std::string path = FileUtils::instance().fullPathForFilename(name);
        auto full = decodeImageFile(path);
        int w = 0, h = 0;
        auto kept = decodeImageFile(path, kHeadlessStorageScale, w, h);
        ASSERT_TRUE(full && kept);
        Texture2D whole(path, w, h, *full), small(path, w, h, *kept, kHeadlessStorageScale);
        EXPECT_LE(kept->rgba.size() * 15, full->rgba.size());
        // Cells are 48 pixels square in every picture authored for the 1920-pixel screen.
        for (int y = 24; y < h; y += 48)
            for (int x = 24; x < w; x += 48)
                EXPECT_EQ(isLitColor(whole.sample(x + 0.5f, y + 0.5f)), isLitColor(small.sample(x + 0.5f, y + 0.5f)))
                    << "cell centre " << x << "," << y;
    }
}

TEST_F(FrameWorkTest, PicturesKeptCrispTakeTheFilesPixelAtEachCentre) {
    // Kept smaller by taking the nearest pixel, every pixel is the file's own at its centre (no
    // blend of neighbours at a cell's edge), and the picture has the size the box filter gives.
    for (const std::string& name : {std::string("black_square.png"), std::string("lcd_cells.png")})
        for (float share : {0.375f, 0.5f, 0.648f, 0.9f}) {
            SCOPED_TRACE(name + " at " + std::to_string(share));
            const std::string path = FileUtils::instance().fullPathForFilename(name);
            auto full = decodeImageFile(path);
            int w = 0, h = 0;
            auto crisp = decodeImageFile(path, share, w, h, Sampling::Nearest);
            auto smooth = decodeImageFile(path, share, w, h, Sampling::Box);
            ASSERT_TRUE(full && crisp && smooth);
            ASSERT_EQ(crisp->width, smooth->width);
            ASSERT_EQ(crisp->height, smooth->height);
            int astray = 0;
            for (int y = 0; y < crisp->height; ++y)
                for (int x = 0; x < crisp->width; ++x) {
                    const int fx = static_cast<int>((x + 0.5) * full->width / crisp->width);
                    const int fy = static_cast<int>((y + 0.5) * full->height / crisp->height);
                    astray += crisp->pixel(x, y) != full->pixel(fx, fy);
                }
            EXPECT_EQ(astray, 0);
        }
}

TEST_F(FrameWorkTest, ReleasedPixelsAreDecodedAgainTheSame) {
    TexturePtr t = TextureCache::instance().addImage("a_demo_1.png");
    ASSERT_TRUE(t);
    const Image before = t->stored();
    std::vector<Color4B> centres;
    for (int y = 24; y < t->getPixelsHigh(); y += 48) centres.push_back(t->sample(24.5f, y + 0.5f));
    const size_t bytes = TextureCache::instance().storedBytes();
    t->releaseStored();
    EXPECT_FALSE(t->holdsStored());
    EXPECT_EQ(TextureCache::instance().storedBytes(), bytes - before.rgba.size());
    for (size_t i = 0; i < centres.size(); ++i) {
        Color4B c = t->sample(24.5f, static_cast<float>(24 + 48 * i) + 0.5f);
        EXPECT_TRUE(c == centres[i]) << "row " << i;
    }
    EXPECT_TRUE(t->holdsStored());
    EXPECT_EQ(t->stored().width, before.width);
    EXPECT_EQ(t->stored().rgba, before.rgba);
}

// The selector's frames decoded on demand, as a window has them, for the length of a test.
class OnDemandFrames {
public:
    explicit OnDemandFrames(float scale) {
        TextureCache::instance().removeAllTextures();
        TextureCache::instance().setDecodedOnDemand(
            [](const std::string& path) { return path.find("letter_map") != std::string::npos; }, scale);
    }
    ~OnDemandFrames() {
        TextureCache::instance().setDecodedOnDemand({}, 1);
        TextureCache::instance().removeAllTextures();
    }
};

// Steps frames until `done` (at most five seconds): the loaders' work arrives with the frames.
bool stepUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        stepFrames(1);
        usleep(1000);
    }
    return done();
}

TEST_F(FrameWorkTest, APictureDecodedOnDemandHoldsOnlyItsLitPartAndSamplesAsTheWhole) {
    OnDemandFrames onDemand(0.5f);
    // Lit cells low on the board, a letter high on it, and a frame clear all over.
    for (const char* name : {"b_demo_2.png", "a_map_0.png", "a_map_7.png"}) {
        SCOPED_TRACE(name);
        TexturePtr t = TextureCache::instance().addImage(name);
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->holdsStored()) << "loaded with its size only";
        EXPECT_EQ(t->getPixelsWide(), 480);
        EXPECT_EQ(t->storedWide(), 240);
        int w = 0, h = 0;
        auto pixels = decodeImageFile(t->getPath(), 0.5f, w, h);
        ASSERT_TRUE(pixels);
        Texture2D whole(t->getPath(), w, h, *pixels, 0.5f);
        EXPECT_LT(t->stored().rgba.size() * 2, pixels->rgba.size());
        EXPECT_TRUE(t->holdsStored());
        for (int y = 0; y < t->storedHigh(); ++y)
            for (int x = 0; x < t->storedWide(); ++x) {
                const float ax = (x + 0.5f) * 2, ay = (y + 0.5f) * 2;
                ASSERT_TRUE(t->sample(ax, ay) == whole.sample(ax, ay)) << "stored pixel " << x << "," << y;
            }
    }
}

TEST_F(FrameWorkTest, PicturesKeptReadyAreDecodedAheadAndTheOthersLetGo) {
    OnDemandFrames onDemand(0.5f);
    auto& cache = TextureCache::instance();
    TexturePtr letter = cache.addImage("c_map_2.png"), demo = cache.addImage("c_demo_1.png");
    auto owner = Node::create();
    // The next game's first frame is not loaded yet: it is, with the others, ahead of need.
    cache.keepReady({"c_map_2.png", "c_demo_1.png", "d_demo_0.png"}, owner);
    ASSERT_TRUE(stepUntil([&] { return cache.onDemandHeld() == 3; }));
    TexturePtr next = cache.getTextureForKey("d_demo_0.png");
    ASSERT_TRUE(next);
    EXPECT_TRUE(letter->holdsStored() && demo->holdsStored() && next->holdsStored());

    // Handed to a backend, then no longer wanted: its copy goes too.
    letter->backendHandle = std::make_shared<int>(0);
    letter->releaseStored();
    cache.keepReady({"c_demo_1.png"}, owner);
    EXPECT_FALSE(letter->holdsStored() || letter->backendHandle);
    EXPECT_FALSE(next->holdsStored());
    EXPECT_TRUE(demo->holdsStored());

    // Another owner's pictures are kept while it lives.
    {
        auto other = Node::create();
        cache.keepReady({"c_map_2.png"}, other);
        ASSERT_TRUE(stepUntil([&] { return letter->holdsStored(); }));
    }
    stepFrames(1);
    EXPECT_FALSE(letter->holdsStored());
    EXPECT_EQ(cache.onDemandHeld(), 1u);

    // Drawn at another size: decoded again at that size.
    cache.setOnDemandScale(0.25f);
    EXPECT_EQ(demo->storedWide(), 120);
    ASSERT_TRUE(stepUntil([&] { return demo->holdsStored(); }));
    EXPECT_EQ(demo->storedPart().left + demo->storedPart().width, 120);  // lit to the board's right edge
    owner.reset();
    stepFrames(1);
    EXPECT_EQ(cache.onDemandHeld(), 0u);
}

TEST_F(FrameWorkTest, PicturesKeptReadyAreDecodedOneAtATimeAndHandedOverAsTheyAreTaken) {
    // Each is decoded once the last one has been taken by a frame, so that no more than one
    // waits decoded while the main thread is busy; each is handed to the backend as it is taken.
    OnDemandFrames onDemand(0.5f);
    auto& cache = TextureCache::instance();
    std::vector<std::string> taken;
    cache.setOnPixelsTaken([&taken](const Texture2D& t) {
        EXPECT_TRUE(t.holdsStored());
        taken.push_back(t.getPath());
    });
    const std::vector<std::string> names = {"e_map_0.png", "e_map_1.png", "e_demo_0.png", "e_demo_1.png"};
    for (const std::string& name : names) ASSERT_TRUE(cache.addImage(name));
    auto owner = Node::create();
    cache.keepReady(names, owner);
    size_t held = 0;
    ASSERT_TRUE(stepUntil([&] {
        const size_t now = cache.onDemandHeld();
        EXPECT_LE(now, held + 1) << "more than one was taken at a frame";
        held = now;
        return now == names.size();
    }));
    ASSERT_EQ(taken.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(std::filesystem::path(taken[i]).filename(), names[i]);
    cache.setOnPixelsTaken(nullptr);
}

TEST_F(FrameWorkTest, AFileAskedForManyTimesAtOnceIsDecodedOnce) {
    auto& cache = TextureCache::instance();
    const size_t decodes = cache.decodeCount();
    std::vector<int> order;
    const std::vector<std::string> files{"a_map_3.png", "b_map_3.png", "a_map_3.png", "c_map_3.png",
                                         "b_map_3.png", "a_map_3.png"};
    for (size_t i = 0; i < files.size(); ++i)
        cache.addImageAsync(files[i], [&order, i](Texture2D* t) {
            EXPECT_NE(t, nullptr);
            order.push_back(static_cast<int>(i));
        });
    EXPECT_TRUE(cache.addImage("a_map_3.png"));  // while the loaders may be at it
    stepFrames(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));  // request order, whichever loader finished first
    EXPECT_EQ(cache.decodeCount() - decodes, 3u);
    EXPECT_FALSE(cache.hasPendingLoads());
}

// ---------------------------------------------------------------------------------------------
// File lookup

TEST_F(FrameWorkTest, FileLookupsAreRememberedUntilTheSearchPathsChange) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("vexmo-remembered-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "first");
    fs::create_directories(root / "second");
    std::ofstream(root / "second" / "x.png") << "x";
    auto& fu = FileUtils::instance();
    fu.setAssetRoot(root.string());
    fu.setSearchPaths({"first", "second"});
    EXPECT_EQ(fu.findFile("x.png"), (root / "second" / "x.png").string());
    EXPECT_EQ(fu.findFile("later.png"), "");
    std::ofstream(root / "first" / "x.png") << "x";
    std::ofstream(root / "first" / "later.png") << "y";
    EXPECT_EQ(fu.findFile("x.png"), (root / "second" / "x.png").string());   // remembered
    EXPECT_EQ(fu.findFile("later.png"), (root / "first" / "later.png").string());  // a miss is not
    fu.setSearchPaths({"first", "second"});
    EXPECT_EQ(fu.findFile("x.png"), (root / "first" / "x.png").string());
    fs::remove_all(root);
}

// ---------------------------------------------------------------------------------------------
// The picture version

TEST_F(FrameWorkTest, ThePictureVersionMovesWithEveryVisibleChangeOnly) {
    // The sprite in a group in a group, the label in the outer one, a group beside them: a
    // change moves the subtree versions of the groups and of the scene above it, never the
    // one beside.
    auto outer = Node::create(), inner = Node::create(), beside = Node::create();
    scene_->addChild(outer);
    outer->addChild(inner);
    scene_->addChild(beside);
    beside->addChild(Node::create());
    auto sprite = Sprite::create("black_square.png");
    inner->addChild(sprite);
    auto label = Label::createWithTTF("1", "arial.ttf", 30);
    outer->addChild(label);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool changes;
        bool underInner = true;  // a change of the inner group's subtree (not the label's)
    };
    const std::vector<Case> cases{
        {"same position", [&] { sprite->setPosition(sprite->getPosition()); }, false},
        {"new position", [&] { sprite->setPosition(3, 4); }, true},
        {"same visibility", [&] { sprite->setVisible(true); }, false},
        {"hidden", [&] { sprite->setVisible(false); }, true},
        {"same scale", [&] { sprite->setScale(1); }, false},
        {"rotation", [&] { sprite->setRotation(90); }, true},
        {"z order", [&] { sprite->setLocalZOrder(3); }, true},
        {"same frame", [&] { sprite->setSpriteFrame(sprite->getSpriteFrame()); }, false},
        {"other picture", [&] { sprite->setSpriteFrame(SpriteFrame::createFromFile("a_map_0.png")); }, true},
        {"same text", [&] { label->setString("1"); }, false, false},
        {"new text", [&] { label->setString("2"); }, true, false},
        {"same colour", [&] { label->setTextColor(label->getTextColor()); }, false, false},
        {"colour", [&] { label->setTextColor({1, 2, 3, 255}); }, true, false},
        {"child added", [&] { inner->addChild(Node::create()); }, true},
        {"child removed", [&] { inner->removeChild(sprite.get()); }, true},
        {"frames stepped, nothing running", [&] { stepFrames(10); }, false},
    };
    for (const auto& c : cases) {
        const uint64_t before = Node::pictureVersion(), outerBefore = outer->subtreeVersion(),
                       innerBefore = inner->subtreeVersion(), sceneBefore = scene_->subtreeVersion(),
                       besideBefore = beside->subtreeVersion();
        c.change();
        EXPECT_EQ(Node::pictureVersion() != before, c.changes) << c.what;
        EXPECT_EQ(outer->subtreeVersion() != outerBefore, c.changes) << c.what;
        EXPECT_EQ(scene_->subtreeVersion() != sceneBefore, c.changes) << c.what;
        EXPECT_EQ(inner->subtreeVersion() != innerBefore, c.changes && c.underInner) << c.what;
        EXPECT_EQ(beside->subtreeVersion(), besideBefore) << c.what;
    }
    // No two nodes share a version: a node made where another was is not taken for it.
    EXPECT_NE(Node::create()->subtreeVersion(), Node::create()->subtreeVersion());
    const uint64_t before = Node::pictureVersion();
    Director::getInstance()->replaceScene(Scene::create());
    EXPECT_NE(Node::pictureVersion(), before) << "scene replaced";
}

TEST_F(FrameWorkTest, TheHomeSelectorChangesItsPictureOnlyWhenAnAnimationShowsANewFrame) {
    testing_support::runScene(brick::HomeScene::createWithActiveGame(0));
    stepFrames(60);  // the preload is done
    int changed = 0;
    for (int f = 0; f < 90; ++f) {
        uint64_t before = Node::pictureVersion();
        stepFrames(1);
        changed += Node::pictureVersion() != before;
    }
    // The letter shows a new frame every 0.15 s (9 frames), the demo every 0.5 s (30 frames).
    EXPECT_GE(changed, 10);
    EXPECT_LE(changed, 13);
}

}  // namespace
