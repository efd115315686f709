/*
 * Launches the application without a window and checks what that leaves behind, then feeds key
 * releases to a key layer alone. The first fixture installs a screen frame of a chosen size and
 * reads the results from shared singletons, so its teardown has to put those back. The second
 * builds a new scene, layer and recorder for every run and turns the delegate's calls into a
 * string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_delegate.h"
#include "frame/hard_key_layer.h"
#include "engine/action.h"
#include "engine/file_utils.h"
#include "tests/support/headless_app.h"

namespace fs = std::filesystem;
using testing_support::HeadlessTest;
using testing_support::stepFrames;

class StartupTest : public HeadlessTest {
protected:
    // The delegate is gone when this returns, so the tests read the launch's results from the
    // director. A failed ASSERT_TRUE leaves only this helper: the calling test runs on.
    void launchAt(float w, float h) {
        auto frame = vx::ScreenFrame::create("Vexmo");
        frame->setFrameSize({w, h});
        vx::setScreenFrame(frame);
        AppDelegate app;
        ASSERT_TRUE(app.applicationDidFinishLaunching());
    }
    void TearDown() override {
        vx::setScreenFrame(nullptr);
        // One test points the shared lookup at a temporary directory and deletes it; later tests
        // need the source assets back.
        vx::FileUtils::instance().setAssetRoot(VEXMO_SOURCE_ASSETS);
        HeadlessTest::TearDown();
    }
};

TEST_F(StartupTest, ScaleFactorFrameIntervalAndStatistics) {
    launchAt(1080, 1920);
    auto* d = vx::Director::getInstance();
    EXPECT_FLOAT_EQ(d->getContentScaleFactor(), 1.0f);
    EXPECT_EQ(d->getAnimationInterval(), 1.0f / 60);
    EXPECT_FALSE(d->isDisplayStats());
    EXPECT_NE(d->getRunningScene(), nullptr);
    // The factor is 1080 over the frame's width: 1080 / 540 = 2, and 1080 / 720 = 1.5 below.
    launchAt(540, 960);
    EXPECT_FLOAT_EQ(d->getContentScaleFactor(), 2.0f);
    launchAt(720, 1280);
    EXPECT_FLOAT_EQ(d->getContentScaleFactor(), 1.5f);
}

TEST_F(StartupTest, SearchOrderWithRootFallback) {
    fs::path root = fs::temp_directory_path() / ("vexmo-lookup-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto put = [&](const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << rel;
    };
    put("image/a.png");
    put("image/Brick_Vexmo/a.png");
    put("image/Brick_Vexmo/b.png");
    put("fonts/c.png");
    put("root_only.png");
    put("fonts/x.ttf");
    auto& fu = vx::FileUtils::instance();
    fu.setAssetRoot(root.string());
    AppDelegate app;
    app.addMyPath();
    EXPECT_EQ(fu.searchPaths(), (std::vector<std::string>{"image", "image/Brick_Vexmo", "image/3x", "sound",
                                                           "level_map", "letter_map", "fonts"}));
    EXPECT_EQ(fu.fullPathForFilename("a.png"), (root / "image/a.png").string());
    EXPECT_EQ(fu.fullPathForFilename("b.png"), (root / "image/Brick_Vexmo/b.png").string());
    EXPECT_EQ(fu.fullPathForFilename("c.png"), (root / "fonts/c.png").string());
    // No search path holds this name, so it is found directly under the root, as is fonts/x.ttf
    // with its directory in the name.
    EXPECT_EQ(fu.fullPathForFilename("root_only.png"), (root / "root_only.png").string());
    EXPECT_EQ(fu.fullPathForFilename("fonts/x.ttf"), (root / "fonts/x.ttf").string());
    EXPECT_EQ(fu.fullPathForFilename("missing.png"), "");
    fs::remove_all(root);
}

TEST_F(StartupTest, NoTimerAdvancesBetweenBackgroundAndForeground) {
    launchAt(1080, 1920);
    auto* scene = vx::Director::getInstance()->getRunningScene();
    int calls = 0;
    // The 0.5 s are 30 frames: 20 pass before the background, the 1000 in it count for nothing, 9
    // more make 29 and the next one fires the call.
    scene->runAction(vx::Sequence::create(vx::DelayTime::create(0.5f), vx::CallFunc::create([&] { ++calls; })));
    stepFrames(20);
    AppDelegate app;
    app.applicationDidEnterBackground();
    stepFrames(1000);
    EXPECT_EQ(calls, 0);
    app.applicationWillEnterForeground();
    stepFrames(9);
    EXPECT_EQ(calls, 0);
    stepFrames(1);
    EXPECT_EQ(calls, 1);
}

namespace {
struct Recorder : brick::GameDelegate {
    std::string calls;
    void onFirstKeyClick() override { calls += "F"; }
    void onDoubleKey() override { calls += "D"; }
};
}  // namespace

class BackKeyTest : public HeadlessTest {
protected:
    std::string run(const std::vector<int>& releaseFrames, vx::KeyCode key = vx::KeyCode::Back) {
        auto scene = vx::Scene::create();
        testing_support::runScene(scene);
        auto layer = brick::HardKeyLayer::create();
        Recorder rec;
        layer->setKeyDelegate(&rec);
        scene->addChild(layer);
        int frame = 0;
        for (int f : releaseFrames) {
            stepFrames(f - frame);
            frame = f;
            vx::Director::getInstance()->keyReleased(key);
        }
        // The recorder lives on this stack while the layer stays in the running scene, so the
        // pointer must be cleared before returning.
        layer->setKeyDelegate(nullptr);
        return rec.calls;
    }
};

TEST_F(BackKeyTest, FirstAndDoublePresses) {
    struct Case { std::vector<int> frames; std::string calls; };
    // A release 59 frames after the first is a double and one at 61 is a first press again, but
    // one at exactly 60 calls neither. {0, 60, 70} gives FF, not FFD or FD, because the release at
    // 60 opens no window of its own.
    for (const Case& c : {Case{{0}, "F"}, Case{{5}, "F"}, Case{{0, 30}, "FD"}, Case{{0, 10, 20}, "FDD"},
                          Case{{0, 59}, "FD"}, Case{{0, 60}, "F"}, Case{{0, 61}, "FF"}, Case{{0, 100}, "FF"},
                          Case{{0, 60, 61}, "FF"}, Case{{0, 60, 70}, "FF"}}) {
        EXPECT_EQ(run(c.frames), c.calls) << "releases at " << ::testing::PrintToString(c.frames);
    }
}

TEST_F(BackKeyTest, OtherKeysChangeNothing) { EXPECT_EQ(run({0, 10}, vx::KeyCode::Unknown), ""); }
