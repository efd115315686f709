/*
 * Checks how a cell moves on the 10 x 20 board, how grid coordinates become screen positions, how
 * a cell's square is added to a parent node, and the number and text helpers. Columns run from 0
 * to 9 and rows from 0 at the top to 19 at the bottom, while screen y grows upwards. A map value
 * of zero blocks a cell. A refused move also clears the stored step, and undoing a move relies on
 * that step.
 */
#include <gtest/gtest.h>

#include "board/cuti.h"
#include "board/grid.h"
#include "board/map_data.h"
#include "engine/sprite.h"
#include "tests/support/headless_app.h"

using namespace brick;
using testing_support::HeadlessTest;

class BoardTest : public HeadlessTest {};

TEST_F(BoardTest, RefusedMovesKeepTheCellAndClearTheStep) {
    GameMap map = makeFreeGameMap();
    map[5][5] = 0;
    struct Case { int x, y; DIRECTION d; bool ok; int endX, endY; };
    // The first four cases step off each edge, the next two enter the blocked cell (5,5) from the
    // left and from above, and the last two are accepted.
    for (Case c : {Case{0, 3, LEFT, false, 0, 3}, Case{9, 3, RIGHT, false, 9, 3}, Case{4, 19, DOWN, false, 4, 19},
                   Case{4, 0, UP, false, 4, 0}, Case{4, 5, RIGHT, false, 4, 5}, Case{5, 4, DOWN, false, 5, 4},
                   Case{5, 6, DOWN, true, 5, 7}, Case{1, 1, RIGHT, true, 2, 1}}) {
        Grid g(c.x, c.y);
        EXPECT_EQ(g.move(c.d, map), c.ok) << c.x << "," << c.y;
        EXPECT_EQ(g.getX(), c.endX);
        EXPECT_EQ(g.getY(), c.endY);
        // The step has to be zero after a refusal; a leftover step would make a later revert move
        // a cell that had not moved.
        if (!c.ok) {
            EXPECT_EQ(g.getVX(), 0);
            EXPECT_EQ(g.getVY(), 0);
        }
    }
}

TEST_F(BoardTest, AnyValueButZeroIsFree) {
    GameMap map = makeFreeGameMap();
    // The step right from (2,3) enters this cell, so its value 7 has to count as free.
    map[3][3] = 7;
    Grid g(2, 3);
    EXPECT_TRUE(g.move(RIGHT, map));
}

TEST_F(BoardTest, RevertUndoesTheLastAcceptedStepOnly) {
    GameMap map = makeFreeGameMap();
    Grid g(3, 3);
    ASSERT_TRUE(g.move(RIGHT, map));
    // The accepted step went from x = 3 to x = 4, and reverting takes it back to 3.
    g.revertPos();
    EXPECT_EQ(g.getX(), 3);
    Grid h(0, 0);
    EXPECT_FALSE(h.move(LEFT, map));
    // The refused move left a zero step, so reverting stays at (0,0).
    h.revertPos();
    EXPECT_EQ(h.getX(), 0);
    EXPECT_EQ(h.getY(), 0);
}

TEST_F(BoardTest, CheckInsideAtTheEdges) {
    struct Case { int x, y; bool inside; };
    // Each limit is tried on both sides: x = -1 and 10 and y = -1 and 20 are outside, while the
    // four corner cells are inside.
    for (Case c : {Case{-1, 0, false}, Case{10, 0, false}, Case{0, -1, false}, Case{0, 20, false}, Case{0, 0, true},
                   Case{9, 0, true}, Case{0, 19, true}, Case{9, 19, true}}) {
        Grid g(c.x, c.y);
        EXPECT_EQ(g.checkInside(), c.inside) << c.x << "," << c.y;
    }
}

