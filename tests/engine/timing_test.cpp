// Delays end on the first frame at which their time has run out; repeats carry their remainder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "engine/action.h"
#include "engine/animation.h"
#include "engine/sprite.h"
#include "engine/director.h"
#include "tests/support/headless_app.h"

using namespace vx;
using testing_support::HeadlessTest;
using testing_support::stepFrames;

// Supplies a running scene and the director's frame count. The expected numbers rest on a step of
// 1/60 s: a time t falls due at the first frame n with n / 60 >= t, apart from float rounding.
class TimingTest : public HeadlessTest {
protected:
    // The base fixture is set up first, then the scene is made the running one. Actions of a node
    // off the stage wait, so without runScene nothing below would advance.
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
    // 0.125 s is 7.5 frames and ends at 8; 0.16 s is 9.6 and ends at 10. 0.15 s is 9 whole frames,
    // where a sum left a hair short by rounding would show up as 10.
    for (Case c : {Case{0.125f, 8}, Case{0.15f, 9}, Case{0.16f, 10}, Case{0.015f, 1}, Case{0.35f, 21},
                   Case{0.5f, 30}, Case{2.0f, 120}, Case{1.0f / 60, 1}}) {
        int64_t start = frame();
        int64_t firedAt = -1;
        scene->runAction(Sequence::create(DelayTime::create(c.delay), CallFunc::create([&] { firedAt = frame(); })));
        stepFrames(200);
        EXPECT_EQ(firedAt - start, c.frame) << "delay " << c.delay;
    }
}

// If a round started afresh at the frame of its call, the calls would come at 5, 10, 15, 20, 25,
// 30. With the unused 0.2 frame carried over, the fifth falls due at 5 x 4.8 = 24, a frame
// earlier.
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
    // 36000 frames, about 600 s. Rounding each round up to whole frames would turn 0.07 s into 5
    // frames and give 7200 calls; with remainders kept it is 600 / 0.07, floored to 8571. For the
    // timer the same sums are 4500 against 4866.
    const int frames = 10 * 60 * 60;
    stepFrames(frames);
    // The float step is widened, not recomputed in double, because 1.0f / 60 is slightly more than
    // 1/60. The 1e-6 below keeps a quotient just under a whole number from being floored one too
    // low.
    double seconds = frames * static_cast<double>(1.0f / 60);
    EXPECT_EQ(actionCalls, static_cast<int>(std::floor(seconds / static_cast<double>(0.07f) + 1e-6)));
    EXPECT_EQ(timerCalls, static_cast<int>(std::floor(seconds / static_cast<double>(0.1233f) + 1e-6)));
}

TEST_F(TimingTest, SchedulerIntervalDelayAndRepeat) {
    std::vector<int64_t> every, once, three;
    scene->schedule([&](float) { every.push_back(frame()); }, 0.1f, "every");
    scene->scheduleOnce([&](float) { once.push_back(frame()); }, 0.5f, "once");
    // Repeat counts the calls after the first: the delay of 0.2 s ends at frame 12, then 2 more
    // calls follow 6 frames apart.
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
    // 0.05 s is 3 frames, so both loops have made one call when the tagged one is stopped. The
    // other runs on to frame 33, which shows that the stop left it alone.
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
    // The 100 frames stepped while stopped are not counted. The delay of 6 frames has used 3, so
    // after the restart 2 more leave it unfinished and the third fires it.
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
        // The action fires at frame 3 and the timer, 9 frames long, first at 12. If the scheduling
        // frame counted towards it, the gap would be 8. The timer repeats within the 40 frames, so
        // firedAt < 0 keeps the first call.
        scene->schedule([&](float) { if (firedAt < 0) firedAt = frame(); }, 0.15f, "step");
    })));
    stepFrames(40);
    EXPECT_EQ(firedAt - scheduledAt, 9);
}

// A window with nothing to do sleeps through the frames before the first that may change
// anything: the director must name that frame exactly (never later than a timer fires).
TEST_F(TimingTest, FramesUntilWorkNamesTheNextFrameInWhichATimerFires) {
    struct Case {
        const char* what;
        float interval;
        unsigned repeat;
        float delay;
    };
    const Case cases[] = {
        {"every 0.15 s", 0.15f, Scheduler::kRepeatForever, 0},
        {"every 0.5 s", 0.5f, Scheduler::kRepeatForever, 0},
        {"every 0.1233 s (a remainder carried)", 0.1233f, Scheduler::kRepeatForever, 0},
        {"an exact frame, 1/60 s", 1.0f / 60, Scheduler::kRepeatForever, 0},
        {"shorter than a frame", 0.004f, Scheduler::kRepeatForever, 0},
        {"after a delay, twice more", 0.1f, 2, 0.35f},
        {"once after 0.8 s", 0, 0, 0},
    };
    auto* d = Director::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto node = Node::create();
        scene->addChild(node);
        std::vector<int64_t> fired;
        if (c.repeat == 0) node->scheduleOnce([&](float) { fired.push_back(frame()); }, 0.8f, "t");
        else node->schedule([&](float) { fired.push_back(frame()); }, c.interval, c.repeat, c.delay, "t");
        std::vector<std::pair<int64_t, int64_t>> predicted;  // (frame, the first frame that works)
        for (int i = 0; i < 90; ++i) {
            // Asked before the step, so 1 means the coming frame. The answer is stored as an
            // absolute frame because the count runs on from one case to the next.
            const int64_t ahead = d->framesUntilWork();
            if (ahead != Scheduler::kNoFrame) predicted.emplace_back(frame(), frame() + ahead);
            else predicted.emplace_back(frame(), -1);
            stepFrames(1);
        }
        const int64_t last = frame();
        for (auto [at, works] : predicted) {
            // Finds the first call strictly after the frame at which the question was asked, even
            // if a frame holds several calls. With none left, the prediction must be no work at
            // all or a frame beyond the last one stepped.
            auto next = std::upper_bound(fired.begin(), fired.end(), at);
            if (next == fired.end()) EXPECT_TRUE(works == -1 || works > last) << "asked after frame " << at;
            else EXPECT_EQ(works, *next) << "asked after frame " << at;
        }
        scene->removeChild(node.get(), true);
    }
}

