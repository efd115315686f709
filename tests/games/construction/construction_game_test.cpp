// The construction game's rules on the headless engine: falling, landing, row clears, the held
// buttons, the level button, game over and the record.
#include "games/construction/brick_construction_game.h"
#include "engine/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "engine/store/key_value_store.h"
#include "tests/games/shell/game_test_helpers.h"

namespace {

using brick::Brick;
using brick::BrickConstructionGame;
using brick::ConsoleButton;
using brick::DIRECTION;
using game_test::press;
using game_test::release;
using game_test::tap;

// At 60 frames a second 0.3 s is 18 frames. The 7 spare ones stay below the 30 frames of a level 0
// fall step, so the next piece has not moved down yet.
constexpr int kClearFrames = 25;  // a row clear (0.3 s) and its collapse are over

class ConstructionTest : public testing_support::HeadlessTest {
protected:
    // The kept scenes go before the base class takes the engine down. As a member, the vector
    // would otherwise be emptied only when the fixture is destroyed, which is after TearDown.
    void TearDown() override {
        held_.clear();
        HeadlessTest::TearDown();
    }

    // The chosen level is written to the record on the way, so a test that needs a stored level to
    // survive must create its scene with createScene() instead.
    BrickConstructionGame* launch(int level) {
        testing_support::runScene(BrickConstructionGame::createSceneWithLevel(level));
        return current();
    }

    // The running game; its scene is kept alive so that a game replaced by a direct call can
    // still be read.
    BrickConstructionGame* current() {
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        return game_test::runningGame<BrickConstructionGame>();
    }

    // Replaces the falling piece by one of this shape with its box at (dx, dy); no fall step
    // is pending afterwards.
    static Brick* placePiece(BrickConstructionGame* game, int type, int state, int dx, int dy) {
        // A step still pending would move the new piece in the middle of a test. Tests then land
        // the piece through checkCollide(), or start the fall again with startBrickFall().
        game->stopActionByTag(brick::kFallStepTag);
        if (Brick* old = game->getCurrentBrick())
            for (brick::Grid* g : old->getGridList()) g->getSprite()->removeFromParent();
        auto piece = Brick::initWithTypeAndState(type, state);
        // The piece starts at offset (0, 0) and walks there in single steps on the live map,
        // sideways first and then down. That whole path must be free, or the expectations here
        // fail and the piece stands short of its place.
        for (int i = 0; i < dx; ++i) EXPECT_TRUE(piece->move(brick::RIGHT, game->getGameMap()));
        for (int i = 0; i > dx; --i) EXPECT_TRUE(piece->move(brick::LEFT, game->getGameMap()));
        for (int i = 0; i < dy; ++i) EXPECT_TRUE(piece->move(brick::DOWN, game->getGameMap()));
        piece->draw(game);
        // The game owns the piece from here on. The returned pointer is only borrowed, and is good
        // to read as long as this piece remains the current one.
        game->setCurrentBrick(std::move(piece));
        return game->getCurrentBrick();
    }

    // An upright bar in column 0 from row top to top + 3.
    static Brick* placeBarInColumn0(BrickConstructionGame* game, int top) { return placePiece(game, 1, 1, -1, top); }

    // Columns in gaps stay open. With {0} the row lacks just the cell that placeBarInColumn0()
    // supplies, so the landing completes it.
    static void fillRow(BrickConstructionGame* game, int y, std::set<int> gaps = {}) {
        for (int x = 0; x < brick::kBoardCols; ++x)
            if (!gaps.count(x)) game->addSettledGrid(x, y);
    }

    // The occupied cells of the map, and a check that settled cells stand exactly there.
    static std::set<std::pair<int, int>> settledCells(BrickConstructionGame* game) {
        std::set<std::pair<int, int>> out;
        for (int x = 0; x < brick::kBoardCols; ++x) {
            for (int y = 0; y < brick::kBoardRows; ++y) {
                brick::Grid* cell = game->getSettledGrid(x, y);
                // In the map 0 means occupied and 1 means free. The map and the settled cells are
                // two records of one board, so a landing or collapse that updates only one of them
                // fails here.
                EXPECT_EQ(cell != nullptr, game->getGameMap()[x][y] == 0) << x << "," << y;
                if (cell) {
                    EXPECT_EQ(cell->getX(), x);
                    EXPECT_EQ(cell->getY(), y);
                }
                if (game->getGameMap()[x][y] == 0) out.insert({x, y});
            }
        }
        return out;
    }