namespace {
// An orthogonal layer of 10 x 20 tiles of w x h.
class PlainLayer : public vx::TileLayer {
public:
    PlainLayer(float w, float h) : w_(w), h_(h) {}
    vx::Size getLayerSize() const override { return {10, 20}; }
    vx::Size getMapTileSize() const override { return {w_, h_}; }
    // Flips the row, since grid rows count down and screen y counts up: with 48-unit tiles row 19
    // is at y = 0 and row 0 at 19 * 48 = 912.
    vx::Vec2 getPositionAt(int x, int y) const override { return {x * w_, (19 - y) * h_}; }
    vx::Sprite* getTileAt(int, int) const override { return nullptr; }
private:
    float w_, h_;
};
}  // namespace

TEST_F(BoardTest, PositionFromGrid) {
    PlainLayer layer(48, 48);
    MapData data(100, 200, &layer);
    // The origin (100, 200) is added to the layer's position, and cell (0,19) is the bottom left
    // tile, so it lands on the origin itself.
    EXPECT_EQ(data.getPositionFromGrid(0, 19), vx::Vec2(100, 200));
    EXPECT_EQ(data.getPositionFromGrid(0, 0), vx::Vec2(100, 200 + 19 * 48));
    EXPECT_EQ(data.getPositionFromGrid(9, 10), vx::Vec2(100 + 9 * 48, 200 + 9 * 48));
    // A cell outside the grid gives (-1, -1), without the origin added.
    EXPECT_EQ(data.getPositionFromGrid(10, 0), vx::Vec2(-1, -1));
    EXPECT_EQ(data.getPositionFromGrid(0, -1), vx::Vec2(-1, -1));
    EXPECT_EQ(data.getPositionFromGrid(0, 20), vx::Vec2(-1, -1));
}

TEST_F(BoardTest, DrawAddsTheSquareAtZ100AndPlacesItOnlyForCellPlacers) {
    // A parent that is both a node, so it can take the square as a child, and a CellPlacer, so it
    // is asked to position it. The count shows that it is asked once per draw.
    struct Placer : vx::Node, CellPlacer {
        int calls = 0;
        void updateGridPos(Grid* g) override { ++calls; g->getSprite()->setPosition(1, 2); }
    };
    auto placer = std::make_shared<Placer>();
    Grid g(1, 1);
    g.draw(placer.get());
    EXPECT_EQ(placer->calls, 1);
    EXPECT_EQ(g.getSprite()->getParent(), placer.get());
    EXPECT_EQ(g.getSprite()->getLocalZOrder(), 100);
    EXPECT_EQ(g.getSprite()->getPosition(), vx::Vec2(1, 2));
    EXPECT_EQ(g.getSprite()->getAnchorPoint(), vx::Vec2(0, 0));
    auto plain = vx::Node::create();
    Grid h(2, 2);
    // A plain node cannot place the square, so the position set here has to survive the draw.
    h.getSprite()->setPosition(7, 7);
    h.draw(plain.get());
    EXPECT_EQ(h.getSprite()->getPosition(), vx::Vec2(7, 7));
}

TEST(Cuti, NumbersAndText) {
    EXPECT_EQ(cuti::doubleToString(7), "7");
    EXPECT_EQ(cuti::doubleToString(0.5), "0.5");
    // Six significant digits are kept, so a larger number is rounded and switches to exponent
    // form.
    EXPECT_EQ(cuti::doubleToString(1234567), "1.23457e+06");
    EXPECT_EQ(cuti::doubleToString(-3), "-3");
    EXPECT_EQ(cuti::myAbs(-2.5), 2.5);
    EXPECT_EQ(cuti::myAbs(3), 3);
    struct Case { const char* text; double value; };
    // The whole text must be a number: a trailing letter or even a trailing space gives 0, while a
    // leading space is accepted. A result of 0 can therefore mean either zero or unreadable text.
    for (Case c : {Case{"12", 12}, Case{"12a", 0}, Case{"12 ", 0}, Case{"", 0}, Case{"abc", 0}, Case{"-4.5", -4.5},
                   Case{" 3", 3}}) {
        EXPECT_EQ(cuti::stringToDouble(c.text), c.value) << '"' << c.text << '"';
    }
}
