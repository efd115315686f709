#include "games/construction/brick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>

namespace brick {
namespace {

using Cells = std::vector<std::pair<int, int>>;

Cells cellsOf(const Brick& piece) {
    Cells out;
    for (Grid* g : piece.getGridList()) out.emplace_back(g->getX(), g->getY());
    return out;
}

// A piece of the given shape moved by (dx, dy) on an empty board.
std::unique_ptr<Brick> pieceAt(int type, int state, int dx, int dy) {
    auto piece = Brick::initWithTypeAndState(type, state);
    GameMap free = makeFreeGameMap();
    for (int i = 0; i < dx; ++i) EXPECT_TRUE(piece->move(RIGHT, free));
    for (int i = 0; i > dx; --i) EXPECT_TRUE(piece->move(LEFT, free));
    for (int i = 0; i < dy; ++i) EXPECT_TRUE(piece->move(DOWN, free));
    return piece;
}

void expectCellsOnPoints(const Brick& piece) {
    auto cells = piece.getGridList();
    auto points = piece.getPointList();
    ASSERT_EQ(cells.size(), points.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->getX(), static_cast<int>(points[i].x) + piece.getDeltaX()) << "cell " << i;
        EXPECT_EQ(cells[i]->getY(), static_cast<int>(points[i].y) + piece.getDeltaY()) << "cell " << i;
    }
}

// The cells of a shape as a set, moved so that its top-left bound is (0, 0).
std::set<std::pair<int, int>> normalised(const std::vector<std::pair<int, int>>& cells) {
    int minX = 100, minY = 100;
    for (auto [x, y] : cells) minX = std::min(minX, x), minY = std::min(minY, y);
    std::set<std::pair<int, int>> out;
    for (auto [x, y] : cells) out.insert({x - minX, y - minY});
    return out;
}

TEST(BrickShapes, EachStateIsTheLastTurnedClockwise) {
    for (int type = 0; type < kBrickTypes; ++type) {
        for (int state = 0; state < kBrickStates; ++state) {
            const auto& points = BRICK_SHAPES[state][type];
            ASSERT_EQ(points.size(), type == 8 ? 8u : 4u) << "type " << type;
            std::vector<std::pair<int, int>> turned, next;
            for (auto p : points) {
                EXPECT_GE(p.x, 0);
                EXPECT_LE(p.x, 3);
                EXPECT_GE(p.y, 0);
                EXPECT_LE(p.y, 3);
                // A quarter turn clockwise on the screen (y grows downwards).
                turned.emplace_back(-static_cast<int>(p.y), static_cast<int>(p.x));
            }
            for (auto p : BRICK_SHAPES[(state + 1) % 4][type])
                next.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_EQ(normalised(turned), normalised(next)) << "type " << type << " state " << state;
        }
    }
}

TEST(BrickFactory, CellsStartOnTheShapeAtTheTopLeftCorner) {
    auto piece = Brick::initWithTypeAndState(4, 0);
    EXPECT_EQ(cellsOf(*piece), (Cells{{0, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(piece->getDeltaX(), 0);
    EXPECT_EQ(piece->getDeltaY(), 0);
    EXPECT_EQ(piece->getBKind(), BRICK_KIND_NORMAL);
    GameMap free = makeFreeGameMap();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(piece->move(RIGHT, free));
    EXPECT_EQ(piece->getDeltaX(), 3);
    expectCellsOnPoints(*piece);
}

struct RefusedMove {
    const char* name;
    int type, state, dx, dy;
    DIRECTION dir;
    std::vector<std::pair<int, int>> occupied;
};

TEST(BrickMove, RefusedMoveLeavesEveryCellAndOffset) {
    const std::vector<RefusedMove> cases{
        {"left wall", 4, 0, 0, 5, LEFT, {}},
        {"bottom", 1, 1, 4, 16, DOWN, {}},
        {"right wall", 5, 0, 7, 3, RIGHT, {}},
        // The J's third cell (1, 1) + (0, 4) steps down onto (1, 6): the two cells before it
        // moved and must come back, the fourth never moves.
        {"third cell blocked", 4, 0, 0, 4, DOWN, {{1, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto piece = pieceAt(c.type, c.state, c.dx, c.dy);
        GameMap map = makeFreeGameMap();
        for (auto [x, y] : c.occupied) map[x][y] = 0;
        const Cells before = cellsOf(*piece);
        EXPECT_FALSE(piece->move(c.dir, map));
        EXPECT_EQ(cellsOf(*piece), before);
        EXPECT_EQ(piece->getDeltaX(), c.dx);
        EXPECT_EQ(piece->getDeltaY(), c.dy);
        expectCellsOnPoints(*piece);
    }
}

struct PullBack {
    const char* name;
    int dx, dy;            // the upright bar's offsets before the turn
    int wantDx, wantDy;    // after it
    int wantMinX, wantMaxX;
};

TEST(BrickRotate, TurnAcrossAWallPullsThePieceBack) {
    const std::vector<PullBack> cases{
        // Cells in column 9 would cover 8..11: two columns back, and a row up on the way
        // because the first column step alone leaves it outside.
        {"right wall, lowered", 8, 5, 6, 4, 6, 9},
        {"right wall, at the top", 8, 0, 6, 0, 6, 9},
        // Cells in column 0 (offset -1) would cover -1..2: one column back, rows untouched.
        {"left wall", -1, 5, 0, 5, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto piece = pieceAt(1, 1, c.dx, c.dy);
        piece->rotate(makeFreeGameMap());
        EXPECT_EQ(piece->getState(), 2);
        EXPECT_EQ(piece->getDeltaX(), c.wantDx);
        EXPECT_EQ(piece->getDeltaY(), c.wantDy);
        EXPECT_TRUE(piece->checkInside());
        expectCellsOnPoints(*piece);
        auto cells = cellsOf(*piece);
        auto [lo, hi] = std::minmax_element(cells.begin(), cells.end());
        EXPECT_EQ(lo->first, c.wantMinX);
        EXPECT_EQ(hi->first, c.wantMaxX);
    }
}

struct RefusedTurn {
    const char* name;
    int type, state, dx, dy;
    std::pair<int, int> occupied;
};

TEST(BrickRotate, RefusedTurnRestoresEverything) {
    const std::vector<RefusedTurn> cases{
        // The T's state 1 puts a cell on (1, 2) + (4, 6).
        {"plain turn", 5, 0, 4, 6, {5, 8}},
        // After the pull-back from the right wall the flat bar would stand on row 5, 6..9.
        {"turn after a pull-back", 1, 1, 8, 5, {7, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto piece = pieceAt(c.type, c.state, c.dx, c.dy);
        GameMap map = makeFreeGameMap();
        map[c.occupied.first][c.occupied.second] = 0;
        const Cells cells = cellsOf(*piece);
        const auto points = piece->getPointList();
        piece->rotate(map);
        EXPECT_EQ(cellsOf(*piece), cells);
        EXPECT_EQ(piece->getPointList(), points);
        EXPECT_EQ(piece->getState(), c.state);
        EXPECT_EQ(piece->getDeltaX(), c.dx);
        EXPECT_EQ(piece->getDeltaY(), c.dy);
        // With the way clear the next turn goes to the state after the unchanged one.
        piece->rotate(makeFreeGameMap());
        EXPECT_EQ(piece->getState(), c.state + 1);
        expectCellsOnPoints(*piece);
    }
}

TEST(BrickRotate, SymmetricShapesAdvanceTheirStateWithoutMoving) {
    for (int type : {0, 6, 8}) {
        SCOPED_TRACE(type);
        auto piece = pieceAt(type, 3, 2, 2);
        const Cells before = cellsOf(*piece);
        piece->rotate(makeFreeGameMap());
        EXPECT_EQ(piece->getState(), 0);
        EXPECT_EQ(cellsOf(*piece), before);
    }
}

// Random moves and turns on a random board: the piece never leaves the board, never stands on
// an occupied cell, and its cells always sit on its points.
TEST(BrickModel, InvariantsHoldThroughRandomPlay) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        GameMap map = makeFreeGameMap();
        for (int x = 0; x < kBoardCols; ++x)
            for (int y = 8; y < kBoardRows; ++y)
                if (rng() % 4 == 0) map[x][y] = 0;
        auto piece = Brick::initWithTypeAndState(static_cast<int>(rng() % 9), static_cast<int>(rng() % 4));
        for (int step = 0; step < 200; ++step) {
            if (rng() % 5 == 0) piece->rotate(map);
            else piece->move(static_cast<DIRECTION>(rng() % 4), map);
            ASSERT_TRUE(piece->checkInside());
            for (Grid* g : piece->getGridList()) ASSERT_EQ(map[g->getX()][g->getY()], 1);
            expectCellsOnPoints(*piece);
        }
    }
}

TEST(BrickModel, LandingHandsTheCellsOver) {
    auto piece = Brick::initWithTypeAndState(5, 0);
    Grid* first = piece->getGridList().front();
    auto cells = piece->releaseGrids();
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells.front().get(), first);
    EXPECT_FALSE(piece->hasGrids());
    piece.reset();  // the cells outlive the piece
    EXPECT_EQ(cells.front()->getX(), 1);
}

}  // namespace
}  // namespace brick