    // Frames (counted from now, 0 = at once) at which the falling piece's box moved on an axis.
    static std::vector<int> framesOfMoves(BrickConstructionGame* game, int frames, bool vertical, int already = -1) {
        // A caller that has just pressed a button passes the offset from before the press as
        // already, and a move made by the press itself is then reported as frame 0. The default of
        // -1 leaves that check out.
        std::vector<int> out;
        auto offset = [&] {
            // The current piece is looked up again in each frame, so a landing inside the window
            // can show up as a move, when the next piece stands at another offset.
            Brick* b = game->getCurrentBrick();
            return vertical ? b->getDeltaY() : b->getDeltaX();
        };
        int last = offset();
        if (already >= 0 && already != last) out.push_back(0);
        for (int f = 1; f <= frames; ++f) {
            testing_support::stepFrames(1);
            if (offset() != last) out.push_back(f);
            last = offset();
        }
        return out;
    }

    // Holds a reference to each scene current() has seen. It keeps raw game pointers readable
    // after a scene change, and since the old game still occupies its address, a new game can't be
    // mistaken for it when pointers are compared.
    std::vector<vx::ScenePtr> held_;
};

TEST_F(ConstructionTest, RowsClearedAtOnceScoreAndTheRestDrops) {
    // The rows of one landing are worth 10, 12, 14 and 16 points each: three rows give 3 * 14 =
    // 42. The counts go up, so each round's score also beats a high score left by the round
    // before.
    const std::vector<std::pair<int, int>> pointsForRows{{1, 10}, {2, 24}, {3, 42}, {4, 64}};
    for (auto [rows, points] : pointsForRows) {
        SCOPED_TRACE(rows);
        BrickConstructionGame* game = launch(0);
        // For two rows this fills rows 18 and 19 apart from column 0. The bar covers rows 16 to 19
        // there, so it completes exactly these two and leaves its upper two cells over.
        for (int y = 20 - rows; y < 20; ++y) fillRow(game, y, {0});
        placeBarInColumn0(game, 16);
        ASSERT_TRUE(game->checkCollide());
        // No frame has run since the landing, so the points and both labels must change at once
        // and not after the blinking.
        EXPECT_EQ(game->getScore(), points);
        EXPECT_EQ(game->getScoreLabel()->getString(), std::to_string(points));
        EXPECT_EQ(game->getHiScoreLabel()->getString(), std::to_string(points));
        testing_support::stepFrames(kClearFrames);
        // The bar's cells above the cleared rows dropped to the bottom of column 0.
        std::set<std::pair<int, int>> want;
        // With two rows cleared, the bar's cells from rows 16 and 17 end in rows 18 and 19. With
        // four the set is empty, because the whole bar is gone.
        for (int y = 16 + rows; y < 20; ++y) want.insert({0, y});
        EXPECT_EQ(settledCells(game), want);
        EXPECT_EQ(game->getCurrentBrick()->getDeltaY(), 0);  // the next piece is falling
    }
}

// Rows 17 and 19 are full, row 18 is not. Clearing 17 first leaves the number 19 valid, as only
// rows above 17 move. If 19 went first, the full row 17 would slide to 18 and its noted number
// would name a different row.
TEST_F(ConstructionTest, RowsThatAreNotAdjacentCollapseUpperRowFirst) {
    BrickConstructionGame* game = launch(0);
    fillRow(game, 19, {0});
    fillRow(game, 18, {0, 6, 7, 8, 9});
    fillRow(game, 17, {0});
    game->addSettledGrid(9, 15);
    placeBarInColumn0(game, 16);
    ASSERT_TRUE(game->checkCollide());
    // Two rows score 2 * 12 = 24 even with an incomplete row between them.
    EXPECT_EQ(game->getScore(), 24);
    testing_support::stepFrames(kClearFrames);
    // Row 18 (with the bar's cell) drops one row per cleared row below it, so to 19; the bar's
    // top cell and the marker in row 15 drop by two.
    std::set<std::pair<int, int>> want{{0, 19}, {1, 19}, {2, 19}, {3, 19}, {4, 19}, {5, 19}, {0, 18}, {9, 17}};
    EXPECT_EQ(settledCells(game), want);
}

TEST_F(ConstructionTest, ClearedRowBlinksOffOnOffAndVanishes) {
    BrickConstructionGame* game = launch(0);
    fillRow(game, 19, {0});
    // Kept to recognise the sprite later. The loop compares this pointer with the one in the
    // settled cell before it reads the sprite, so it is not followed once the cell has gone.
    vx::Sprite* cell = game->getSettledGrid(5, 19)->getSprite().get();
    placeBarInColumn0(game, 16);
    ASSERT_TRUE(game->checkCollide());
    EXPECT_FALSE(cell->isVisible()) << "the row goes dark in its landing frame";
    std::vector<bool> shown;
    // Twenty frames reach past the 18 of the whole clear, so the loop also sees the cell
    // disappear.
    for (int f = 0; f < 20; ++f) {
        testing_support::stepFrames(1);
        if (game->getSettledGrid(5, 19) && game->getSettledGrid(5, 19)->getSprite().get() == cell)
            shown.push_back(cell->isVisible());
    }
    // Off for 0.15 s (9 frames), on for 0.15 s, then gone 0.3 s after the clear began (row 19
    // then holds what dropped from row 18, nothing in column 5).
    ASSERT_FALSE(shown.empty());
    // The first lit frame splits the record in two: dark before it, lit after it, with no second
    // dark phase. Each part may be a frame short of 9, depending on which frame the switch falls
    // in.
    const auto firstOn = std::find(shown.begin(), shown.end(), true);
    const auto offFrames = firstOn - shown.begin();
    EXPECT_GE(offFrames, 8);
    EXPECT_LE(offFrames, 9);
    EXPECT_TRUE(std::all_of(firstOn, shown.end(), [](bool v) { return v; }));
    EXPECT_GE(shown.end() - firstOn, 8);
    EXPECT_LE(shown.size(), 18u);
    EXPECT_EQ(game->getSettledGrid(5, 19), nullptr);
}

TEST_F(ConstructionTest, PieceRestsOneIntervalBeforeItLandsAndCanStillShift) {
    BrickConstructionGame* game = launch(0);
    // In this state the bar's cells lie in row 1 of its box, so offset 17 puts them in row 18,
    // columns 3 to 6.
    Brick* bar = placePiece(game, 1, 0, 3, 17);  // the flat bar in row 18
    game->startBrickFall();
    // The step at frame 30 takes the bar to row 19. The next one, at frame 60, finds no room and
    // lands it, which leaves 30 frames in which it can be shifted.
    int reachedBottom = -1, landed = -1;
    for (int f = 1; f <= 70 && landed < 0; ++f) {
        testing_support::stepFrames(1);
        // The bar is compared with the current piece first, so its cells are read only while it is
        // still the falling one.
        if (reachedBottom < 0 && game->getCurrentBrick() == bar && bar->getGridList()[0]->getY() == 19) {
            reachedBottom = f;
            tap(game, ConsoleButton::Right);  // still movable while it rests
        }
        if (game->getSettledGrid(4, 19)) landed = f;
    }
    ASSERT_EQ(reachedBottom, 30);
    EXPECT_EQ(landed, 60);
    // The shift moved the bar from columns 3 to 6 over to 4 to 7. Column 3 must be empty and
    // column 7 filled, which shows that the late move counted in the landing.
    EXPECT_EQ(game->getSettledGrid(3, 19), nullptr);
    EXPECT_NE(game->getSettledGrid(7, 19), nullptr);
}

struct HeldButton {
    ConsoleButton button;
    // Shape and box offsets to start from, chosen with enough room that no wall or floor stops a
    // move inside the window.
    int type, state, dx, dy;
    bool vertical;
    // One frame more than the last expected move, so an extra move right behind it would be
    // noticed.
    int window;               // frames watched while held
    std::vector<int> frames;  // of the moves: 0, then 0.16 s, then every repeat interval
};

// The first delay of 0.16 s is 9.6 frames, so it ends in frame 10 and the repeats count from
// there. At 0.04 s, or 2.4 frames, they are due at 12.4, 14.8, 17.2 and 19.6, which gives frames
// 13, 15, 18 and 20.
TEST_F(ConstructionTest, HeldButtonMovesAtOnceAfterTheFirstDelayThenAtItsInterval) {
    const std::vector<HeldButton> table{
        // 0.08 s: 0, 0.16, 0.24, 0.32, 0.40, 0.48 s (from the repeat's start at 0.16 s).
        {ConsoleButton::Left, 5, 0, 7, 5, false, 31, {0, 10, 15, 20, 25, 30}},
        {ConsoleButton::Right, 5, 0, 0, 5, false, 31, {0, 10, 15, 20, 25, 30}},
        // 0.04 s: 0, 0.16, then 0.04 s steps after 0.16 s.
        {ConsoleButton::Down, 5, 0, 4, 0, true, 21, {0, 10, 13, 15, 18, 20}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(static_cast<int>(row.button));
        BrickConstructionGame* game = launch(0);
        Brick* piece = placePiece(game, row.type, row.state, row.dx, row.dy);
        // Read before the press, because the press moves the piece within the same call. Gravity
        // can't disturb the Down row, as placePiece() stopped the fall step.
        const int before = row.vertical ? piece->getDeltaY() : piece->getDeltaX();
        press(game, row.button);
        EXPECT_EQ(framesOfMoves(game, row.window, row.vertical, before), row.frames);
        release(game, row.button);
        const int held = row.vertical ? piece->getDeltaY() : piece->getDeltaX();
        // Twenty frames outlast both the first delay and each repeat interval, so a repeat left
        // running after the release would show as a change.
        testing_support::stepFrames(20);
        EXPECT_EQ(row.vertical ? piece->getDeltaY() : piece->getDeltaX(), held);  // stops at once
    }
}

TEST_F(ConstructionTest, DuringARowClearOnlyUpWorks) {
    BrickConstructionGame* game = launch(0);
    fillRow(game, 19, {0});
    Brick* bar = placeBarInColumn0(game, 16);
    press(game, ConsoleButton::Down);  // held into the landing
    // The first delay must be running before the landing, otherwise finding it gone afterwards
    // would prove nothing.
    ASSERT_NE(game->getActionByTag(brick::kMoveFirstRepeatTag), nullptr);
    ASSERT_TRUE(game->checkCollide());
    EXPECT_EQ(game->getActionByTag(brick::kMoveFirstRepeatTag), nullptr);
    release(game, ConsoleButton::Down);
    EXPECT_FALSE(game->getIsMoveAble());

    // During the clear the landed bar is still the current piece. A press that got through would
    // start a repeat, or turn the bar out of state 1.
    for (ConsoleButton b : {ConsoleButton::Left, ConsoleButton::Right, ConsoleButton::Down, ConsoleButton::Action}) {
        press(game, b);
        EXPECT_EQ(game->getActionByTag(brick::kMoveFirstRepeatTag), nullptr);
        EXPECT_EQ(game->getCurrentBrick(), bar);
        EXPECT_EQ(bar->getState(), 1);
        release(game, b);
    }
    // Up changes the level here and does not touch the piece, so it needs no movable piece.
    tap(game, ConsoleButton::Up);
    EXPECT_EQ(game->getLevel(), 1);
    EXPECT_EQ(game->getLevelLabel()->getString(), "1");

    testing_support::stepFrames(kClearFrames);
    EXPECT_TRUE(game->getIsMoveAble());
    EXPECT_NE(game->getCurrentBrick(), bar);
    // The next piece has been brought in and taken its three steps to the right from column 0.
    EXPECT_EQ(game->getCurrentBrick()->getDeltaX(), 3);
}

// The bar always leaves a cell in row 0. Completed rows pull that cell down and play goes on;
// without them the same landing ends the game.
TEST_F(ConstructionTest, TopRowCellIsClearedAwayWhenTheSameLandingCompletesRows) {
    struct Case {
        const char* name;
        bool completesRows;
    };
    for (const Case c : {Case{"rows completed", true}, Case{"no row completed", false}}) {
        SCOPED_TRACE(c.name);
        BrickConstructionGame* game = launch(0);
        // Written after the launch and loaded by hand, so that this running game holds the high
        // score 77 when it ends.
        game_test::writeRecord(brick::kConstructionGame, 0, 77, 0);
        game->loadSaveData();
        for (int y = 4; y < 20; ++y) game->addSettledGrid(0, y);
        if (c.completesRows)
            for (int y = 1; y <= 3; ++y) fillRow(game, y, {0});
        placeBarInColumn0(game, 0);
        ASSERT_TRUE(game->checkCollide());
        if (c.completesRows) {
            testing_support::stepFrames(kClearFrames);
            ASSERT_EQ(current(), game);
            EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
            EXPECT_EQ(game->getScore(), 42);
            std::set<std::pair<int, int>> want;
            // Rows 1 to 3 vanish, so the cell from row 0 drops to row 3 and joins the column that
            // already filled rows 4 to 19.
            for (int y = 3; y < 20; ++y) want.insert({0, y});
            EXPECT_EQ(settledCells(game), want);
        } else {
            // The game over replaced the scene within checkCollide(), without a frame in between.
            // The old score is dropped while the high score passes to the new game through the
            // record.
            BrickConstructionGame* fresh = current();
            ASSERT_NE(fresh, game);
            EXPECT_EQ(fresh->getScore(), 0);
            EXPECT_EQ(fresh->getHScore(), 77);
        }
    }
}

TEST_F(ConstructionTest, PieceDrawnOverABlockedSpawnLandsAtItsFirstFallStep) {
    BrickConstructionGame* game = launch(0);
    // Ends the fall of the launch's own piece, so that the steps seen below belong to the piece
    // generated here.
    game->stopActionByTag(brick::kFallStepTag);
    for (int x = 3; x <= 5; ++x) game->addSettledGrid(x, 1);
    game->setNextType(1);  // a flat bar in row 1: its first step right is blocked at (3, 1)
    game->setNextState(0);
    game->generateBrick();
    ASSERT_EQ(game->getCurrentBrick()->getDeltaX(), 0);
    testing_support::stepFrames(30);
    // The bar covers columns 0 to 3 and shares (3, 1) with the stack, so four cells and three
    // cells make six. Row 2 below is free, so looking only at the row underneath would let the bar
    // fall through.
    std::set<std::pair<int, int>> want{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(settledCells(game), want);  // landed where it stood, not below the stack
}

TEST_F(ConstructionTest, LevelButtonCyclesAndTheNewIntervalAppliesFromTheNextStep) {
    BrickConstructionGame* game = launch(0);
    for (int i = 0; i < 9; ++i) tap(game, ConsoleButton::Up);
    EXPECT_EQ(game->getLevel(), 9);
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 9);

    // The pending step keeps its 0.5 s; after it the steps come every 0.05 s (3 frames).
    std::vector<int> fall = framesOfMoves(game, 40, true);
    ASSERT_GE(fall.size(), 3u);
    EXPECT_EQ(fall[fall.size() - 1] - fall[fall.size() - 2], 3);
    EXPECT_EQ(fall[fall.size() - 2] - fall[fall.size() - 3], 3);

    // The level wraps from 9 to 0. The quick step already pending still comes within 3 frames and
    // the next one 30 later, for example at frames 2 and 32, so 40 frames hold exactly two.
    tap(game, ConsoleButton::Up);
    EXPECT_EQ(game->getLevel(), 0);
    EXPECT_EQ(game->getLevelLabel()->getString(), "0");
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 0);
    fall = framesOfMoves(game, 40, true);
    ASSERT_EQ(fall.size(), 2u);
    EXPECT_LE(fall[0], 3);
    EXPECT_EQ(fall[1] - fall[0], 30);
}

// The stored level 2 gives way to 5 while score 12 and high score 300 survive. The record must
// therefore be read before it is written, or the new game's zeros would replace them.
TEST_F(ConstructionTest, LaunchWritesTheChosenLevelBeforeTheFirstPieceFalls) {
    game_test::writeRecord(brick::kConstructionGame, 12, 300, 2);
    BrickConstructionGame* game = launch(5);
    auto record = game_test::readRecord(brick::kConstructionGame);
    EXPECT_EQ(record.level, 5);
    EXPECT_EQ(record.score, 12);
    EXPECT_EQ(record.hScore, 300);
    EXPECT_EQ(game->getLevelLabel()->getString(), "5");
    EXPECT_EQ(game->getScoreLabel()->getString(), "12");
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "300");
    EXPECT_EQ(game->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(game->getCurrentBrick()->getDeltaY(), 0);
    EXPECT_FALSE(game->getSpeedCaption()->isVisible());
    EXPECT_EQ(game->getSpeedCaption()->getString(), "Next");
    EXPECT_EQ(game->getSpeedLabel()->getString(), "0%");
}

TEST_F(ConstructionTest, LevelPastNineFromACorruptRecordPlaysAsLevelNine) {
    game_test::writeRecord(brick::kConstructionGame, 0, 0, 42);
    // launch() would overwrite the stored 42 with its own level, so the scene comes from the
    // factory that takes none.
    testing_support::runScene(BrickConstructionGame::createScene());
    BrickConstructionGame* game = current();
    ASSERT_EQ(game->getLevel(), 9);
    EXPECT_EQ(game->getLevelLabel()->getString(), "9");
    // At level 9 a step takes 0.05 s, which is 3 frames.
    EXPECT_EQ(framesOfMoves(game, 7, true), (std::vector<int>{3, 6}));
}

TEST_F(ConstructionTest, QuickDoublePressKeepsTheScoreWhileASinglePressSavesZero) {
    BrickConstructionGame* game = launch(0);
    game->setScore(36);
    game->onDoubleKey();
    EXPECT_EQ(testing_support::takeEventValues("host"), std::vector<std::string>{"showConfirmDialog"});

    // The store outlives the reset, so the next launch finds what the double press saved.
    vx::Director::getInstance()->reset();  // the next run of the application
    game = launch(0);
    EXPECT_EQ(game->getScoreLabel()->getString(), "36");

    // A first press of the back key through the engine: home, with score 0 saved.
    vx::Director::getInstance()->keyReleased(vx::KeyCode::Back);
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(game_test::readRecord(brick::kConstructionGame).score, 0);
    game = launch(0);
    EXPECT_EQ(game->getScoreLabel()->getString(), "0");
}

// The clear runs to its end during the pause, but the new piece must not fall. After the resume it
// gets a full interval of 30 frames first; a second fall step running alongside would add moves to
// the list.
TEST_F(ConstructionTest, PauseDuringARowClearHoldsTheNextPieceUntilResumed) {
    BrickConstructionGame* game = launch(0);
    fillRow(game, 19, {0});
    placeBarInColumn0(game, 16);
    ASSERT_TRUE(game->checkCollide());
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), brick::GAME_PAUSED);
    testing_support::stepFrames(kClearFrames);
    EXPECT_TRUE(framesOfMoves(game, 60, true).empty());

    tap(game, ConsoleButton::SP);
    std::vector<int> fall = framesOfMoves(game, 65, true);
    EXPECT_EQ(fall, (std::vector<int>{30, 60}));  // one fall step at a time
}

