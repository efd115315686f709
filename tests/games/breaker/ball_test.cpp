// The breaker's pieces on their own: the ball's steps with their edge turns and reports, the
// silent slide, its timer, and the paddle's all-or-nothing move.
#include "games/breaker/ball.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/game_map.h"
#include "engine/director.h"
#include "games/breaker/breaker_brick_gun.h"
#include "tests/support/headless_app.h"

namespace brick {
namespace {

using testing_support::stepFrames;

// Board geometry shared by the map under test and screenOf: tiles of 8 units, with the board
// shifted 100 across and 40 up. The two shifts differ, so mixing up the axes would give a wrong
// position instead of passing unnoticed.
constexpr float kTile = 8;
constexpr float kDeltaX = 100, kDeltaY = 40;

// A 10 x 20 board layer with one tile picture per cell.
class BoardLayer : public vx::TileLayer {
public:
    // Tiles are stored row by row with x running fastest, and the index in getTileAt relies on
    // that order: cell (3, 2) is entry 2 * 10 + 3 = 23.
    BoardLayer() {
        for (int y = 0; y < kBoardRows; ++y)
            for (int x = 0; x < kBoardCols; ++x) {
                auto tile = vx::Sprite::create();
                tile->setAnchorPoint({0, 0});
                tile->setPosition(getPositionAt(x, y));
                tiles_.push_back(tile);
            }
    }
    vx::Size getLayerSize() const override { return {float(kBoardCols), float(kBoardRows)}; }
    vx::Size getMapTileSize() const override { return {kTile, kTile}; }
    // Row 0 is the top of the board while y grows upwards, so rows are flipped: row 0 sits at y =
    // 19 * 8 = 152 and row 19 at y = 0.
    vx::Vec2 getPositionAt(int x, int y) const override { return {x * kTile, (kBoardRows - 1 - y) * kTile}; }
    // The layer keeps ownership of the returned tile. Cells off the board give null, since row 20,
    // which a ball can reach, would index past the end of the vector.
    vx::Sprite* getTileAt(int x, int y) const override {
        return isInsideBoard(x, y) ? tiles_[static_cast<size_t>(y * kBoardCols + x)].get() : nullptr;
    }

private:
    std::vector<vx::SpritePtr> tiles_;
};

// Works out the expected position without going through MapData, so the tests don't check the
// mapping against itself. Cell (5, 9) gives 5 * 8 + 100 = 140 and 10 * 8 + 40 = 120.
vx::Vec2 screenOf(int x, int y) { return {x * kTile + kDeltaX, (kBoardRows - 1 - y) * kTile + kDeltaY}; }

// Records the reports in order: "edge" and "grid x,y".
struct Recorder : BallDelegate {
    std::vector<std::string> reports;
    void onBallReachEdge(Ball*) override { reports.push_back("edge"); }
    void onBallReachGrid(int x, int y, Ball*) override {
        reports.push_back("grid " + std::to_string(x) + "," + std::to_string(y));
    }
};

class BallTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        scene_ = vx::Scene::create();
        testing_support::runScene(scene_);
    }

    // The caller owns the ball, while the map and recorder belong to the fixture and so outlive a
    // ball local to a test. The ball's timer is already running when this returns; no startMove is
    // needed.
    std::unique_ptr<Ball> makeBall(int x, int y, int vx, int vy) {
        auto ball = std::make_unique<Ball>(x, y, vx, vy, &map_);
        ball->setDelegate(&recorder_);
        scene_->addChild(ball->getSprite(), 100);
        return ball;
    }

    BoardLayer layer_;
    // Declared after layer_, whose address it takes, so the layer is built first and destroyed
    // last.
    MapData map_{kDeltaX, kDeltaY, &layer_};
    Recorder recorder_;
    vx::ScenePtr scene_;
};

// One start cell and step, then the cell and step wanted after a single move.
struct MoveCase {
    const char* name;
    int x, y, vx, vy;
    int wantX, wantY, wantVx, wantVy;
    std::vector<std::string> reports;  // of a step that is not silent
};

