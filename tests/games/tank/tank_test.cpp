// The tank battle's pieces on their own: placement, moves and turns among other tanks, firing,
// the player's protection and blink, the computer's action timer, and the bullets tanks fire.
#include "games/tank/tank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/game_map.h"
#include "engine/director.h"
#include "tests/board/bullet_owner.h"
#include "tests/support/headless_app.h"

namespace brick {
namespace {

using testing_support::stepFrames;
using Cells = std::vector<std::pair<int, int>>;

// Board arithmetic used throughout: row 0 is the top row while screen y grows upward, so cell (4,
// 10) lands at x = 4 * 8 + 100 = 132 and y = (19 - 10) * 8 + 40 = 112.
constexpr float kTile = 8;
constexpr float kDeltaX = 100, kDeltaY = 40;

// A 10 x 20 board layer with one tile picture per cell.
class BoardLayer : public vx::TileLayer {
public:
    BoardLayer() {
        // Rows outside, columns inside: getTileAt computes y * kBoardCols + x, so cell (3, 2) must
        // be the 24th sprite pushed. Swapping the loops would hand out wrong tiles.
        for (int y = 0; y < kBoardRows; ++y)
            for (int x = 0; x < kBoardCols; ++x) {
                auto tile = vx::Sprite::create();
                tile->setAnchorPoint({0, 0});
                tile->setPosition(getPositionAt(x, y));
                tiles_.push_back(tile);
            }
    }
    vx::Size getLayerSize() const override { return {static_cast<float>(kBoardCols), static_cast<float>(kBoardRows)}; }
    vx::Size getMapTileSize() const override { return {kTile, kTile}; }
    vx::Vec2 getPositionAt(int x, int y) const override { return {x * kTile, (kBoardRows - 1 - y) * kTile}; }
    vx::Sprite* getTileAt(int x, int y) const override {
        // Returning null here keeps a negative or too large cell from indexing past the vector.
        if (!isInsideBoard(x, y)) return nullptr;
        return tiles_[static_cast<size_t>(y * kBoardCols + x)].get();
    }

private:
    std::vector<vx::SpritePtr> tiles_;
};

// Expected square position, worked out independently of the tanks: the layer's getPositionAt plus
// the offset that make() passes to every tank.
vx::Vec2 screenOf(int x, int y) { return {x * kTile + kDeltaX, (kBoardRows - 1 - y) * kTile + kDeltaY}; }

// The order of the points is kept, and the tests rely on it: index 0 is the front, index 1 the
// body centre, then the left pair and the right pair as seen by the tank, and for a player the
// rear centre last.
Cells cellsOf(const Tank& tank) {
    Cells out;
    for (vx::Vec2 p : tank.getPointList()) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return out;
}

// Every square sits on the tile of its cell.
void expectSquaresOnCells(const Tank& tank) {
    auto squares = tank.getGridList();
    auto cells = tank.getPointList();
    // A fatal failure returns from this helper only, not from the calling test. It is needed here
    // because the loop indexes both lists by the same i.
    ASSERT_EQ(squares.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(squares[i]->getPosition(), screenOf(static_cast<int>(cells[i].x), static_cast<int>(cells[i].y)))
            << "square " << i;
}

// Owns the bullets the tanks fire, records every report, and can act inside a report.
struct Owner : TankDelegate, testing_support::BulletOwner {
    vx::Node* layer = nullptr;
    std::vector<bool> shotsFromPlayer;
    std::vector<std::pair<Tank*, double>> requests;  // tank and time
    std::function<void(Tank*)> answerRequest;

    void onTankShoot(std::unique_ptr<Bullet> bullet, bool fromPlayer) override {
        // The bullet is set up before it is moved into the list, because the local pointer is
        // empty after the move.
        bullet->setDelegate(this);
        if (layer) layer->addChild(bullet->getSprite(), 100);
        shotsFromPlayer.push_back(fromPlayer);
        bullets.push_back(std::move(bullet));
    }
    void onAIActionRequest(Tank* tank) override {
        // The request is recorded before the answer runs, since the answer may delete the tank.
        // The stored pointer can therefore dangle and should then not be dereferenced.
        requests.emplace_back(tank, vx::Director::getInstance()->getTime());
        if (answerRequest) answerRequest(tank);
    }
};

class TankTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        scene_ = vx::Scene::create();
        testing_support::runScene(scene_);
        owner_.layer = scene_.get();
        // A fixed seed makes the std::rand draws repeat from run to run, which the tests with
        // random delays and actions need for stable results.
        std::srand(7);
    }
    void TearDown() override {
        // Bullets and tanks go before the base class tears down. Left alone, they would live until
        // the fixture's destructor, which runs after TearDown.
        owner_.bullets.clear();
        tanks_.clear();
        HeadlessTest::TearDown();
    }