TEST_F(ConstructionTest, NewPieceComesFromTheNextOneAndTheOneAfterFromRand) {
    BrickConstructionGame* game = launch(0);
    game->stopActionByTag(brick::kFallStepTag);
    const int nextType = game->getNextType(), nextState = game->getNextState();
    // The first seeding shows which numbers will come, the second lets the game draw the same
    // ones. This ties the test to the order of the draws: the type first, then the state.
    vx::seedRand31(11);
    const double u1 = vx::rand31() / 2147483648.0, u2 = vx::rand31() / 2147483648.0;
    vx::seedRand31(11);
    game->generateBrick();
    EXPECT_EQ(game->getCurrentBrick()->getType(), nextType);
    EXPECT_EQ(game->getCurrentBrick()->getState(), nextState);
    EXPECT_EQ(game->getCurrentBrick()->getDeltaX(), 3);
    // u1 is at least 0 and below 1, so the types run from 1 to 7 and the states from 0 to 3. With
    // 0.5 for both, the result is type 4 in state 2.
    EXPECT_EQ(game->getNextType(), 1 + static_cast<int>(7 * u1));
    EXPECT_EQ(game->getNextState(), static_cast<int>(4 * u2));
}

TEST_F(ConstructionTest, PreviewCentresShapesThatTouchTheBoxsLeftEdge) {
    struct Case {
        int type, state;
        std::vector<std::pair<int, int>> cells;
    };
    const std::vector<Case> table{
        {1, 1, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},  // x starts at 1: drawn as it is
        {1, 0, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},  // shifted by (1, 0)
        {2, 0, {{1, 1}, {2, 1}, {2, 2}, {3, 2}}},  // shifted by (1, 1)
    };
    BrickConstructionGame* game = launch(0);
    ASSERT_NE(game->getPreviewMapData(), nullptr);
    for (const auto& c : table) {
        SCOPED_TRACE(c.type * 10 + c.state);
        game->setNextType(c.type);
        game->setNextState(c.state);
        // Called once per shape in the same scene, so it must also take away the cells of the
        // shape before; leftovers would enlarge the drawn set.
        game->addFutureBrick();
        std::set<std::pair<float, float>> drawn, want;
        for (const auto& child : game->getChildren())
            if (child->getTag() == brick::kPreviewCellTag) drawn.insert({child->getPositionX(), child->getPositionY()});
        for (auto [x, y] : c.cells) {
            // The wanted cells go through the preview's own mapping from grid to position, so the
            // positions can be compared exactly.
            vx::Vec2 p = game->getPreviewMapData()->getPositionFromGrid(x, y);
            want.insert({p.x, p.y});
        }
        EXPECT_EQ(drawn, want);
    }
}

