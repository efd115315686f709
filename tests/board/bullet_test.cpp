// A bullet on its own: it may be deleted by its owner from inside its own reports, and a pause
// stops and hides it until it moves on. (Bullets fired by tanks: tests/games/tank.)
#include "board/bullet.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/director.h"
#include "tests/board/bullet_owner.h"
#include "tests/support/headless_app.h"

namespace brick {
namespace {

using testing_support::stepFrames;

class BulletTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        scene_ = vx::Scene::create();
        testing_support::runScene(scene_);
    }
    void TearDown() override {
        // The owner is a fixture member and would outlive this call, so its bullets are deleted
        // before the base teardown, not after it.
        owner_.bullets.clear();
        HeadlessTest::TearDown();
    }

    vx::ScenePtr scene_;
    testing_support::BulletOwner owner_;
};

TEST_F(BulletTest, DeletedInsideItsReportItIsNeverTouchedAgain) {
    for (bool atEdge : {false, true}) {
        owner_.grids.clear();
        owner_.edges.clear();
        owner_.answerGrid = [&](Bullet* b) { owner_.remove(b); };
        // From (5, 5) heading right the first report is a grid cell, answered by remove(); from x
        // = 0 heading left it is the edge, where the owner deletes the bullet by itself.
        auto bullet = std::make_unique<Bullet>(atEdge ? 0 : 5, 5, atEdge ? -1 : 1, 0, nullptr);
        bullet->setDelegate(&owner_);
        scene_->addChild(bullet->getSprite(), 100);
        bullet->startMove();
        // A weak pointer keeps nothing alive, so it expires only once both the bullet and the
        // scene have let the sprite go.
        std::weak_ptr<vx::Sprite> square = bullet->getSprite();
        owner_.bullets.push_back(std::move(bullet));
        stepFrames(60);
        EXPECT_TRUE(owner_.bullets.empty());
        EXPECT_EQ(owner_.grids.size() + owner_.edges.size(), 1u);
        EXPECT_TRUE(square.expired());
    }
}

TEST_F(BulletTest, PauseStopsAndHidesABulletThatCarriesOnWhereItStopped) {
    auto bullet = std::make_unique<Bullet>(5, 10, 0, -1, nullptr);
    bullet->setDelegate(&owner_);
    scene_->addChild(bullet->getSprite(), 100);
    bullet->startMove();
    // Eight frames carry the bullet one cell, from y = 10 to 9. The 60 paused frames would be time
    // for several more.
    stepFrames(8);
    ASSERT_EQ(bullet->getY(), 9);
    bullet->pause();
    EXPECT_FALSE(bullet->getSprite()->isVisible());
    stepFrames(60);
    EXPECT_EQ(bullet->getY(), 9);
    bullet->startMove();
    stepFrames(8);
    EXPECT_EQ(bullet->getY(), 8);
    // No answerGrid is set, so the bullet survives its reports. Just two entries show that neither
    // the pause nor the restart reported a cell again.
    EXPECT_EQ(owner_.grids, (std::vector<std::pair<int, int>>{{5, 9}, {5, 8}}));
}

}  // namespace
}  // namespace brick