    template <class T = AITank>
    T* make(int x, int y, DIRECTION dir) {
        // list() is evaluated before the new tank is stored, so placement is judged against the
        // earlier tanks only and never against the tank itself.
        auto tank = std::make_unique<T>(x, y, dir, &layer_, kDeltaX, kDeltaY, list());
        T* raw = tank.get();
        // A rejected tank gets no delegate, map data or scene, yet it is still stored and
        // returned, so callers have to check getIsAvailable() themselves. The returned pointer
        // stays valid until destroy() or tanks_.clear().
        if (raw->getIsAvailable()) {
            raw->setDelegate(&owner_);
            raw->setMapData(&mapData_);
            raw->addToLayer(scene_.get());
        }
        tanks_.push_back(std::move(tank));
        return raw;
    }
    // Includes the tank that is about to move. A turn in place reuses its own cells, so the
    // accepted moves in these tests depend on moveWithDirection not counting the mover as an
    // obstacle.
    std::vector<Tank*> list() const {
        std::vector<Tank*> out;
        for (auto& t : tanks_) out.push_back(t.get());
        return out;
    }
    void destroy(Tank* tank) {
        auto it = std::find_if(tanks_.begin(), tanks_.end(), [&](auto& t) { return t.get() == tank; });
        ASSERT_NE(it, tanks_.end());
        // Erasing the tank alone would leave its squares as children of the scene, so they are
        // detached first, while the tank can still list them.
        for (auto& square : (*it)->getGridList()) square->removeFromParent();
        tanks_.erase(it);
    }