TEST_F(TimingTest, FramesUntilWorkIsTheNextFrameWhileAnythingRunsEachFrame) {
    auto* d = Director::getInstance();
    EXPECT_EQ(d->framesUntilWork(), Scheduler::kNoFrame) << "nothing scheduled";

    // Its update does nothing, and quiet switches what updateIsQuiet reports. The node stays
    // scheduled to the end of the test, so the later expectations also show that a quiet update
    // adds no work.
    struct Counting : Node {
        bool quiet = false;
        void update(float) override {}
        bool updateIsQuiet() const override { return quiet; }
    };
    auto counting = std::make_shared<Counting>();
    scene->addChild(counting);
    counting->scheduleUpdate();
    EXPECT_EQ(d->framesUntilWork(), 1) << "an update that may change the picture";
    counting->quiet = true;
    EXPECT_EQ(d->framesUntilWork(), Scheduler::kNoFrame) << "one that only counts";

    struct Unknown : Action {  // an action that does not say when it acts next
        void stepTo(double) override {}
        double duration() const override { return 1; }
        ActionPtr clone() const override { return std::make_shared<Unknown>(); }
    };
    auto stepping = Node::create();
    scene->addChild(stepping);
    stepping->runAction(std::make_shared<Unknown>());
    EXPECT_EQ(d->framesUntilWork(), 1) << "an action that does not say";
    stepping->stopAllActions();
    EXPECT_EQ(d->framesUntilWork(), Scheduler::kNoFrame);

    auto offStage = Node::create();  // never added: its actions wait
    offStage->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([] {})));
    EXPECT_EQ(d->framesUntilWork(), Scheduler::kNoFrame) << "an action of a node off the stage";

    d->getScheduler().performInMainThread([] {});
    EXPECT_EQ(d->framesUntilWork(), 1) << "a function for the main thread";
    stepFrames(1);
    EXPECT_EQ(d->framesUntilWork(), Scheduler::kNoFrame);
}

// The same for actions: every frame in which an action does anything visible (a call, a frame of
// an animation, showing, hiding, ending) is the one named from the frame before, and the frames
// between are named as quiet.
TEST_F(TimingTest, FramesUntilWorkNamesTheNextFrameInWhichAnActionActs) {
    auto* d = Director::getInstance();
    int calls = 0;
    auto call = [&] { return CallFunc::create([&] { ++calls; }); };
    std::vector<SpriteFramePtr> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(SpriteFrame::create(nullptr, {static_cast<float>(i), 0, 1, 1}));
    struct Case {
        const char* what;
        std::function<ActionPtr()> make;
    };
    const Case cases[] = {
        {"a call every 0.15 s", [&] { return RepeatForever::create(Sequence::create(DelayTime::create(0.15f), call())); }},
        {"an animation of 0.5 s frames, for ever",
         [&] { return RepeatForever::create(Animate::create(Animation::create(frames, 0.5f))); }},
        {"an animation of 0.07 s frames, three times",
         [&] { return Repeat::create(Animate::create(Animation::create(frames, 0.07f)), 3); }},
        {"blinking: hide, 0.3 s, show, 0.3 s",
         [&] {
             return RepeatForever::create(Sequence::create(Hide::create(), DelayTime::create(0.3f), Show::create(),
                                                           DelayTime::create(0.3f)));
         }},
        {"a delay, a call, a longer delay, the end",
         [&] { return Sequence::create(DelayTime::create(0.2f), call(), DelayTime::create(0.9f)); }},
        {"a call at every frame", [&] { return RepeatForever::create(call()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sprite = Sprite::create();
        scene->addChild(sprite);
        sprite->runAction(c.make());
        // What counts as acting. The number of running actions is included because the end of a
        // sequence may change nothing else: in the case with two delays the call comes at frame 12
        // and the end 54 frames later.
        auto state = [&] {
            return std::make_tuple(calls, sprite->getSpriteFrame(), sprite->isVisible(), sprite->getNumberOfRunningActions());
        };
        for (int i = 0; i < 150; ++i) {
            const int64_t ahead = d->framesUntilWork();
            auto before = state();
            int64_t quiet = 0;
            // Quiet also counts the frame that changed the state, so it compares directly with the
            // prediction. 150 unchanged frames are longer than any gap in the cases, so after them
            // the action is finished and the prediction must be kNoFrame.
            while (quiet < 150 && state() == before) {
                stepFrames(1);
                ++quiet;
            }
            if (state() == before) EXPECT_EQ(ahead, Scheduler::kNoFrame) << "at frame " << frame();
            else EXPECT_EQ(ahead, quiet) << "at frame " << frame() - quiet;
        }
        scene->removeChild(sprite.get(), true);
    }
}
