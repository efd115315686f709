// Callbacks may stop actions, remove nodes (their own target too), replace the scene, or destroy
// what owns them; nothing may touch freed memory (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include "engine/action.h"
#include "engine/sprite.h"
#include "engine/director.h"
#include "tests/support/headless_app.h"

using namespace vx;
using testing_support::HeadlessTest;
using testing_support::stepFrames;

class ReentrancyTest : public HeadlessTest {};

TEST_F(ReentrancyTest, CallbackRemovesItsOwnTarget) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    int after = 0;
    {
        // The scope drops the test's pointer, leaving the node to the scene, so removal inside a
        // callback can release the node whose action is running. The callbacks hold a raw pointer
        // because a shared one would keep the node alive through its own action.
        auto node = Node::create();
        scene->addChild(node);
        node->runAction(Sequence::create(DelayTime::create(0.05f), CallFunc::create([n = node.get()] { n->removeFromParent(); }),
                                         CallFunc::create([&] { ++after; })));
        // Due at the same time as the action, so whichever callback comes second must cope with a
        // node that is already removed.
        node->schedule([n = node.get()](float) { n->removeFromParent(); }, 0.05f, "also");
    }
    stepFrames(10);
    EXPECT_EQ(after, 0);  // the rest of the sequence stops with its node
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(ReentrancyTest, CallbackStopsAllActionsOfItsTarget) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    int a = 0, b = 0;
    scene->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] {
        ++a;
        scene->stopAllActions();
        scene->unscheduleAllCallbacks();
    }))));
    // Same delay as the first action but added later, so it is due in the same frame. b staying 0
    // shows that a stop takes effect within that frame.
    scene->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++b; }))));
    stepFrames(60);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(ReentrancyTest, ReplacedSceneLivesUntilTheCallbackReturns) {
    // The flag lies outside the scene, so it can still be read after the scene is destroyed.
    struct Probe : Scene {
        bool* alive;
        explicit Probe(bool* a) : alive(a) { *alive = true; }
        ~Probe() override { *alive = false; }
    };
    bool oldAlive = false;
    auto old = std::make_shared<Probe>(&oldAlive);
    testing_support::runScene(old);
    bool aliveInCallback = false;
    int laterCalls = 0;
    Probe* raw = old.get();
    old->runAction(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&, raw] {
        Director::getInstance()->replaceScene(Scene::create());
        aliveInCallback = oldAlive;
        raw->setName("still here");  // touching the old scene after replacing it is fine
    })));
    old->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++laterCalls; }))));
    // Without this the test's own pointer would keep the old scene alive and oldAlive would never
    // turn false.
    old.reset();
    stepFrames(10);
    EXPECT_TRUE(aliveInCallback);
    EXPECT_FALSE(oldAlive);
    // Both delays end in the same frame, so one last call is allowed.
    EXPECT_LE(laterCalls, 1);  // the old scene's timers stop when it leaves
}

TEST_F(ReentrancyTest, DestroyingTheOwnerOfATimerInsideIt) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    struct Piece {
        SpritePtr square = std::make_shared<Sprite>();
        int steps = 0;
    };
    auto piece = std::make_unique<Piece>();
    scene->addChild(piece->square);
    Piece* p = piece.get();
    // p is used only until the reset. The scene has let go of the square by then, so deleting the
    // piece can drop the last outside reference to the node while this callback is still running.
    piece->square->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.02f), CallFunc::create([&, p] {
        ++p->steps;
        if (p->steps == 3) {
            p->square->removeFromParent();
            piece.reset();  // deletes the piece whose timer is running
        }
    }))));
    stepFrames(60);
    EXPECT_EQ(piece, nullptr);
}

TEST_F(ReentrancyTest, EndInsideACallbackEndsAfterIt) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    bool after = false;
    scene->runAction(Sequence::create(DelayTime::create(0.02f), CallFunc::create([&] {
        Director::getInstance()->end();
        after = true;
    })));
    stepFrames(5);
    // end() returns to the callback, which finishes normally; the scene is released afterwards,
    // and from then on stepFrame reports false.
    EXPECT_TRUE(after);
    EXPECT_TRUE(Director::getInstance()->isEnded());
    EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);
    EXPECT_FALSE(Director::getInstance()->stepFrame());
}
