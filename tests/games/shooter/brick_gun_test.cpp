// The shooter's gun on its own: its shape, the moves with folding at both walls and unfolding
// on the way back, and the bullet it fires.
#include "games/shooter/brick_gun.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/game_map.h"
#include "engine/director.h"
#include "engine/log.h"
#include "tests/support/headless_app.h"

namespace brick {
namespace {

// Columns of the left wing, centre, right wing and muzzle.
using Columns = std::vector<int>;

// Keeps the list order, with no sorting, so the expected columns show the fold as well as the
// place: {0, 1, 2, 1} is the spread gun at the left wall, {0, 0, 1, 0} the same gun with its left
// wing under the centre.
Columns columnsOf(const BrickGun& gun) {
    Columns out;
    for (const Grid* g : gun.getGridList()) out.push_back(g->getX());
    return out;
}

std::vector<int> rowsOf(const BrickGun& gun) {
    std::vector<int> out;
    for (const Grid* g : gun.getGridList()) out.push_back(g->getY());
    return out;
}

class BrickGunTest : public testing_support::HeadlessTest {
protected:
    GameMap map_ = makeFreeGameMap();
};

// The new gun has no map data and its sprites have no parent: putting them on a board and into a
// scene is left to whoever owns the gun.
TEST_F(BrickGunTest, StartsAsATPointingUpInTheBottomLeftCorner) {
    auto gun = BrickGun::init();
    EXPECT_EQ(columnsOf(*gun), (Columns{0, 1, 2, 1}));
    EXPECT_EQ(rowsOf(*gun), (std::vector<int>{19, 19, 19, 18}));
    EXPECT_EQ(gun->getShape(), GUN_SPREAD);
    EXPECT_EQ(gun->getMapData(), nullptr);
    for (const Grid* g : gun->getGridList()) EXPECT_EQ(g->getSprite()->getParent(), nullptr);
}

// The moves in before only bring the gun into position and their results go unchecked; the single
// move dir is the one whose return value, columns and shape are compared.
struct MoveCase {
    const char* name;
    std::vector<DIRECTION> before;  // moves from the creation shape
    DIRECTION dir;
    bool result;
    Columns after;
    GUN_SHAPE shape;
};

std::vector<DIRECTION> times(int n, DIRECTION d) { return std::vector<DIRECTION>(static_cast<size_t>(n), d); }

std::vector<DIRECTION> then(std::vector<DIRECTION> a, DIRECTION d) {
    a.push_back(d);
    return a;
}

// Seven moves right from the start give {7, 8, 9, 8}, still spread against the wall. The eighth
// takes centre and muzzle to 9 while the right wing stays there: {8, 9, 9, 9}. One move left then
// brings back {7, 8, 9, 8}, so unfolding costs a move of its own.
TEST_F(BrickGunTest, FoldsAtEitherWallAndUnfoldsOnTheWayBack) {
    const std::vector<MoveCase> cases{
        {"left wall folds", {}, LEFT, true, {0, 0, 1, 0}, GUN_LEFT_FOLDED},
        {"folded at the left wall stays", {LEFT}, LEFT, false, {0, 0, 1, 0}, GUN_LEFT_FOLDED},
        {"left fold unfolds going right", {LEFT}, RIGHT, true, {0, 1, 2, 1}, GUN_SPREAD},
        {"right wall folds", times(7, RIGHT), RIGHT, true, {8, 9, 9, 9}, GUN_RIGHT_FOLDED},
        {"folded at the right wall stays", then(times(7, RIGHT), RIGHT), RIGHT, false, {8, 9, 9, 9},
         GUN_RIGHT_FOLDED},
        {"right fold unfolds going left", then(times(7, RIGHT), RIGHT), LEFT, true, {7, 8, 9, 8}, GUN_SPREAD},
        {"middle, right", times(3, RIGHT), RIGHT, true, {4, 5, 6, 5}, GUN_SPREAD},
        {"middle, left", times(3, RIGHT), LEFT, true, {2, 3, 4, 3}, GUN_SPREAD},
        {"spread at the right wall, left", times(7, RIGHT), LEFT, true, {6, 7, 8, 7}, GUN_SPREAD},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto gun = BrickGun::init();
        for (DIRECTION d : c.before) gun->move(d, map_);
        // The result tells whether the gun changed, and a fold counts as a change: in this table
        // only a push against the wall by an already folded gun gives false.
        EXPECT_EQ(gun->move(c.dir, map_), c.result);
        EXPECT_EQ(columnsOf(*gun), c.after);
        EXPECT_EQ(gun->getShape(), c.shape);
        EXPECT_EQ(rowsOf(*gun), (std::vector<int>{19, 19, 19, 18}));
    }
}

// The muzzle starts at column 1 and reaches 9 after eight moves; the other four change nothing. On
// the way back nine moves bring it from 9 to 0, the last one folding the left wing, and the
// remaining three change nothing.
TEST_F(BrickGunTest, WalksTheWholeBottomAndBackWithTheMuzzleReachingEveryColumn) {
    auto gun = BrickGun::init();
    std::vector<int> muzzle{gun->getGridList()[GUN_MUZZLE]->getX()};
    for (int i = 0; i < 12; ++i) {
        gun->move(RIGHT, map_);
        muzzle.push_back(gun->getGridList()[GUN_MUZZLE]->getX());
    }
    EXPECT_EQ(muzzle, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9}));
    for (int i = 0; i < 12; ++i) gun->move(LEFT, map_);
    EXPECT_EQ(columnsOf(*gun), (Columns{0, 0, 1, 0}));
}

