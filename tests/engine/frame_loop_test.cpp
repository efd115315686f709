// The frame loop every backend drives: which frames are due on the real clock, how far a late
// loop catches up, sleeping through quiet frames, what holds it and where it ends. A fake
// platform stands in for the window: its clock moves only when the loop waits.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "engine/action.h"
#include "engine/director.h"
#include "engine/frame_clock.h"
#include "engine/frame_loop.h"
#include "engine/node.h"
#include "tests/support/headless_app.h"

namespace {

using vx::FrameClock;
using vx::FrameLoop;
using vx::LoopWait;

// Frames stepped at each moment of the real clock (seconds), frame interval 1/60.
std::vector<int> framesAt(const std::vector<double>& moments) {
    FrameClock clock(1.0 / 60);
    clock.restart(moments.front());
    std::vector<int> out;
    for (double t : moments) out.push_back(clock.takeDueFrames(t));
    return out;
}

TEST(FrameClock, StepsFramesAsTheyFallDue) {
    const double f = 1.0 / 60;
    struct Case {
        const char* name;
        std::vector<double> moments;
        std::vector<int> frames;
    };
    const std::vector<Case> cases{
        {"one per interval", {0, f, 2 * f, 3 * f}, {1, 1, 1, 1}},
        {"too early: nothing", {0, 0.3 * f, 0.6 * f}, {1, 0, 0}},
        {"a little early (vsync jitter) still counts", {0, 0.8 * f, 1.85 * f, 2.8 * f}, {1, 1, 1, 1}},
        {"two late frames caught up", {0, 2.1 * f, 3.1 * f}, {1, 2, 1}},
        {"a stall steps three and drops the rest", {0, 1.0, 1.0 + 0.5 * f, 1.0 + f}, {1, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framesAt(c.moments), c.frames);
    }
}

TEST(FrameClock, FramesGivenBackAreDueAgainAndNotDropped) {
    const double f = 1.0 / 60;
    FrameClock clock(f);
    clock.restart(0);
    ASSERT_EQ(clock.takeDueFrames(2.1 * f), 3);
    clock.giveBack(2);  // one stepped, two kept for the next pass
    EXPECT_EQ(clock.takeDueFrames(2.1 * f), 2);
    EXPECT_EQ(clock.takeDueFrames(2.1 * f), 0);
    EXPECT_EQ(clock.takeDueFrames(3.0 * f), 1);
}

TEST(FrameClock, LongRunKeepsTheRateWithoutDrift) {
    FrameClock clock(1.0 / 60);
    clock.restart(0);
    long frames = 0;
    // A loop waking every 7 ms for ten seconds.
    for (double t = 0; t < 10.0; t += 0.007) frames += clock.takeDueFrames(t);
    EXPECT_NEAR(frames, 600, 2);
    EXPECT_LE(clock.secondsUntilDue(10.0), 1.0 / 60);
}

// No event ever comes: every wait lasts as long as it may.
class FakeWindow : public vx::LoopPlatform {
public:
    double now() const override { return time; }
    bool isAsking() const override { return asking; }
    bool quitRequested() const override { return quit; }
    bool changesWithoutFrames() const override { return moving; }
    void present(bool) override { ++passes; }
    void waitForEvent(double seconds) override {
        time += seconds;
        if (++wokenWaits == quitAfterWokenWaits) quit = true;
    }
    void sleepUntilEvent(double seconds) override {
        time += seconds;
        ++sleeps;
    }
    void waitForDueFrame(double seconds) override {
        time += seconds;
        ++frameWaits;
    }

    double time = 0;
    bool asking = false, quit = false, moving = false;
    int passes = 0, sleeps = 0, wokenWaits = 0, frameWaits = 0;
    int quitAfterWokenWaits = -1;
};

class FrameLoopTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        scene = vx::Scene::create();
        testing_support::runScene(scene);
    }
    int64_t frame() const { return vx::Director::getInstance()->getTotalFrames(); }
    // Fires once, `seconds` from now, and tells the frame it fired at.
    void fireAfter(float seconds) {
        scene->runAction(vx::Sequence::create(vx::DelayTime::create(seconds),
                                              vx::CallFunc::create([this] { firedAt = frame(); })));
    }
    static constexpr double kFrame = 1.0 / 60;
    vx::ScenePtr scene;
    FakeWindow window;
    int64_t firedAt = -1;
};

TEST_F(FrameLoopTest, ALateLoopCatchesUpOnlyToTheHooksNextFrameAndKeepsTheRestDue) {
    FrameLoop loop(window);
    std::vector<int64_t> seen;
    loop.setFrameHook([&](int64_t f) { seen.push_back(f); });
    // A script's next press at frame 2, none after it.
    loop.setFrameHookHorizon([](int64_t f) { return f <= 2 ? int64_t{2} : std::numeric_limits<int64_t>::max(); });
    loop.start(std::nullopt);
    window.time = 1.9 * kFrame;  // three frames are due at once
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(frame(), 2) << "stepped past the hook's frame";
    ASSERT_TRUE(loop.pass());
    EXPECT_EQ(frame(), 3) << "the third frame was dropped instead of kept due";
    EXPECT_EQ(seen, (std::vector<int64_t>{0, 2}));
}