    BoardLayer layer_;
    MapData mapData_{kDeltaX, kDeltaY, &layer_};
    vx::ScenePtr scene_;
    Owner owner_;
    // Declared after the layer, scene and owner that the tanks point to, so members are destroyed
    // in the right order even without TearDown.
    std::vector<std::unique_ptr<Tank>> tanks_;
};

// ---------------------------------------------------------------------------------------------
// Placement

TEST_F(TankTest, PlacedTankCoversItsShapeWithOneSquarePerCellOnItsTile) {
    AITank* tank = make(4, 10, UP);
    ASSERT_TRUE(tank->getIsAvailable());
    EXPECT_EQ(cellsOf(*tank), (Cells{{4, 10}, {4, 11}, {3, 11}, {3, 12}, {5, 11}, {5, 12}}));
    expectSquaresOnCells(*tank);
    for (auto& square : tank->getGridList()) {
        EXPECT_EQ(square->getParent(), scene_.get());
        EXPECT_EQ(square->getLocalZOrder(), 100);
    }

    // The player gets its rear centre when it is put on the scene.
    PlayerTank* player = make<PlayerTank>(1, 17, UP);
    ASSERT_TRUE(player->getIsAvailable());
    EXPECT_EQ(cellsOf(*player), (Cells{{1, 17}, {1, 18}, {0, 18}, {0, 19}, {2, 18}, {2, 19}, {1, 19}}));
    EXPECT_TRUE(player->isPlayer());
    expectSquaresOnCells(*player);
    EXPECT_EQ(player->getLife(), 4);
}

struct Placement {
    // Printed when a row fails, since every row runs through the same expectations.
    const char* what;
    int x, y;
    DIRECTION dir;
    bool placed;
};

TEST_F(TankTest, PlacementIsRejectedOffTheBoardOnATankOrFacingAnObstacle) {
    make(4, 10, UP);  // covers x 3..5, rows 10..12
    // A placement needs all body cells free and on the board, and also the cell ahead of the
    // front. Facing down from (4, 9) looks at (4, 10), which is taken; from (4, 8) it looks at (4,
    // 9), which is free. Up from (5, 18) the body reaches row 20, one past the last.
    const std::vector<Placement> table{
        {"free", 7, 5, DOWN, true},
        {"body off the left edge", 0, 5, UP, false},
        {"body off the bottom", 5, 18, UP, false},
        {"front on the top row facing up", 5, 0, UP, false},
        {"front on the right edge facing right", 9, 5, RIGHT, false},
        {"over the tank", 4, 12, LEFT, false},
        {"facing the tank across one cell", 4, 8, DOWN, true},
        {"facing the tank directly", 4, 9, DOWN, false},
        {"next to the tank, facing away", 8, 11, RIGHT, true},
    };
    for (const auto& row : table) {
        // The probe lives for one iteration and never enters tanks_, so an accepted row cannot
        // block the rows after it.
        AITank probe(row.x, row.y, row.dir, &layer_, kDeltaX, kDeltaY, list());
        EXPECT_EQ(probe.getIsAvailable(), row.placed) << row.what;
        // A rejected tank keeps its front square only.
        EXPECT_EQ(probe.getGridList().size(), row.placed ? 6u : 1u) << row.what;
    }
}

TEST_F(TankTest, TanksThatAreNotAvailableNeitherBlockNorCount) {
    AITank* other = make(4, 10, UP);
    other->setIsAvailable(false);
    AITank* tank = make(4, 12, LEFT);  // right over it
    EXPECT_TRUE(tank->getIsAvailable());
    // The other tank's own cells are compared with that tank, a complete overlap, so only the
    // availability flag can make the answer true. Setting the flag back flips the result with
    // nothing else changed.
    EXPECT_TRUE(tank->isNotOverLap(other->getPointList(), {other}, false));
    other->setIsAvailable(true);
    EXPECT_FALSE(tank->isNotOverLap(other->getPointList(), {other}, false));
}

// ---------------------------------------------------------------------------------------------
// Moves and turns

TEST_F(TankTest, TurnRotatesInPlaceAroundTheBodyCentre) {
    AITank* tank = make(4, 10, UP);
    ASSERT_TRUE(tank->moveWithDirection(RIGHT, list(), false));
    EXPECT_EQ(tank->getDir(), RIGHT);
    // The centre (4, 11) stays and the front swings from above it to its right, (5, 11). The order
    // of the cells is relative to the tank, so the left pair is now the upper one, on row 10.
    EXPECT_EQ(cellsOf(*tank), (Cells{{5, 11}, {4, 11}, {4, 10}, {3, 10}, {4, 12}, {3, 12}}));
    expectSquaresOnCells(*tank);
    // Moves and turns leave the placement's front cell as it was.
    EXPECT_EQ(tank->getXTop(), 4);
    EXPECT_EQ(tank->getYTop(), 10);
}

TEST_F(TankTest, EveryTurnKeepsTheBodyCentreForBothKinds) {
    for (int from = 0; from < 4; ++from) {
        for (int to = 0; to < 4; ++to) {
            if (from == to) continue;
            for (bool player : {false, true}) {
                // The previous case's tank stands on the same cells and would block the next
                // placement. Only the list matters for that; its old squares may stay on the
                // scene.
                tanks_.clear();
                Tank* tank = player ? static_cast<Tank*>(make<PlayerTank>(5, 9, static_cast<DIRECTION>(from)))
                                    : make<AITank>(5, 9, static_cast<DIRECTION>(from));
                ASSERT_TRUE(tank->getIsAvailable());
                // Copied before the turn, as the point list is what the turn changes.
                const vx::Vec2 centre = tank->getPointList()[1];
                ASSERT_TRUE(tank->moveWithDirection(static_cast<DIRECTION>(to), list(), false));
                EXPECT_EQ(tank->getPointList()[1], centre) << from << " -> " << to << (player ? " player" : "");
                EXPECT_EQ(tank->getPointList().size(), player ? 7u : 6u);
                expectSquaresOnCells(*tank);
            }
        }
    }
}

struct RefusedMove {
    const char* what;
    bool player;
    int x, y;
    // Also the direction expected after the refusal, so the moves in the lead-up must keep it.
    DIRECTION dir;
    std::vector<DIRECTION> before;  // accepted moves that lead up to the refused one
    DIRECTION move;
};

TEST_F(TankTest, RefusedMovesAndTestMovesChangeNothing) {
    make(7, 10, UP);  // covers x 6..8, rows 10..12
    // The player is stopped by the cell it would enter, a computer tank already by the cell it
    // would then face. From (4, 11) going right, the computer's new front (5, 11) is free but
    // would face the taken (6, 11). From (1, 5) facing up, a left turn about (1, 6) puts the front
    // on column 0, facing the edge.
    const std::vector<RefusedMove> table{
        {"player advance off the top", true, 4, 2, UP, {UP, UP}, UP},
        {"player advance off the bottom", true, 2, 16, DOWN, {DOWN, DOWN, DOWN}, DOWN},
        {"player advance onto a tank", true, 3, 11, RIGHT, {RIGHT, RIGHT}, RIGHT},
        {"computer advance to face a tank", false, 4, 11, RIGHT, {}, RIGHT},
        {"computer turn to face a tank", false, 4, 12, DOWN, {}, RIGHT},
        {"computer turn to face the edge", false, 1, 5, UP, {}, LEFT},
    };
    for (const auto& row : table) {
        Tank* tank = row.player ? static_cast<Tank*>(make<PlayerTank>(row.x, row.y, row.dir))
                                : make<AITank>(row.x, row.y, row.dir);
        ASSERT_TRUE(tank->getIsAvailable()) << row.what;
        for (DIRECTION d : row.before) ASSERT_TRUE(tank->moveWithDirection(d, list(), false)) << row.what;
        // Taken after the lead-up moves, so it holds the position from which the refused move
        // starts.
        const Cells before = cellsOf(*tank);
        EXPECT_FALSE(tank->moveWithDirection(row.move, list(), false)) << row.what;
        EXPECT_EQ(cellsOf(*tank), before) << row.what;
        EXPECT_EQ(tank->getDir(), row.dir) << row.what;
        expectSquaresOnCells(*tank);
        // Later rows start on nearby cells, so this tank must be gone before the next one is
        // placed.
        destroy(tank);
    }

    // Test moves that would succeed change nothing either.
    AITank* tank = make(2, 5, DOWN);
    const Cells before = cellsOf(*tank);
    for (int d = 0; d < 4; ++d) {
        EXPECT_TRUE(tank->moveWithDirection(static_cast<DIRECTION>(d), list(), true));
        EXPECT_EQ(cellsOf(*tank), before);
        EXPECT_EQ(tank->getDir(), DOWN);
        expectSquaresOnCells(*tank);
    }
}

TEST_F(TankTest, OnlyThePlayerMayAdvanceUpToAnEdgeOrATank) {
    AITank* ai = make(4, 1, UP);
    ASSERT_TRUE(ai->getIsAvailable());
    EXPECT_FALSE(ai->moveWithDirection(UP, list(), false));  // from row 0 it could go no further
    EXPECT_EQ(cellsOf(*ai)[0], std::make_pair(4, 1));

    PlayerTank* player = make<PlayerTank>(8, 1, UP);
    ASSERT_TRUE(player->moveWithDirection(UP, list(), false));
    EXPECT_EQ(cellsOf(*player)[0], std::make_pair(8, 0));
    expectSquaresOnCells(*player);
    EXPECT_FALSE(player->moveWithDirection(UP, list(), false));
    EXPECT_EQ(cellsOf(*player)[0], std::make_pair(8, 0));

    // Side by side with a tank: the player closes up, a computer tank stops one cell short.
    tanks_.clear();
    // Facing down, its side cells are on rows 8 and 9, so (6, 9) is what an approach along row 9
    // runs into.
    make(7, 10, DOWN);  // covers x 6..8, rows 8..10
    PlayerTank* closing = make<PlayerTank>(3, 9, RIGHT);  // covers x 1..3
    EXPECT_TRUE(closing->moveWithDirection(RIGHT, list(), false));
    EXPECT_TRUE(closing->moveWithDirection(RIGHT, list(), false));  // front at 5, next to x 6
    EXPECT_FALSE(closing->moveWithDirection(RIGHT, list(), false));
    EXPECT_EQ(cellsOf(*closing)[0], std::make_pair(5, 9));
    destroy(closing);
    // Same start and direction as the player before it, so the difference in reach comes from the
    // kind of tank.
    AITank* stopping = make(3, 9, RIGHT);
    EXPECT_TRUE(stopping->moveWithDirection(RIGHT, list(), false));  // front at 4, one short
    EXPECT_FALSE(stopping->moveWithDirection(RIGHT, list(), false));
    EXPECT_EQ(cellsOf(*stopping)[0], std::make_pair(4, 9));
}

TEST_F(TankTest, CheckHitCoversEveryCellAndNothingElse) {
    PlayerTank* player = make<PlayerTank>(1, 17, UP);
    int hits = 0;
    for (int x = 0; x < kBoardCols; ++x)
        for (int y = 0; y < kBoardRows; ++y) hits += player->checkHit(x, y);
    // checkHit results are summed as 0 or 1 over the whole board, so a missed cell or an extra one
    // changes the total.
    EXPECT_EQ(hits, 7);
    EXPECT_TRUE(player->checkHit(1, 19));
    EXPECT_FALSE(player->checkHit(0, 17));  // the front corners stay free
}

// ---------------------------------------------------------------------------------------------
// Firing and bullets

TEST_F(TankTest, ShotsBelongToTheSideTheCellCountTells) {
    PlayerTank* player = make<PlayerTank>(1, 17, UP);
    AITank* ai = make(6, 4, LEFT);
    player->shoot();
    ai->shoot();
    ASSERT_EQ(owner_.bullets.size(), 2u);
    EXPECT_EQ(owner_.shotsFromPlayer, (std::vector<bool>{true, false}));
    const Bullet& fromPlayer = *owner_.bullets[0];
    EXPECT_EQ(fromPlayer.getType(), PLAYER_BULLET);
    // The bullet starts on the tank's front cell, not one ahead of it. Up is (0, -1) because row
    // numbers grow downward.
    EXPECT_EQ(std::make_pair(fromPlayer.getX(), fromPlayer.getY()), std::make_pair(1, 17));
    EXPECT_EQ(std::make_pair(fromPlayer.getVX(), fromPlayer.getVY()), std::make_pair(0, -1));
    const Bullet& fromAI = *owner_.bullets[1];
    EXPECT_EQ(fromAI.getType(), AI_BULLET);
    EXPECT_EQ(std::make_pair(fromAI.getVX(), fromAI.getVY()), std::make_pair(-1, 0));
    EXPECT_FLOAT_EQ(fromAI.getBulletMoveDelay(), 0.12f);
}

TEST_F(TankTest, ATankWithoutADelegateFiresNothing) {
    AITank* ai = make(6, 4, LEFT);
    ai->setDelegate(nullptr);
    // The child count is compared as well, because a bullet sprite put on the scene would not show
    // up in the owner's list.
    const size_t children = scene_->getChildrenCount();
    ai->shoot();
    EXPECT_TRUE(owner_.bullets.empty());
    EXPECT_EQ(scene_->getChildrenCount(), children);
}

TEST_F(TankTest, BulletReportsEachCellOneDelayApartThenTheEdge) {
    AITank* ai = make(2, 4, LEFT);  // front at column 2
    ai->shoot();
    Bullet* bullet = owner_.bullets.at(0).get();
    stepFrames(7);  // 0.117 s
    EXPECT_TRUE(owner_.grids.empty());
    stepFrames(1);  // 0.133 s: the first step
    EXPECT_EQ(owner_.grids, (std::vector<std::pair<int, int>>{{1, 4}}));
    EXPECT_EQ(bullet->getSprite()->getPosition(), screenOf(1, 4));
    // The step delay is 0.12 s, and seven frames last only 0.117 s. They are enough here because
    // the 0.013 s left over from the first step carries on: steps fall due at 0.12, 0.24 and 0.36
    // s, reached in frames 8, 15 and 22. A timer restarted from zero at each step would be late.
    stepFrames(7);
    EXPECT_EQ(owner_.grids.back(), std::make_pair(0, 4));
    stepFrames(7);
    EXPECT_EQ(owner_.edges, (std::vector<std::pair<int, int>>{{-1, 4}}));
    // The owner drops the bullet on the edge report, so the raw pointer taken above must not be
    // used from here on.
    EXPECT_TRUE(owner_.bullets.empty());
    stepFrames(60);
    EXPECT_EQ(owner_.grids.size(), 2u);
}

TEST_F(TankTest, DeletingABulletOrTankCancelsItsTimersEvenWithItsSquaresLeftOnTheScene) {
    // Held by the test instead of the owner, so that it can be deleted in the middle of its
    // flight.
    auto bullet = std::make_unique<Bullet>(5, 5, 1, 0, nullptr);
    bullet->setDelegate(&owner_);
    scene_->addChild(bullet->getSprite(), 100);
    bullet->startMove();
    AITank* ai = make(4, 10, UP);
    ai->startAI(9);
    bullet.reset();
    // destroy() would detach the squares and hide the case tested here, so the tanks are cleared
    // directly.
    tanks_.clear();  // the squares stay children of the scene
    // Two seconds outlast both pending timers, the bullet's 0.12 s step and the action delay of at
    // most 0.575 s.
    stepFrames(120);
    EXPECT_TRUE(owner_.grids.empty());
    EXPECT_TRUE(owner_.requests.empty());
}

// ---------------------------------------------------------------------------------------------
// The player's protection and blink

TEST_F(TankTest, PlayerIsProtectedForTwoSecondsAfterItIsPlacedAndAfterEachHit) {
    PlayerTank* player = make<PlayerTank>(1, 17, UP);
    auto squaresVisible = [&] {
        auto squares = player->getGridList();
        // A tank with only some squares hidden counts as not visible, so squares blinking out of
        // step would change the recorded pattern.
        return std::all_of(squares.begin(), squares.end(), [](auto& s) { return s->isVisible(); });
    };
    // 100 frames are 1.67 s, inside the 2 s protection; the 25 frames further down bring it to
    // 2.08 s, just past it.
    stepFrames(100);
    EXPECT_FALSE(player->onGetHit());  // protected: nothing changes
    EXPECT_EQ(player->getLife(), 4);
    EXPECT_EQ(player->getGridList()[0]->getActionByTag(HIT_BLINK_TAG), nullptr);
    stepFrames(25);
    EXPECT_TRUE(player->getIsHitAble());

    ASSERT_TRUE(player->onGetHit());
    EXPECT_EQ(player->getLife(), 3);
    EXPECT_FALSE(player->getIsHitAble());
    // Five hide-and-show cycles of 0.08 s each way.
    std::string seen;
    // The blink lasts 5 * 0.16 = 0.8 s, or 48 frames, so 60 frames cover it to the end. Runs of
    // equal frames collapse to one character, which leaves the order of changes without depending
    // on exact frame counts.
    for (int frame = 0; frame < 60; ++frame) {
        stepFrames(1);
        const char now = squaresVisible() ? '#' : '.';
        if (seen.empty() || seen.back() != now) seen += now;
    }
    // One visible start plus five pairs of hidden and shown gives eleven characters.
    EXPECT_EQ(seen, "#.#.#.#.#.#");
    EXPECT_EQ(player->getEffectCount(), 4);
    EXPECT_TRUE(squaresVisible());
    EXPECT_FALSE(player->onGetHit());  // still within the 2.0 s
    // 60 + 75 frames are 2.25 s since the accepted hit, so the next one counts again.
    stepFrames(75);
    EXPECT_TRUE(player->onGetHit());
    EXPECT_EQ(player->getLife(), 2);
}

TEST_F(TankTest, ANewProtectionIsNotCutShortByAnEarlierOne) {
    PlayerTank* player = make<PlayerTank>(1, 17, UP);
    stepFrames(90);
    // Renewed at 1.5 s, the protection should run to 3.5 s. The check at 2.5 s would fail if the
    // first timer, due at 2.0 s, still fired; the check at 3.58 s is past the new end.
    player->resetHitState();
    stepFrames(60);  // the first protection would have ended here
    EXPECT_FALSE(player->getIsHitAble());
    stepFrames(65);
    EXPECT_TRUE(player->getIsHitAble());
}

// ---------------------------------------------------------------------------------------------
// The computer's actions

struct DelayCase {
    int index;
    double r;
    float seconds;
};

// The rows fit base * (0.85 + 0.3 * r) with a base of 1.4 - 0.1 * index: index 4 gives 1.0, index
// 9 with r = 0 gives 0.5 * 0.85 = 0.425. Indexes outside 0 to 9 use the nearest end, so -3 acts as
// 0 and 42 as 9.
TEST(AIActionDelay, SpreadsFifteenPercentAroundTheBase) {
    const std::vector<DelayCase> table{
        {9, 0.0, 0.425f}, {9, 0.5, 0.5f}, {9, 0.999999, 0.575f}, {0, 0.0, 1.19f},
        {0, 0.999999, 1.61f}, {4, 0.5, 1.0f}, {-3, 0.5, 1.4f}, {42, 0.5, 0.5f},
    };
    for (const auto& row : table)
        EXPECT_NEAR(AITank::actionDelay(row.index, row.r), row.seconds, 1e-5) << row.index << " " << row.r;
}

TEST_F(TankTest, ActionRequestComesWithinTheSpreadAndOnlyOneIsEverPending) {
    AITank* ai = make(4, 10, UP);
    double shortest = 10, longest = 0;
    for (int round = 0; round < 40; ++round) {
        owner_.requests.clear();
        const double start = vx::Director::getInstance()->getTime();
        ai->startAI(9);
        ai->startAI(9);  // replaces the first
        // 40 frames are 0.667 s, longer than the longest delay rounded up to a frame, so a second
        // pending timer would show up as a second request.
        stepFrames(40);
        ASSERT_EQ(owner_.requests.size(), 1u);
        EXPECT_EQ(owner_.requests[0].first, ai);
        const double waited = owner_.requests[0].second - start;
        EXPECT_GE(waited, 0.425 - 1e-6);
        EXPECT_LE(waited, 0.575 + 1.0 / 60 + 1e-6);  // delays end on a frame
        shortest = std::min(shortest, waited);
        longest = std::max(longest, waited);
    }
    // Forty waits must reach towards both ends of the range; a constant delay of 0.5 s would pass
    // the bounds above but fail here.
    EXPECT_LT(shortest, 0.47);
    EXPECT_GT(longest, 0.53);

    ai->startAI(0);
    ai->pause();
    owner_.requests.clear();
    // Index 0 waits at most 1.61 s, so two seconds of silence show that pause() cancelled the
    // request.
    stepFrames(120);
    EXPECT_TRUE(owner_.requests.empty());
    for (auto& square : ai->getGridList()) EXPECT_TRUE(square->isVisible());
}

TEST_F(TankTest, ATankDeletedWhileAnsweringItsRequestIsNeverTouchedAgain) {
    AITank* ai = make(4, 10, UP);
    // A weak pointer watches the square without keeping it alive. It expires only when the scene,
    // the tank and the running callback have all let go of it.
    std::weak_ptr<vx::Sprite> front = ai->getGridList()[0];
    // The tank is deleted from inside its own timer's callback, so nothing after the report may
    // use its members.
    owner_.answerRequest = [&](Tank* tank) { destroy(tank); };
    ai->startAI(9);
    stepFrames(120);
    EXPECT_EQ(owner_.requests.size(), 1u);
    EXPECT_TRUE(tanks_.empty());
    EXPECT_TRUE(front.expired());
}

// Computer tanks acting for a long time among each other and the player: about half of the
// actions are shots, no tank overlaps another and no computer tank ever faces the board edge.
TEST_F(TankTest, ComputerTanksShootHalfTheTimeAndNeverFaceTheEdge) {
    // Braced initialisers run left to right, so each tank is placed against those before it.
    std::vector<AITank*> ais{make(2, 2, DOWN), make(7, 3, LEFT), make(5, 10, UP), make(2, 14, RIGHT)};
    PlayerTank* player = make<PlayerTank>(7, 17, UP);
    ASSERT_TRUE(player->getIsAvailable());
    for (AITank* ai : ais) ASSERT_TRUE(ai->getIsAvailable());
    int actions = 0;
    owner_.answerRequest = [&](Tank* tank) {
        // The cast holds because startAI is called for computer tanks only. performAI also has to
        // schedule the next request, since the test starts each timer just once.
        static_cast<AITank*>(tank)->performAI(9, list());
        ++actions;
    };
    owner_.answerGrid = [&](Bullet* b) { owner_.remove(b); };  // bullets are spent at once
    for (AITank* ai : ais) ai->startAI(9);

    for (int frame = 0; frame < 60 * 120; ++frame) {
        stepFrames(1);
        for (AITank* ai : ais) {
            ASSERT_TRUE(Tank::isInside(ai->getPointList()));
            // Another tank may drive up to its front, but it never faces the edge.
            const vx::Vec2 front = ai->getPointList()[0];
            // The cell ahead of the front is checked, not the front: a tank facing up on row 0
            // would look at row -1 and fail, though its body is still inside.
            const Step step = stepOf(ai->getDir());
            ASSERT_TRUE(isInsideBoard(static_cast<int>(front.x) + step.dx, static_cast<int>(front.y) + step.dy))
                << "frame " << frame;
            // The tank itself is left out, because an available tank always overlaps its own
            // cells.
            std::vector<Tank*> others;
            for (Tank* t : list())
                if (t != ai) others.push_back(t);
            ASSERT_TRUE(ai->isNotOverLap(ai->getPointList(), others, false)) << "frame " << frame;
            expectSquaresOnCells(*ai);
        }
    }
    // 120 s at no more than about 0.59 s per action gives some 200 actions per tank, or 800 for
    // four. Fewer than 500 would mean that a tank stopped acting.
    ASSERT_GT(actions, 500);
    const double shotShare = static_cast<double>(owner_.shotsFromPlayer.size()) / actions;
    // Half of the draws shoot; a refused move is drawn again, so a little more than half.
    EXPECT_GT(shotShare, 0.45);
    EXPECT_LT(shotShare, 0.7);
    EXPECT_TRUE(std::none_of(owner_.shotsFromPlayer.begin(), owner_.shotsFromPlayer.end(), [](bool p) { return p; }));
}

}  // namespace
}  // namespace brick
