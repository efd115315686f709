// The car race's pieces on their own: the player's car's all-or-nothing move, the enemy cars'
// trip down the road and back to their start, the rail's wrapping scroll, hiding a car.
#include "games/car/brick_car.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/headless_app.h"

namespace {

using brick::BrickCar;
using brick::BrickEnemy;
using brick::BrickEnemyRight;
using brick::BrickRail;
using brick::CarPiece;
using brick::EnemyCar;
using brick::Grid;

using Cells = std::vector<std::pair<int, int>>;

Cells cellsOf(const CarPiece& piece) {
    Cells out;
    for (const Grid* g : piece.getGridList()) out.emplace_back(g->getX(), g->getY());
    return out;
}

template <size_t N>
Cells cellsOf(const std::array<brick::CellPoint, N>& points) {
    Cells out;
    for (const auto& p : points) out.emplace_back(p.x, p.y);
    return out;
}

std::set<int> rowsOf(const CarPiece& piece) {
    std::set<int> rows;
    for (const Grid* g : piece.getGridList()) rows.insert(g->getY());
    return rows;
}

class CarPiecesTest : public testing_support::HeadlessTest {};

TEST_F(CarPiecesTest, FactoriesMakeTheShapesInListOrder) {
    EXPECT_EQ(cellsOf(*BrickCar::init()), cellsOf(brick::CAR_POINTS));
    EXPECT_EQ(cellsOf(*BrickEnemy::init()), cellsOf(brick::ENEMY_POINTS));
    EXPECT_EQ(cellsOf(*BrickEnemyRight::init()), cellsOf(brick::ENEMY_RIGHT_POINTS));
    EXPECT_EQ(cellsOf(*BrickRail::init()), cellsOf(brick::RAIL_POINTS));

    // An enemy is the player's car turned upside down, four rows above the board; the right
    // lane's is the left lane's three columns further.
    const Cells car = cellsOf(brick::CAR_POINTS);
    const Cells left = cellsOf(brick::ENEMY_POINTS);
    const Cells right = cellsOf(brick::ENEMY_RIGHT_POINTS);
    using CellSet = std::set<std::pair<int, int>>;
    CellSet flipped, shifted;
    for (auto [x, y] : car) flipped.insert({x + 2, -1 - y});
    for (auto [x, y] : left) shifted.insert({x + 3, y});
    EXPECT_EQ(flipped, CellSet(left.begin(), left.end()));
    EXPECT_EQ(shifted, CellSet(right.begin(), right.end()));
    auto enemy = BrickEnemy::init();
    for (const Grid* g : enemy->getGridList()) EXPECT_LT(g->getY(), 0);
    EXPECT_FALSE(enemy->getIsStandBy());
    EXPECT_FALSE(enemy->getIsHide());
}

TEST_F(CarPiecesTest, CarMovedDownStopsOnTheBottomFourRows) {
    auto car = BrickCar::init();
    const brick::GameMap map = brick::makeFreeGameMap();
    for (int i = 1; i <= 20; ++i) {
        const Cells before = cellsOf(*car);
        EXPECT_EQ(car->move(brick::DOWN, map), i <= 16) << "move " << i;
        if (i > 16) {
            EXPECT_EQ(cellsOf(*car), before) << "move " << i;
        }
    }
    EXPECT_EQ(rowsOf(*car), (std::set<int>{16, 17, 18, 19}));
}

TEST_F(CarPiecesTest, RefusedCarMoveLeavesEveryCell) {
    const brick::GameMap free = brick::makeFreeGameMap();
    // At the left edge.
    auto car = BrickCar::init();
    const Cells start = cellsOf(*car);
    EXPECT_FALSE(car->move(brick::LEFT, free));
    EXPECT_EQ(cellsOf(*car), start);

    // Blocked at the last cell of the list (the nose), after six cells have already moved.
    brick::GameMap blocked = free;
    blocked[1][1] = 0;  // where the nose (1, 0) would go
    EXPECT_FALSE(car->move(brick::DOWN, blocked));
    EXPECT_EQ(cellsOf(*car), start);
    EXPECT_TRUE(car->move(brick::RIGHT, free));
    for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(cellsOf(*car)[i].first, start[i].first + 1);
}

// Both lanes' cars make the same trip.
template <class Car>
class EnemyTripTest : public CarPiecesTest {};
using EnemyKinds = ::testing::Types<BrickEnemy, BrickEnemyRight>;
TYPED_TEST_SUITE(EnemyTripTest, EnemyKinds);

TYPED_TEST(EnemyTripTest, RunIsTrueOnTheTwentyFourthStepAndBackAtTheStart) {
    auto car = TypeParam::init();
    const Cells start = cellsOf(*car);
    for (int step = 1; step <= 23; ++step) {
        ASSERT_FALSE(car->run()) << "step " << step;
        // The nose (last cell) is on row step - 1; a cell below the board is hidden.
        EXPECT_EQ(car->getGridList().back()->getY(), step - 1);
        for (const Grid* g : car->getGridList())
            if (g->getY() > 19) {
                EXPECT_FALSE(g->getSprite()->isVisible()) << "step " << step;
            }
    }
    EXPECT_EQ(*rowsOf(*car).begin(), 19);  // the wheels are on the last row
    EXPECT_TRUE(car->run());
    EXPECT_EQ(cellsOf(*car), start);
    // The next trip is the same.
    for (int step = 1; step <= 23; ++step) ASSERT_FALSE(car->run()) << "second trip, step " << step;
    EXPECT_TRUE(car->run());
}

TYPED_TEST(EnemyTripTest, ResetPutsEveryCellOnItsStartPoint) {
    auto car = TypeParam::init();
    const Cells start = cellsOf(*car);
    for (int i = 0; i < 9; ++i) car->run();
    car->reset();
    EXPECT_EQ(cellsOf(*car), start);
}

TYPED_TEST(EnemyTripTest, SetCarHideHidesAndShowsAllSevenPictures) {
    auto car = TypeParam::init();
    ASSERT_EQ(car->getGridList().size(), 7u);
    car->setCarHide(true);
    EXPECT_TRUE(car->getIsHide());
    for (const Grid* g : car->getGridList()) EXPECT_FALSE(g->getSprite()->isVisible());
    car->setCarHide(false);
    EXPECT_FALSE(car->getIsHide());
    for (const Grid* g : car->getGridList()) EXPECT_TRUE(g->getSprite()->isVisible());
}

TEST_F(CarPiecesTest, RailScrollsDownAndWrapsToTheTop) {
    auto rail = BrickRail::init();
    const Cells start = cellsOf(*rail);
    rail->run();
    EXPECT_EQ(rowsOf(*rail), (std::set<int>{1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19}));
    rail->run();
    EXPECT_EQ(rowsOf(*rail), (std::set<int>{0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15, 16, 18, 19}));
    for (int i = 2; i < 20; ++i) rail->run();
    EXPECT_EQ(cellsOf(*rail), start);
}

}  // namespace