TEST_F(ConstructionTest, GameOverWithoutInputStartsAFreshSceneWithTheHiScore) {
    // Without input no row can fill: pieces start at most three columns in and are at most four
    // wide, so they stay within columns 0 to 6. The stack just grows until the game ends, with the
    // high score of 120 unbeaten.
    game_test::writeRecord(brick::kConstructionGame, 0, 120, 9);
    BrickConstructionGame* first = launch(9);
    // Drops the launch's own events, so that the last sound found below is the start of the fresh
    // scene.
    testing_support::takeEvents();
    int frames = 0;
    // The frame limit only keeps the loop from running forever if no game over comes.
    while (game_test::runningGame<BrickConstructionGame>() == first && frames < 5000) {
        testing_support::stepFrames(1);
        ++frames;
    }
    BrickConstructionGame* fresh = current();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, first);
    EXPECT_EQ(fresh->getState(), brick::GAME_PLAYING);
    EXPECT_EQ(fresh->getScoreLabel()->getString(), "0");
    EXPECT_EQ(fresh->getHiScoreLabel()->getString(), "120");
    EXPECT_EQ(fresh->getLevelLabel()->getString(), "9");
    auto record = game_test::readRecord(brick::kConstructionGame);
    EXPECT_EQ(record.score, 0);
    EXPECT_EQ(record.hScore, 120);

    auto calls = game_test::soundsAndCalls(testing_support::takeEvents());
    // The order matters: the ad call comes first and the losing sound directly after it.
    auto ad = std::find(calls.begin(), calls.end(), "host:showFbCompleteAd");
    ASSERT_NE(ad, calls.end());
    ASSERT_NE(ad + 1, calls.end());
    EXPECT_EQ(*(ad + 1), "effect:loose_sound.mp3");
    EXPECT_EQ(calls.back(), "effect:start_game.mp3");  // the fresh scene starts at once
}

}  // namespace
