// Delays end on the first frame at which their time has run out; repeats carry their remainder.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/action.h"
#include "engine/director.h"
#include "tests/support/headless_app.h"

using namespace vx;
using testing_support::HeadlessTest;
using testing_support::stepFrames;

class TimingTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        scene = Scene::create();
        testing_support::runScene(scene);
    }
    int64_t frame() const { return Director::getInstance()->getTotalFrames(); }
    ScenePtr scene;
};

TEST_F(TimingTest, DelayEndsOnFirstFrameAtWhichItRanOut) {
    struct Case { float delay; int64_t frame; };
    for (Case c : {Case{0.125f, 8}, Case{0.15f, 9}, Case{0.16f, 10}, Case{0.015f, 1}, Case{0.35f, 21},
                   Case{0.5f, 30}, Case{2.0f, 120}, Case{1.0f / 60, 1}}) {
        int64_t start = frame();
        int64_t firedAt = -1;
        scene->runAction(Sequence::create(DelayTime::create(c.delay), CallFunc::create([&] { firedAt = frame(); })));
        stepFrames(200);
        EXPECT_EQ(firedAt - start, c.frame) << "delay " << c.delay;
    }
}

TEST_F(TimingTest, RepeatForeverCarriesTheRemainder) {
    std::vector<int64_t> fired;
    scene->runAction(RepeatForever::create(
        Sequence::create(DelayTime::create(0.08f), CallFunc::create([&] { fired.push_back(frame()); }))));
    stepFrames(30);
    // 0.08 s = 4.8 frames: calls at the first frame at or after each multiple.
    EXPECT_EQ(fired, (std::vector<int64_t>{5, 10, 15, 20, 24, 29}));
}

TEST_F(TimingTest, NoDriftOverTenMinutes) {
    int actionCalls = 0, timerCalls = 0;
    scene->runAction(RepeatForever::create(
        Sequence::create(DelayTime::create(0.07f), CallFunc::create([&] { ++actionCalls; }))));
    scene->schedule([&](float) { ++timerCalls; }, 0.1233f, "step");
    const int frames = 10 * 60 * 60;
    stepFrames(frames);
    double seconds = frames * static_cast<double>(1.0f / 60);
    EXPECT_EQ(actionCalls, static_cast<int>(std::floor(seconds / static_cast<double>(0.07f) + 1e-6)));
    EXPECT_EQ(timerCalls, static_cast<int>(std::floor(seconds / static_cast<double>(0.1233f) + 1e-6)));
}

TEST_F(TimingTest, SchedulerIntervalDelayAndRepeat) {
    std::vector<int64_t> every, once, three;
    scene->schedule([&](float) { every.push_back(frame()); }, 0.1f, "every");
    scene->scheduleOnce([&](float) { once.push_back(frame()); }, 0.5f, "once");
    scene->schedule([&](float) { three.push_back(frame()); }, 0.1f, 2, 0.2f, "three");
    stepFrames(40);
    EXPECT_EQ(every, (std::vector<int64_t>{6, 12, 18, 24, 30, 36}));
    EXPECT_EQ(once, (std::vector<int64_t>{30}));
    EXPECT_EQ(three, (std::vector<int64_t>{12, 18, 24}));
}

TEST_F(TimingTest, StopByTagAndStopAll) {
    int a = 0, b = 0;
    auto seqA = RepeatForever::create(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++a; })));
    seqA->setTag(7);
    scene->runAction(seqA);
    scene->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++b; }))));
    stepFrames(3);
    scene->stopActionByTag(7);
    stepFrames(30);
    EXPECT_EQ(a, 1);
    EXPECT_GT(b, 5);
    scene->stopAllActions();
    int bNow = b;
    stepFrames(30);
    EXPECT_EQ(b, bNow);
}

TEST_F(TimingTest, NothingAdvancesWhileTheLoopIsStopped) {
    int calls = 0;
    scene->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++calls; })));
    stepFrames(3);
    Director::getInstance()->stopAnimation();
    stepFrames(100);
    EXPECT_EQ(frame(), 3);
    EXPECT_EQ(calls, 0);
    Director::getInstance()->startAnimation();
    stepFrames(2);
    EXPECT_EQ(calls, 0);
    stepFrames(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(TimingTest, TimerScheduledFromAnActionCountsFromTheNextFrame) {
    int64_t scheduledAt = -1, firedAt = -1;
    scene->runAction(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] {
        scheduledAt = frame();
        scene->schedule([&](float) { if (firedAt < 0) firedAt = frame(); }, 0.15f, "step");
    })));
    stepFrames(40);
    EXPECT_EQ(firedAt - scheduledAt, 9);
}