// Collects what a bullet reports.
struct Reports : BulletDelegate {
    std::vector<std::pair<int, int>> cells;
    int edges = 0;
    void onBulletReachEdge(Bullet*) override { ++edges; }
    // Only records the cell and leaves the bullet flying, so one bullet can report a whole column.
    void onBulletReachGrid(int x, int y, BULLET_TYPE, Bullet*) override { cells.emplace_back(x, y); }
};

TEST_F(BrickGunTest, ShootsANewStartedBulletUpFromTheMuzzle) {
    auto scene = vx::Scene::create();
    testing_support::runScene(scene);
    auto gun = BrickGun::init();
    gun->move(RIGHT, map_);  // muzzle at (2, 18)
    std::vector<std::string> lines;
    const int sink = vx::addLogSink([&lines](const std::string&, const std::string& line) { lines.push_back(line); });
    std::unique_ptr<Bullet> first = gun->shoot();
    std::unique_ptr<Bullet> second = gun->shoot();
    // The sink writes into a local vector by reference, so it must be removed before that vector
    // goes out of scope.
    vx::removeLogSink(sink);

    EXPECT_EQ(lines, (std::vector<std::string>{"generate new bullet...", "generate new bullet..."}));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->getX(), 2);
    EXPECT_EQ(first->getY(), 18);
    EXPECT_EQ(first->getVX(), 0);
    EXPECT_EQ(first->getVY(), -1);
    EXPECT_FLOAT_EQ(first->getBulletMoveDelay(), 0.015f);
    EXPECT_EQ(first->getType(), PLAYER_BULLET);

    Reports reports;
    first->setDelegate(&reports);
    scene->addChild(first->getSprite(), 100);
    // Started already: 0.015 s is less than one frame, so the first frame steps it one row up.
    testing_support::stepFrames(1);
    EXPECT_EQ(reports.cells, (std::vector<std::pair<int, int>>{{2, 17}}));
    testing_support::stepFrames(30);
    // From the muzzle at row 18 the bullet reports rows 17 down to 0, which makes 18 cells; 31
    // frames are enough even at one row a frame.
    ASSERT_EQ(reports.cells.size(), 18u);
    EXPECT_EQ(reports.cells.back(), (std::pair<int, int>{2, 0}));
    EXPECT_GE(reports.edges, 1);
}

}  // namespace
}  // namespace brick