TEST_F(FrameLoopTest, QuietFramesAreSleptThroughAndEveryFrameStillComesInItsTime) {
    struct Case {
        const char* name;
        bool moving;  // something drawn moves on its own: no frame is quiet
        bool slept;
    };
    for (const Case& c : {Case{"still", false, true}, Case{"moving", true, false}}) {
        SCOPED_TRACE(c.name);
        testing_support::tearDownHeadless();
        SetUp();
        window = FakeWindow{};
        window.moving = c.moving;
        fireAfter(0.5f);
        FrameLoop loop(window);
        loop.run(60);
        EXPECT_EQ(frame(), 60);
        EXPECT_EQ(firedAt, 30);
        EXPECT_NEAR(window.time, 60 * kFrame, 2 * kFrame);
        EXPECT_EQ(window.sleeps > 0, c.slept);
        if (c.slept) EXPECT_LT(window.passes, 30) << "woke for frames that changed nothing";
        else EXPECT_GE(window.passes, 60);
    }
}

TEST_F(FrameLoopTest, AHookWithoutAHorizonKeepsTheLoopAwakeForEveryFrame) {
    FrameLoop loop(window);
    std::vector<int64_t> seen;
    loop.setFrameHook([&](int64_t f) { seen.push_back(f); });
    loop.run(20);
    EXPECT_EQ(window.sleeps, 0);
    for (int64_t f = 0; f < 20; ++f) EXPECT_NE(std::find(seen.begin(), seen.end(), f), seen.end()) << f;
}

TEST_F(FrameLoopTest, InPlayTheLoopWaitsForTheDueFrameAndAtRestForAnEvent) {
    window.moving = true;
    FrameLoop loop(window);
    loop.run(30);
    EXPECT_GE(window.frameWaits, 29);
    EXPECT_EQ(window.wokenWaits, 0);
    // Standing still, a key or a pad's press must end the wait.
    vx::Director::getInstance()->stopAnimation();
    window.frameWaits = 0;
    window.quitAfterWokenWaits = 3;
    loop.run(std::nullopt);
    vx::Director::getInstance()->startAnimation();
    EXPECT_EQ(window.wokenWaits, 3);
    EXPECT_EQ(window.frameWaits, 0);
}

TEST_F(FrameLoopTest, AHoldOrAQuestionStepsNoFrameAndTheClockStartsAfreshAfterIt) {
    for (bool question : {false, true}) {
        SCOPED_TRACE(question ? "question" : "hold");
        const int64_t start = frame();
        bool holding = !question;
        window.asking = question;
        FrameLoop loop(window);
        loop.setHold([&] { return holding; });
        loop.start(std::nullopt);
        for (int i = 0; i < 5; ++i) {
            auto wait = loop.pass();
            ASSERT_TRUE(wait);
            EXPECT_EQ(wait->kind, LoopWait::Kind::Idle);
            window.time += wait->seconds;
            loop.resume(*wait);
        }
        EXPECT_EQ(frame(), start);
        holding = window.asking = false;
        ASSERT_TRUE(loop.pass());
        EXPECT_EQ(frame(), start + 1) << "the time held was played";
    }
}

TEST_F(FrameLoopTest, TheLoopEndsAtItsLimitWhenThePlayerQuitsAndWhenTheApplicationEnds) {
    FrameLoop loop(window);
    loop.run(10);
    EXPECT_EQ(frame(), 10);
    window.quit = true;
    loop.run(20);
    EXPECT_EQ(frame(), 10);
    EXPECT_TRUE(loop.finished());
    window.quit = false;
    loop.setFrameHook([](int64_t f) {
        if (f == 15) vx::Director::getInstance()->end();
    });
    loop.run(std::nullopt);
    EXPECT_EQ(frame(), 15);
    EXPECT_TRUE(loop.finished());
}

TEST_F(FrameLoopTest, RunFramesShowsTheHookEveryFrameAndTheLastOneWhenAsked) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "the last seen" : "the last not seen");
        FrameLoop loop(window);
        std::vector<int64_t> seen;
        loop.setFrameHook([&](int64_t f) { seen.push_back(f); });
        int64_t counted = 0;
        const int64_t start = frame();
        window.passes = 0;
        EXPECT_TRUE(loop.runFrames(counted, 4, {.hookSeesTheLast = last, .holds = false}));
        EXPECT_EQ(counted, 4);
        EXPECT_EQ(frame(), start + 4);
        EXPECT_EQ(window.passes, 4);
        std::vector<int64_t> expected{0, 1, 2, 3};
        if (last) expected.push_back(4);
        EXPECT_EQ(seen, expected);
    }
    // The frames count on while the director stands still (the background).
    FrameLoop loop(window);
    vx::Director::getInstance()->stopAnimation();
    int64_t counted = 0;
    const int64_t start = frame();
    EXPECT_TRUE(loop.runFrames(counted, 3, {.hookSeesTheLast = true, .holds = false}));
    EXPECT_EQ(counted, 3);
    EXPECT_EQ(frame(), start);
    vx::Director::getInstance()->startAnimation();
    // A page up holds the director where the batch run says so; the frames go on either way.
    loop.setHold([] { return true; });
    for (bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "held" : "not held");
        counted = 0;
        const int64_t before = frame();
        EXPECT_TRUE(loop.runFrames(counted, 3, {.hookSeesTheLast = true, .holds = holds}));
        EXPECT_EQ(counted, 3);
        EXPECT_EQ(frame(), before + (holds ? 0 : 3));
    }
    loop.setHold(nullptr);
    counted = 0;
    // An end on the way is no success.
    loop.setFrameHook([](int64_t f) {
        if (f == 5) vx::Director::getInstance()->end();
    });
    EXPECT_FALSE(loop.runFrames(counted, 10, {.hookSeesTheLast = true, .holds = false}));
    EXPECT_EQ(counted, 5);
}

}  // namespace
