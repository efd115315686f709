/*
 * Checks the node tree: child order, lookup and removal, transforms, and how actions and timers
 * depend on being in the running scene. The first tests work on a detached root and read results
 * straight from it. The timing tests put a scene in the director, then advance it by whole frames
 * and count callbacks. Their expected counts fit steps of 1/60 second, so changing a delay or a
 * frame count means working out the others again.
 */
#include "engine/node.h"

#include <gtest/gtest.h>

#include "tests/support/headless_app.h"

using namespace vx;
using testing_support::HeadlessTest;

class NodeTest : public HeadlessTest {};

static std::vector<std::string> names(const Node& n) {
    std::vector<std::string> out;
    for (auto& c : n.getChildren()) out.push_back(c->getName());
    return out;
}

TEST_F(NodeTest, ChildrenDrawByZThenOrderAdded) {
    auto root = Node::create();
    root->addChild(Node::create(), 5, "a");
    root->addChild(Node::create(), 1, "b");
    root->addChild(Node::create(), 5, "c");
    root->addChild(Node::create(), -2, "d");
    root->addChild(Node::create(), 1, "e");
    // Ties keep the order of adding: d (-2), b and e (1), a and c (5). With its order changed to
    // 0, a moves between d and b.
    EXPECT_EQ(names(*root), (std::vector<std::string>{"d", "b", "e", "a", "c"}));
    root->getChildByName("a")->setLocalZOrder(0);
    EXPECT_EQ(names(*root), (std::vector<std::string>{"d", "a", "b", "e", "c"}));
}

TEST_F(NodeTest, FindAndRemoveByNameAndTag) {
    auto root = Node::create();
    for (int i = 0; i < 3; ++i) root->addChild(Node::create(), 0, "row");
    // An integer as third argument sets the tag, while a string sets the name.
    root->addChild(Node::create(), 0, 42);
    root->addChild(Node::create(), 0, 42);
    EXPECT_NE(root->getChildByName("row"), nullptr);
    EXPECT_EQ(root->getChildByName("none"), nullptr);
    EXPECT_EQ(root->removeAllChildrenWithName("row"), 3);
    EXPECT_EQ(root->getChildByName("row"), nullptr);
    root->removeChildByTag(42);
    EXPECT_NE(root->getChildByTag(42), nullptr);  // one removed, one left
    EXPECT_EQ(root->removeAllChildrenWithTag(42), 1);
    EXPECT_EQ(root->getChildrenCount(), 0u);
}

TEST_F(NodeTest, WorldTransformAndBoundingBox) {
    auto root = Node::create();
    root->setPosition(100, 50);
    root->setScale(2);
    auto child = Node::create();
    child->setContentSize({10, 20});
    child->setAnchorPoint({0.5f, 0.5f});
    child->setPosition(10, 10);
    root->addChild(child);
    Rect box = child->getBoundingBox();
    // The anchor lies at half of 10 x 20, which is (5, 10), so the corner is (10 - 5, 10 - 10) =
    // (5, 0) in the parent's space.
    EXPECT_FLOAT_EQ(box.minX(), 5);
    EXPECT_FLOAT_EQ(box.minY(), 0);
    Rect world = child->getWorldBoundingBox();
    // The root doubles and then shifts: 5 x 2 + 100 = 110 and 0 x 2 + 50 = 50, with the size 10 x
    // 20 becoming 20 x 40.
    EXPECT_FLOAT_EQ(world.minX(), 110);
    EXPECT_FLOAT_EQ(world.minY(), 50);
    EXPECT_FLOAT_EQ(world.size.width, 20);
    EXPECT_FLOAT_EQ(world.size.height, 40);
    // A quarter turn clockwise swaps the sides.
    child->setRotation(90);
    Rect turned = child->getBoundingBox();
    EXPECT_NEAR(turned.size.width, 20, 1e-4);
    EXPECT_NEAR(turned.size.height, 10, 1e-4);
    Vec2 back = child->convertToNodeSpace(child->convertToWorldSpace({3, 4}));
    EXPECT_NEAR(back.x, 3, 1e-4);
    EXPECT_NEAR(back.y, 4, 1e-4);
}

TEST_F(NodeTest, RemovedNodeStopsItsActionsAndCallbacks) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    auto child = Node::create();
    scene->addChild(child);
    int calls = 0;
    child->runAction(RepeatForever::create(Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++calls; }))));
    child->schedule([&](float) { ++calls; }, 0.1f, "tick");
    testing_support::stepFrames(12);
    // Twelve frames are 0.2 s, so the action and the timer have each fired twice.
    EXPECT_EQ(calls, 4);
    // The local pointer keeps the child alive, so the silence afterwards comes from its removal,
    // not its destruction.
    child->removeFromParent();
    testing_support::stepFrames(60);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
}

TEST_F(NodeTest, ActionsOfANodeOffTheSceneWaitUntilItEnters) {
    auto scene = Scene::create();
    testing_support::runScene(scene);
    auto child = Node::create();
    int calls = 0;
    child->runAction(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++calls; })));
    testing_support::stepFrames(10);
    EXPECT_EQ(calls, 0);
    scene->addChild(child);
    // The delay counts from entering the scene: 0.05 s is three frames, so two are too few. Had
    // the ten earlier frames counted, the callback would have run already.
    testing_support::stepFrames(2);
    EXPECT_EQ(calls, 0);
    testing_support::stepFrames(1);
    EXPECT_EQ(calls, 1);
}