// The two axes turn independently, and a turn happens before the step, so the ball lands one cell
// inside: x 9 with vx 1 becomes x 8 with vx -1. A corner turns both but reports a single edge. The
// bottom reports an edge without turning vy, so the ball goes on to row 20.
TEST_F(BallTest, StepTurnsAtTheSideAndTopEdgesAndReportsEdgeBeforeArrival) {
    const std::vector<MoveCase> cases{
        {"open board", 4, 10, 1, -1, 5, 9, 1, -1, {"grid 5,9"}},
        {"left wall", 0, 5, -1, -1, 1, 4, 1, -1, {"edge", "grid 1,4"}},
        {"right wall", 9, 5, 1, 1, 8, 6, -1, 1, {"edge", "grid 8,6"}},
        {"top edge", 4, 0, 1, -1, 5, 1, 1, 1, {"edge", "grid 5,1"}},
        {"top right corner", 9, 0, 1, -1, 8, 1, -1, 1, {"edge", "grid 8,1"}},
        {"top left corner", 0, 0, -1, -1, 1, 1, 1, 1, {"edge", "grid 1,1"}},
        {"below the bottom row", 4, 19, 1, 1, 5, 20, 1, 1, {"edge", "grid 5,20"}},
        {"bottom corner", 9, 19, 1, 1, 8, 20, -1, 1, {"edge", "grid 8,20"}},
    };
    // Both modes share the table because silence changes only the reports, not the movement. No
    // frames are stepped here, so the timer can't add a move of its own.
    for (bool silent : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (silent ? " (silent)" : ""));
            auto ball = makeBall(c.x, c.y, c.vx, c.vy);
            recorder_.reports.clear();
            EXPECT_TRUE(ball->move(silent));
            EXPECT_EQ(ball->getX(), c.wantX);
            EXPECT_EQ(ball->getY(), c.wantY);
            EXPECT_EQ(ball->getVX(), c.wantVx);
            EXPECT_EQ(ball->getVY(), c.wantVy);
            std::vector<std::string> want = c.reports;
            // A silent move drops the arrival report but still reports the edge.
            if (silent) std::erase_if(want, [](const std::string& r) { return r != "edge"; });
            EXPECT_EQ(recorder_.reports, want);
            // On the board the square follows; off it the mapping gives (-1, -1).
            const vx::Vec2 where = isInsideBoard(c.wantX, c.wantY) ? screenOf(c.wantX, c.wantY) : vx::Vec2{-1, -1};
            EXPECT_EQ(ball->getSprite()->getPosition(), where);
        }
    }
}

struct SlideCase {
    const char* name;
    int x;
    bool left;
    int wantX;
    bool edge;
};

// At a wall the slide goes the other way: left from x 0 ends on x 1. The ball's own step stays (1,
// -1) even then, unlike in move, where the turn is kept.
TEST_F(BallTest, SlideIsASilentSidewaysStepThatKeepsTheBallsStep) {
    const std::vector<SlideCase> cases{
        {"left", 5, true, 4, false},
        {"right", 5, false, 6, false},
        {"left at the wall", 0, true, 1, true},
        {"right at the wall", 9, false, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ball = makeBall(c.x, 18, 1, -1);
        recorder_.reports.clear();
        ball->slide(c.left);
        EXPECT_EQ(ball->getX(), c.wantX);
        EXPECT_EQ(ball->getY(), 18);
        EXPECT_EQ(ball->getVX(), 1);
        EXPECT_EQ(ball->getVY(), -1);
        EXPECT_EQ(ball->getSprite()->getPosition(), screenOf(c.wantX, 18));
        EXPECT_EQ(recorder_.reports, c.edge ? std::vector<std::string>{"edge"} : std::vector<std::string>{});
    }
}

TEST_F(BallTest, RevertVelAndUpdatePositionAndVel) {
    auto ball = makeBall(4, 10, 1, -1);
    ball->revertVel();
    EXPECT_EQ(ball->getVX(), -1);
    EXPECT_EQ(ball->getVY(), 1);
    // The square jumps to the new cell at once, and neither call makes a report.
    ball->updatePositionAndVel(2, 7, 1, 1);
    EXPECT_EQ(ball->getX(), 2);
    EXPECT_EQ(ball->getY(), 7);
    EXPECT_EQ(ball->getVX(), 1);
    EXPECT_EQ(ball->getVY(), 1);
    EXPECT_EQ(ball->getSprite()->getPosition(), screenOf(2, 7));
    EXPECT_TRUE(recorder_.reports.empty());
}

// Frames until the ball first leaves (x, y), at most limit.
int framesUntilStep(const Ball& ball, int limit) {
    // The start cell is read on every call, so back-to-back calls measure successive gaps between
    // steps.
    const int x = ball.getX(), y = ball.getY();
    for (int f = 1; f <= limit; ++f) {
        stepFrames(1);
        if (ball.getX() != x || ball.getY() != y) return f;
    }
    // No step within the limit; -1 can't match an expected frame count.
    return -1;
}

TEST_F(BallTest, NewBallTakesItsFirstStepAfterThreeQuarterSecondsAndThenKeepsStepping) {
    auto ball = makeBall(4, 10, 1, -1);
    EXPECT_FLOAT_EQ(ball->getMoveDelay(), 0.75f);
    // 0.75 s at 60 frames a second is 45 frames. The second count starts at the first step, so
    // another 45 shows that the timer repeats.
    EXPECT_EQ(framesUntilStep(*ball, 100), 45);
    EXPECT_EQ(ball->getX(), 5);
    EXPECT_EQ(ball->getY(), 9);
    EXPECT_EQ(framesUntilStep(*ball, 100), 45);
    EXPECT_EQ(recorder_.reports, (std::vector<std::string>{"grid 5,9", "grid 6,8"}));
}

TEST_F(BallTest, PauseStopsSteppingAndStartMoveWaitsAFullDelayWithTheNewValue) {
    auto ball = makeBall(4, 10, 1, -1);
    // Five frames short of the first step. If the pause kept the elapsed time, the step after
    // startMove would come too early.
    stepFrames(40);
    ball->pause();
    stepFrames(100);
    EXPECT_EQ(ball->getY(), 10);
    ball->setMoveDelay(0.25f);
    ball->startMove();
    // 0.25 s is 15 frames, counted in full from startMove.
    EXPECT_EQ(framesUntilStep(*ball, 100), 15);
    EXPECT_EQ(framesUntilStep(*ball, 100), 15);
    // A second start does not add a second timer.
    ball->startMove();
    ball->startMove();
    EXPECT_EQ(framesUntilStep(*ball, 100), 15);
}

TEST_F(BallTest, DeletedBallLeavesNoTimerBehind) {
    auto ball = makeBall(4, 10, 1, -1);
    // This shared pointer keeps the square readable once the ball is gone.
    vx::SpritePtr square = ball->getSprite();
    ball.reset();
    // 200 frames cover more than four delays of 45.
    stepFrames(200);  // the square stays on the scene; nothing may call into the ball
    EXPECT_EQ(square->getPosition(), screenOf(4, 10));
    EXPECT_TRUE(recorder_.reports.empty());
}

// --- the paddle ---

std::vector<int> columnsOf(const BreakerBrickGun& paddle) {
    std::vector<int> out;
    for (Grid* g : paddle.getGridList()) {
        // Checks the row as well, so each use also proves that the paddle is still on the bottom
        // row.
        EXPECT_EQ(g->getY(), 19);
        out.push_back(g->getX());
    }
    return out;
}

TEST_F(BallTest, PaddleStartsOnItsFourCellsInTheBottomRow) {
    auto paddle = BreakerBrickGun::init();
    auto cells = paddle->getGridList();
    // Must stop the test on a mismatch, because the loop indexes PADDLE_CELLS by the paddle's cell
    // count.
    ASSERT_EQ(cells.size(), PADDLE_CELLS.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i]->getX(), PADDLE_CELLS[i].first);
        EXPECT_EQ(cells[i]->getY(), PADDLE_CELLS[i].second);
    }
    EXPECT_EQ(paddle->leftColumn(), 3);
    EXPECT_EQ(paddle->rightColumn(), 6);
}

TEST_F(BallTest, PaddleMovesAllFourCellsOrNone) {
    GameMap map = makeFreeGameMap();
    auto paddle = BreakerBrickGun::init();
    EXPECT_TRUE(paddle->move(RIGHT, map));
    EXPECT_EQ(columnsOf(*paddle), (std::vector<int>{4, 5, 6, 7}));
    EXPECT_TRUE(paddle->move(RIGHT, map));
    EXPECT_TRUE(paddle->move(RIGHT, map));
    // Three moves took columns 3 to 6 up to 6 to 9, so a fourth would leave the board.
    EXPECT_FALSE(paddle->move(RIGHT, map));
    EXPECT_EQ(columnsOf(*paddle), (std::vector<int>{6, 7, 8, 9}));
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(paddle->move(LEFT, map));
    EXPECT_FALSE(paddle->move(LEFT, map));
    EXPECT_EQ(columnsOf(*paddle), (std::vector<int>{0, 1, 2, 3}));
    // The cells already moved go back when a later one is refused.
    map[4][19] = 0;
    // The map is indexed column first, and 0 marks a cell that can't be entered. Moving right from
    // columns 0 to 3 needs column 4, so only the rightmost cell is blocked, yet all four stay.
    EXPECT_FALSE(paddle->move(RIGHT, map));
    EXPECT_EQ(columnsOf(*paddle), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(paddle->move(DOWN, map));  // the bottom row is the last
    EXPECT_EQ(columnsOf(*paddle), (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace brick
