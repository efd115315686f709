// The tank battle's rules through its scene: the start, hits on both sides, head-on bullets,
// kills and level-ups, the advertisement pace, firing, the pad, pause and resume, game over,
// reset and the back key; and a long random battle that keeps the board consistent.
#include "games/tank/brick_tank_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/store/key_value_store.h"
#include "tests/games/shell/game_test_helpers.h"

namespace brick {
namespace {

using game_test::gameOf;
using game_test::press;
using game_test::release;
using game_test::runningGame;
using game_test::tap;
using testing_support::stepFrames;
using testing_support::takeEvents;
using Cell = std::pair<int, int>;

// The first point in a tank's list is its front cell: the player starts with (1, 17) there, facing
// up. The casts turn the float coordinates into whole cells that can be compared exactly.
Cell frontOf(const Tank* tank) {
    const vx::Vec2 p = tank->getPointList().at(0);
    return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

// Keeps the order of the point list, so comparing two results checks which cell is the front as
// well as which cells are covered.
std::vector<Cell> cellsOf(const Tank* tank) {
    std::vector<Cell> out;
    for (vx::Vec2 p : tank->getPointList()) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return out;
}

// The waiting action of a computer tank runs on its first square, not on the tank, so it is looked
// up there by tag. Null means that nothing is scheduled; a changed pointer tells a test that the
// tank has acted and armed its next action.
const vx::Action* pendingAction(const Tank* tank) {
    return tank->getGridList().at(0)->getActionByTag(kAIActionTag);
}

// Counts direct children only, which is enough because life pictures and intro cells hang on the
// game layer itself.
int childrenWithTag(const vx::Node* node, int tag) {
    const auto& kids = node->getChildren();
    return static_cast<int>(std::count_if(kids.begin(), kids.end(), [tag](auto& c) { return c->getTag() == tag; }));
}

// A bullet of one side at (x, y), adopted by the game and not started.
Bullet* addBullet(BrickTankGame* game, BULLET_TYPE type, int x, int y, int vx, int vy) {
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards. It is
    // good only while the game still owns the bullet, so tests must not touch it once the bullet
    // has been removed.
    auto bullet = std::make_unique<Bullet>(x, y, vx, vy, game->getBoardMapData());
    bullet->setType(type);
    Bullet* raw = bullet.get();
    game->onTankShoot(std::move(bullet), type == PLAYER_BULLET);
    return raw;
}

// A player's bullet arriving on a computer tank's front cell.
void kill(BrickTankGame* game, AITank* tank) {
    // The cell is read first and used both for the bullet and for the reported arrival, so the two
    // agree. The hit respawns the tank, after which its front may be elsewhere.
    const Cell at = frontOf(tank);
    Bullet* bullet = addBullet(game, PLAYER_BULLET, at.first, at.second, 0, -1);
    game->onBulletReachGrid(at.first, at.second, PLAYER_BULLET, bullet);
}

// A computer bullet arriving on the player's front cell.
void shootPlayer(BrickTankGame* game) {
    const Cell at = frontOf(game->getPlayerTank());
    Bullet* bullet = addBullet(game, AI_BULLET, at.first, at.second, 0, 1);
    game->onBulletReachGrid(at.first, at.second, AI_BULLET, bullet);
}

// The computer tanks stop acting (they keep standing and can be hit).
void silenceComputer(BrickTankGame* game) {
    // Pausing drops the scheduled action and clearing the delegate cuts the link to the game. A
    // test that wants a tank to act again has to set the delegate back.
    for (AITank* tank : game->getAITanks()) {
        tank->pause();
        tank->setDelegate(nullptr);
    }
}

// Taking the events empties the whole record, host calls included, and then keeps the sounds. Two
// calls in a row therefore report separate stretches of time, and a test that also needs host
// calls must take the events itself.
std::vector<std::string> effects() { return game_test::valuesOf(takeEvents(), "effect"); }

// Runs real game scenes without a display and owns the references that keep replaced scenes
// readable.
class TankGameTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // A fixed seed makes whatever draws from std::rand repeat from run to run.
        std::srand(11);
    }
    void TearDown() override {
        // The held scenes are let go before the base class tears down what they ran in.
        held_.clear();
        HeadlessTest::TearDown();
    }
    BrickTankGame* start(int level) {
        testing_support::runScene(BrickTankGame::createSceneWithLevel(level));
        return current();
    }
    // The running game; the test keeps its scene alive so a replaced game can still be read.
    BrickTankGame* current() {
        // Adds an entry on each call, even for a scene already held; a test that calls this in a
        // long loop has to empty the list itself.
        held_.push_back(vx::Director::getInstance()->getRunningScenePtr());
        return runningGame<BrickTankGame>();
    }
    std::vector<vx::ScenePtr> held_;
};

// ---------------------------------------------------------------------------------------------
// Start

TEST_F(TankGameTest, StartPlacesThePlayerAndTheLevelsComputerTanks) {
    // Pairs of level and expected number of computer tanks.
    const std::vector<std::pair<int, int>> table{{0, 3}, {1, 3}, {2, 4}, {5, 5}, {8, 6}, {9, 6}};
    for (auto [level, count] : table) {
        // Drops what the previous round left, so the single start sound expected below belongs to
        // this start.
        takeEvents();
        BrickTankGame* game = start(level);
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(game->getState(), GAME_PLAYING);
        EXPECT_EQ(game->getLevelLabel()->getString(), std::to_string(level));
        EXPECT_EQ(game_test::readRecord(kTankGame).level, level);
        EXPECT_EQ(effects(), std::vector<std::string>{"start_game.mp3"});

        PlayerTank* player = game->getPlayerTank();
        ASSERT_NE(player, nullptr);
        // Front cell first. The shape is a 3 by 3 box with its two upper corners empty, the nose
        // in row 17 and the body in rows 18 and 19, so rows count downwards.
        EXPECT_EQ(cellsOf(player), (std::vector<Cell>{{1, 17}, {1, 18}, {0, 18}, {0, 19}, {2, 18}, {2, 19}, {1, 19}}));
        EXPECT_FALSE(player->getIsHitAble());
        const auto ais = game->getAITanks();
        ASSERT_EQ(static_cast<int>(ais.size()), count) << "level " << level;
        const auto tanks = game->getTankList();
        ASSERT_EQ(tanks.size(), ais.size() + 1);
        EXPECT_EQ(tanks[0], player);
        for (AITank* ai : ais) {
            EXPECT_TRUE(ai->getIsAvailable());
            EXPECT_EQ(ai->getDelegate(), game);
            EXPECT_NE(pendingAction(ai), nullptr);
            // The tank itself must be left out, because it would overlap its own cells and the
            // check would fail for a correct placement.
            std::vector<Tank*> others;
            for (Tank* t : tanks)
                if (t != ai) others.push_back(t);
            EXPECT_TRUE(ai->isNotOverLap(ai->getPointList(), others, false));
        }

        // Four lives in row 3 of the preview; no title picture and no fourth panel value.
        EXPECT_EQ(childrenWithTag(game, kLivesTag), 4);
        // Counts life pictures, not children: it moves on only for a matching tag, so the expected
        // columns are 0, 1, 2 and 3 whatever other children lie between them.
        int i = 0;
        for (auto& child : game->getChildren()) {
            if (child->getTag() != kLivesTag) continue;
            EXPECT_EQ(child->getLocalZOrder(), 2);
            EXPECT_EQ(child->getPosition(), game->getPreviewMapData()->getPositionFromGrid(i++, kLivesRow));
        }
        EXPECT_EQ(game->getChildByName("layer_Vexmo"), nullptr);
        EXPECT_EQ(game->getSpeedLabel(), nullptr);
        EXPECT_EQ(game->panelValueLabel("speed"), nullptr);
        EXPECT_EQ(game->consoleSceneName(), "tank");
    }
}

// ---------------------------------------------------------------------------------------------
// Hits

TEST_F(TankGameTest, ProtectedHitsNeitherCostALifeNorStopTheBullet) {
    BrickTankGame* game = start(0);
    silenceComputer(game);
    takeEvents();

    // During the 2.0 s after the start the bullet flies through the player and off the board.
    Bullet* through = addBullet(game, AI_BULLET, 1, 14, 0, 1);
    // A bullet needs about seven frames a step, so 60 frames give some eight steps. Six are enough
    // to get from row 14 past the tank's last row, 19, and the whole flight ends within the
    // protected time.
    through->startMove();
    stepFrames(60);
    EXPECT_TRUE(game->getAIBullets().empty());
    EXPECT_EQ(game->getLives(), 4);
    // The game's count and the tank's own count must agree.
    EXPECT_EQ(game->getPlayerTank()->getLife(), 4);
    EXPECT_TRUE(effects().empty());

    // Afterwards the same shot stops on the player's front cell and costs a life.
    stepFrames(65);
    // 60 + 65 = 125 frames are 2.08 s, just past the protection. Other tests wait 125 frames for
    // the same reason.
    Bullet* hit = addBullet(game, AI_BULLET, 1, 14, 0, 1);
    hit->startMove();
    stepFrames(22);  // three steps: (1, 17)
    EXPECT_TRUE(game->getAIBullets().empty());
    EXPECT_EQ(game->getLives(), 3);
    EXPECT_EQ(childrenWithTag(game, kLivesTag), 3);
    EXPECT_EQ(effects(), std::vector<std::string>{"explosion.mp3"});
}

TEST_F(TankGameTest, ComputerBulletsNeverHitComputerTanksNorPlayerBulletsThePlayer) {
    BrickTankGame* game = start(0);
    silenceComputer(game);
    stepFrames(125);
    // The wait before this lets the player's protection run out, so the second half shows that the
    // side of the bullet decides and not the protection.
    AITank* ai = game->getAITanks().at(0);
    const Cell at = frontOf(ai);
    Bullet* own = addBullet(game, AI_BULLET, at.first, at.second, 0, 1);
    game->onBulletReachGrid(at.first, at.second, AI_BULLET, own);
    // A bullet that hits is removed, so one still in the list has passed through.
    EXPECT_EQ(game->getAIBullets().size(), 1u);
    EXPECT_EQ(game->getScore(), 0);

    Bullet* mine = addBullet(game, PLAYER_BULLET, 1, 17, 0, -1);
    game->onBulletReachGrid(1, 17, PLAYER_BULLET, mine);
    EXPECT_EQ(game->getPlayerBullets().size(), 1u);
    EXPECT_EQ(game->getLives(), 4);
}

// One meeting of two bullets. The arriving one is reported to the game at (ax, ay) with direction
// (avx, avy); the other already lies at (bx, by). The flag says whether both must go.
struct HeadOn {
    const char* what;
    BULLET_TYPE arriving;
    int ax, ay, avx, avy;
    BULLET_TYPE other;
    int bx, by, bvx, bvy;
    bool vanish;
};

TEST_F(TankGameTest, HeadOnBulletsOfBothSidesVanishTogether) {
    // Bullets meet when they fly against each other on one line and are at most one cell apart.
    // For a shot going right at (4, 5), an opponent at (5, 5) is about to meet it, and one at (3,
    // 5) has swapped past it in the last step. At (6, 5) the gap is two and both stay.
    const std::vector<HeadOn> table{
        {"same cell in a row", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 4, 5, -1, 0, true},
        {"neighbours in a row", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 5, 5, -1, 0, true},
        {"neighbours just passed", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 3, 5, -1, 0, true},
        {"same cell in a column", AI_BULLET, 3, 8, 0, 1, PLAYER_BULLET, 3, 8, 0, -1, true},
        {"neighbours in a column", AI_BULLET, 3, 8, 0, 1, PLAYER_BULLET, 3, 9, 0, -1, true},
        {"two cells apart", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 6, 5, -1, 0, false},
        {"same direction", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 5, 5, 1, 0, false},
        {"crossing lines", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 4, 5, 0, 1, false},
        {"neighbouring rows", PLAYER_BULLET, 4, 5, 1, 0, AI_BULLET, 5, 6, -1, 0, false},
        {"same side", PLAYER_BULLET, 4, 5, 1, 0, PLAYER_BULLET, 5, 5, -1, 0, false},
        {"same side, computer", AI_BULLET, 3, 8, 0, 1, AI_BULLET, 3, 9, 0, -1, false},
    };
    BrickTankGame* game = start(0);
    game->clearGame();  // no computer tank in the way
    for (const auto& row : table) {
        Bullet* other = addBullet(game, row.other, row.bx, row.by, row.bvx, row.bvy);
        Bullet* arriving = addBullet(game, row.arriving, row.ax, row.ay, row.avx, row.avy);
        game->onBulletReachGrid(row.ax, row.ay, row.arriving, arriving);
        const size_t left = game->getPlayerBullets().size() + game->getAIBullets().size();
        EXPECT_EQ(left, row.vanish ? 0u : 2u) << row.what;
        if (!row.vanish) {
            // Removes the survivors so the next row starts with empty lists. Bullets that vanished
            // are gone already, so their pointers are not used again.
            game->onBulletReachEdge(other);
            game->onBulletReachEdge(arriving);
        }
    }

    // Only the first bullet met goes with the arriving one.
    addBullet(game, AI_BULLET, 5, 5, -1, 0);
    // Both computer bullets qualify: the one at (5, 5) is a neighbour and this one shares the
    // cell. The earlier added one goes, so list order decides and not distance.
    Bullet* second = addBullet(game, AI_BULLET, 4, 5, -1, 0);
    Bullet* arriving = addBullet(game, PLAYER_BULLET, 4, 5, 1, 0);
    game->onBulletReachGrid(4, 5, PLAYER_BULLET, arriving);
    EXPECT_TRUE(game->getPlayerBullets().empty());
    EXPECT_EQ(game->getAIBullets(), std::vector<Bullet*>{second});
}

TEST_F(TankGameTest, FourAcceptedHitsEndTheGameAtTheSameLevel) {
    BrickTankGame* game = start(2);
    silenceComputer(game);
    game->setScore(7);
    auto log = game_test::captureLog();
    for (int hit = 1; hit <= 3; ++hit) {
        // An accepted hit starts the protection anew, so the wait is needed before every shot that
        // should count.
        stepFrames(125);
        shootPlayer(game);
        EXPECT_EQ(game->getLives(), 4 - hit);
        EXPECT_EQ(childrenWithTag(game, kLivesTag), 4 - hit);
        EXPECT_EQ(runningGame<BrickTankGame>(), game);
    }
    shootPlayer(game);  // protected: does not count
    EXPECT_EQ(game->getLives(), 1);
    stepFrames(125);
    takeEvents();
    shootPlayer(game);

    // The fourth hit replaced the running scene. The old game can still be read below because
    // start() held its scene.
    BrickTankGame* fresh = current();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, game);
    // The order matters: the explosion and the advertisement call belong to the old game, and the
    // start sound comes from the new one.
    EXPECT_EQ(game_test::soundsAndCalls(takeEvents()),
              (std::vector<std::string>{"effect:explosion.mp3", "host:showFbCompleteAd", "effect:start_game.mp3"}));
    EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "game over..."), log->lines.end());
    EXPECT_EQ(fresh->getLevel(), 2);
    EXPECT_EQ(fresh->getScore(), 0);
    EXPECT_EQ(fresh->getLives(), 4);
    EXPECT_EQ(fresh->getState(), GAME_PLAYING);
    EXPECT_EQ(fresh->getAITanks().size(), 4u);
    EXPECT_EQ(childrenWithTag(fresh, kLivesTag), 4);
    // The old board was cleared.
    EXPECT_TRUE(game->getAITanks().empty());
    EXPECT_TRUE(game->getAIBullets().empty());
    // The 7 points of the lost game are not carried into the record.
    EXPECT_EQ(game_test::readRecord(kTankGame).score, 0);
}

// ---------------------------------------------------------------------------------------------
// Kills and levels

TEST_F(TankGameTest, AKillRespawnsTheTankAndRaisesScoreAndHighScore) {
    BrickTankGame* game = start(0);
    silenceComputer(game);
    AITank* ai = game->getAITanks().at(0);
    ai->setDelegate(game);  // it asks for actions again once it is back
    takeEvents();
    kill(game, ai);

    // A killed tank is not replaced: the same object returns to the board, so pointers to it stay
    // good after a kill that does not end the level.
    EXPECT_EQ(game->getAITanks().at(0), ai);
    EXPECT_TRUE(ai->getIsAvailable());
    for (auto& square : ai->getGridList()) EXPECT_TRUE(square->isVisible());
    EXPECT_NE(pendingAction(ai), nullptr);
    EXPECT_TRUE(game->getPlayerBullets().empty());
    EXPECT_EQ(effects(), std::vector<std::string>{"small_explosion.mp3"});
    EXPECT_EQ(game->getScore(), 1);
    EXPECT_EQ(game->getLevelScore(), 1);
    EXPECT_EQ(game->getScoreLabel()->getString(), "1");
    EXPECT_EQ(vx::deviceStore().getInt("high_score", 0), 1);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "1");

    // A better shared best (another game's) stays in the store, but is not this game's.
    vx::deviceStore().setInt("high_score", 100);
    // The second kill beats this game's own best of 1 but not the stored 100, so the label moves
    // to 2 while the store must not be lowered.
    kill(game, game->getAITanks().at(1));
    EXPECT_EQ(game->getScore(), 2);
    EXPECT_EQ(game->getHScore(), 2);
    EXPECT_EQ(game->getHiScoreLabel()->getString(), "2");
    EXPECT_EQ(vx::deviceStore().getInt("high_score", 0), 100);
}

TEST_F(TankGameTest, TwentiethKillLevelsUpClearsTheBoardAndRestartsWithoutTheStartSound) {
    BrickTankGame* game = start(3);
    silenceComputer(game);
    game->setScore(50);
    // With 19 kills already counted, the next one is the twentieth. The total score is counted
    // apart and goes from 50 to 51.
    game->setLevelScore(19);
    // Gives player, computer, player in columns 2, 3 and 4, so both bullet lists have something to
    // clear.
    for (int i = 0; i < 3; ++i) addBullet(game, i % 2 ? AI_BULLET : PLAYER_BULLET, 2 + i, 3, 0, 1)->startMove();
    // Weak references do not keep the squares alive, so expiry proves that clearing the board
    // really freed them.
    std::vector<std::weak_ptr<vx::Sprite>> oldSquares;
    for (AITank* ai : game->getAITanks())
        for (auto& square : ai->getGridList()) oldSquares.push_back(square);
    takeEvents();

    kill(game, game->getAITanks().at(1));
    EXPECT_EQ(effects(), (std::vector<std::string>{"small_explosion.mp3", "start_game.mp3"}));
    EXPECT_EQ(game->getLevel(), 4);
    EXPECT_EQ(game->getLevelLabel()->getString(), "4");
    EXPECT_EQ(vx::deviceStore().getInt("current_level", -1), 4);
    const auto record = game_test::readRecord(kTankGame);
    EXPECT_EQ(record.level, 4);
    EXPECT_EQ(record.score, 51);
    EXPECT_EQ(game->getLevelScore(), 0);
    EXPECT_TRUE(game->getAITanks().empty());
    EXPECT_TRUE(game->getPlayerBullets().empty());
    EXPECT_TRUE(game->getAIBullets().empty());
    for (auto& square : oldSquares) EXPECT_TRUE(square.expired());
    EXPECT_EQ(game->getState(), GAME_PLAYING);

    // The quick intro plays, then the game starts again, silently, with the score kept.
    // A shot during the intro does not reach the next level either.
    stepFrames(5);
    // Five frames in, the intro cells are still on the board; the 60 further frames below outlast
    // the intro.
    EXPECT_GT(childrenWithTag(game, INTRO_CELL_TAG), 0);
    press(game, ConsoleButton::Action);
    ASSERT_EQ(game->getPlayerBullets().size(), 1u);
    // Disturbs the player's place and direction on purpose, so that finding it at (1, 17) facing
    // up later proves the restart put it back.
    game->getPlayerTank()->moveWithDirection(RIGHT, game->getTankList(), false);
    takeEvents();
    stepFrames(60);
    EXPECT_EQ(childrenWithTag(game, INTRO_CELL_TAG), 0);
    EXPECT_TRUE(game->getPlayerBullets().empty());
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(game->getAITanks().size(), 4u);
    EXPECT_EQ(game->getScore(), 51);
    EXPECT_EQ(game->getScoreLabel()->getString(), "51");
    EXPECT_EQ(frontOf(game->getPlayerTank()), Cell(1, 17));
    EXPECT_EQ(game->getPlayerTank()->getDir(), UP);
    EXPECT_EQ(game->getTankList().size(), 5u);
}

TEST_F(TankGameTest, LevelNineCompletedGivesLevelZeroWithThreeTanks) {
    BrickTankGame* game = start(9);
    silenceComputer(game);
    game->setLevelScore(19);
    kill(game, game->getAITanks().at(0));
    EXPECT_EQ(game->getLevel(), 0);
    stepFrames(60);
    // Asked again after the intro, since the restart must keep the wrapped level and build its
    // tanks from it.
    EXPECT_EQ(game->getLevel(), 0);
    EXPECT_EQ(game->getAITanks().size(), 3u);
}

TEST_F(TankGameTest, EveryThirdCompletedLevelRequestsTheAdvertisementAtTheFollowingStart) {
    BrickTankGame* game = start(0);
    for (int completed = 1; completed <= 4; ++completed) {
        // Repeated each round because the restart creates new computer tanks that act again.
        silenceComputer(game);
        game->setLevelScore(19);
        takeEvents();
        kill(game, game->getAITanks().at(0));
        EXPECT_TRUE(game_test::valuesOf(takeEvents(), "host").empty()) << completed;  // not at the kill
        // The third completion only sets a flag; the restart makes the call and clears it. The
        // pass counter reads 1, 2, 0, 1 over the four rounds.
        EXPECT_EQ(game->getStartUp(), completed == 3) << completed;
        stepFrames(60);
        const auto calls = game_test::valuesOf(takeEvents(), "host");
        EXPECT_EQ(calls.size(), completed == 3 ? 1u : 0u) << completed;
        EXPECT_FALSE(game->getStartUp());
        EXPECT_EQ(game->getLevelPass(), completed % 3);
    }
}

// ---------------------------------------------------------------------------------------------
// Firing and the pad

TEST_F(TankGameTest, TwoPressesWithinAnEighthOfASecondFireOnce) {
    BrickTankGame* game = start(0);
    game->clearGame();
    auto log = game_test::captureLog();
    takeEvents();
    press(game, ConsoleButton::Action);
    stepFrames(7);  // 0.117 s
    // Seven frames are under 0.125 s, so this press is refused: no sound, just the log line.
    press(game, ConsoleButton::Action);
    EXPECT_EQ(game->getPlayerBullets().size(), 1u);
    EXPECT_EQ(effects(), std::vector<std::string>{"shoot.mp3"});
    EXPECT_EQ(log->lines, std::vector<std::string>{"return, not shoot able..."});
    stepFrames(1);  // 0.133 s
    // Comes eight frames after the accepted shot but one after the refused press, so a refusal
    // does not start the wait again.
    press(game, ConsoleButton::Action);
    EXPECT_EQ(game->getPlayerBullets().size(), 2u);
    const Bullet* bullet = game->getPlayerBullets()[0];
    EXPECT_EQ(bullet->getType(), PLAYER_BULLET);
    EXPECT_EQ(std::make_pair(bullet->getVX(), bullet->getVY()), std::make_pair(0, -1));

    // Paused: the click of the shot, no bullet.
    stepFrames(8);
    // The eight frames before the pause let the gun become ready, so the missing bullet below is
    // due to the pause and not to the wait.
    tap(game, ConsoleButton::SP);
    takeEvents();
    press(game, ConsoleButton::Action);
    EXPECT_EQ(effects(), std::vector<std::string>{"shoot.mp3"});
    EXPECT_EQ(game->getPlayerBullets().size(), 2u);
    // A press while paused does not use up the readiness.
    EXPECT_TRUE(game->getIsShootAble());
}

TEST_F(TankGameTest, AHeldPadTurnsAtOnceThenAdvancesAfterPointSixteenAndEveryPointZeroEight) {
    BrickTankGame* game = start(0);
    game->clearGame();
    takeEvents();
    press(game, ConsoleButton::Right);
    EXPECT_EQ(effects(), std::vector<std::string>{"move.mp3"});
    EXPECT_TRUE(game->getIsMoving());
    EXPECT_EQ(game->getPlayerTank()->getDir(), RIGHT);  // the first press only turns
    std::vector<int> movedAt;
    Cell last = frontOf(game->getPlayerTank());
    // Turning keeps the 3 by 3 box in place: the front goes from the middle of the top side, (1,
    // 17), to the middle of the right side, (2, 18).
    EXPECT_EQ(last, Cell(2, 18));
    for (int frame = 1; frame <= 21; ++frame) {
        stepFrames(1);
        const Cell now = frontOf(game->getPlayerTank());
        if (now != last) movedAt.push_back(frame);
        last = now;
    }
    // At 60 frames a second, 0.16 s is 9.6 frames, so the first step shows on frame 10. Steps at
    // 0.24 s and 0.32 s are 14.4 and 19.2 frames, seen on 15 and 20. Three steps take column 2 to
    // 5.
    EXPECT_EQ(movedAt, (std::vector<int>{10, 15, 20}));
    EXPECT_EQ(last, Cell(5, 18));
    release(game, ConsoleButton::Right);
    EXPECT_FALSE(game->getIsMoving());
    stepFrames(30);
    EXPECT_EQ(frontOf(game->getPlayerTank()), Cell(5, 18));

    // Paused: the pad clicks but nothing moves, not even a button held from before.
    press(game, ConsoleButton::Up);
    stepFrames(12);
    // Twelve frames are enough for the first repeated step, so the button is really repeating when
    // the pause comes.
    const Cell held = frontOf(game->getPlayerTank());
    tap(game, ConsoleButton::SP);
    takeEvents();
    stepFrames(30);
    press(game, ConsoleButton::Left);
    stepFrames(30);
    EXPECT_EQ(frontOf(game->getPlayerTank()), held);
    EXPECT_EQ(game->getPlayerTank()->getDir(), UP);
    EXPECT_EQ(effects(), std::vector<std::string>{"move.mp3"});
}

// ---------------------------------------------------------------------------------------------
// Pause and resume

TEST_F(TankGameTest, PauseHidesAndStopsBulletsAndResumeShowsThemWhereTheyStopped) {
    BrickTankGame* game = start(0);
    game->clearGame();
    press(game, ConsoleButton::Action);  // from (1, 17) upwards
    addBullet(game, AI_BULLET, 8, 2, 0, 1)->startMove();
    stepFrames(16);  // two steps each
    std::vector<Bullet*> bullets{game->getPlayerBullets().at(0), game->getAIBullets().at(0)};
    // Up lowers the row and down raises it: 17 - 2 = 15 and 2 + 2 = 4.
    EXPECT_EQ(bullets[0]->getY(), 15);
    EXPECT_EQ(bullets[1]->getY(), 4);
    std::vector<vx::Vec2> shownAt;
    for (Bullet* b : bullets) shownAt.push_back(b->getSprite()->getPosition());

    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), GAME_PAUSED);
    EXPECT_TRUE(game->getPauseIcon()->isVisible());
    // Two seconds would be many steps if the bullets still ran, so unchanged rows cannot be a
    // matter of timing.
    stepFrames(120);
    for (size_t i = 0; i < bullets.size(); ++i) {
        EXPECT_FALSE(bullets[i]->getSprite()->isVisible());
        EXPECT_EQ(bullets[i]->getSprite()->getPosition(), shownAt[i]);
    }
    EXPECT_EQ(bullets[0]->getY(), 15);
    EXPECT_EQ(bullets[1]->getY(), 4);

    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), GAME_PLAYING);
    EXPECT_FALSE(game->getPauseIcon()->isVisible());
    for (size_t i = 0; i < bullets.size(); ++i) {
        EXPECT_TRUE(bullets[i]->getSprite()->isVisible());
        EXPECT_EQ(bullets[i]->getSprite()->getPosition(), shownAt[i]);
    }
    // One step's worth of frames: both bullets go on from the kept row, without making up for the
    // paused time.
    stepFrames(8);
    EXPECT_EQ(bullets[0]->getY(), 14);
    EXPECT_EQ(bullets[1]->getY(), 5);
    EXPECT_EQ(bullets[1]->getSprite()->getPosition(), game->getBoardMapData()->getPositionFromGrid(8, 5));
}

TEST_F(TankGameTest, PausedComputerTanksStandStillAndActAgainAfterTheirLevelsDelay) {
    BrickTankGame* game = start(0);
    stepFrames(30);
    tap(game, ConsoleButton::SP);
    std::vector<std::vector<Cell>> cells;
    for (AITank* ai : game->getAITanks()) {
        // Pausing removes the scheduled action itself, so no tank can act from an old timer.
        EXPECT_EQ(pendingAction(ai), nullptr);
        cells.push_back(cellsOf(ai));
    }
    stepFrames(300);
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cellsOf(game->getAITanks()[i]), cells[i]);
    EXPECT_TRUE(game->getAIBullets().empty());

    tap(game, ConsoleButton::SP);
    const auto ais = game->getAITanks();
    // Remembers the action armed by the resume; the first frame on which a tank's action differs
    // is the frame it acted.
    std::vector<const vx::Action*> armed;
    for (AITank* ai : ais) {
        armed.push_back(pendingAction(ai));
        EXPECT_NE(armed.back(), nullptr);
    }
    // Each first action comes after the level's delay, 1.4 s +- 15 %.
    std::vector<int> actedAt(ais.size(), -1);
    for (int frame = 1; frame <= 100; ++frame) {
        stepFrames(1);
        for (size_t i = 0; i < ais.size(); ++i)
            if (actedAt[i] < 0 && pendingAction(ais[i]) != armed[i]) actedAt[i] = frame;
    }
    // 1.4 s less 15 % is 71.4 frames and plus 15 % is 96.6, hence the limits 71 and 97. A tank
    // that never acted keeps -1 and fails the lower one.
    for (int frame : actedAt) {
        EXPECT_GE(frame, 71);  // 1.19 s
        EXPECT_LE(frame, 97);  // 1.61 s, on the next frame
    }
}

TEST_F(TankGameTest, APauseDuringTheLevelUpIntroHoldsOverTheRestart) {
    BrickTankGame* game = start(0);
    silenceComputer(game);
    game->setLevelScore(19);
    kill(game, game->getAITanks().at(0));
    stepFrames(5);
    tap(game, ConsoleButton::SP);
    stepFrames(60);
    // The intro runs on under the pause and the level is built, but its tanks get no action until
    // the resume.
    EXPECT_EQ(game->getAITanks().size(), 3u);
    EXPECT_EQ(game->getState(), GAME_PAUSED);
    EXPECT_TRUE(game->getPauseIcon()->isVisible());
    for (AITank* ai : game->getAITanks()) EXPECT_EQ(pendingAction(ai), nullptr);
    tap(game, ConsoleButton::SP);
    EXPECT_EQ(game->getState(), GAME_PLAYING);
    for (AITank* ai : game->getAITanks()) EXPECT_NE(pendingAction(ai), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reset and the back key

TEST_F(TankGameTest, ResetStartsAFreshGameAtTheSameLevelWithScoreZero) {
    BrickTankGame* game = start(6);
    game->setScore(5);
    tap(game, ConsoleButton::Reset);
    BrickTankGame* fresh = current();
    ASSERT_NE(fresh, game);
    EXPECT_EQ(fresh->getLevel(), 6);
    EXPECT_EQ(fresh->getScore(), 0);
    EXPECT_EQ(fresh->getState(), GAME_PLAYING);
    EXPECT_EQ(fresh->getAITanks().size(), 5u);
    EXPECT_EQ(game_test::readRecord(kTankGame).score, 0);
    EXPECT_TRUE(game->getAITanks().empty());
}

// It saves nothing, then asks "Quit?" in a window or a page, and ends at once on a phone.
TEST_F(TankGameTest, TheQuickSecondBackPressSavesNothing) {
    for (bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "phone" : "window");
        // The window round comes first because the phone host, once set, is not taken back in this
        // test. It is set before the game starts.
        if (phone) vx::setHostBridge(std::make_unique<game_test::PhoneHost>());
        BrickTankGame* game = start(4);
        game->setScore(9);
        testing_support::takeEvents();
        game->onDoubleKey();
        EXPECT_EQ(vx::Director::getInstance()->isEnded(), phone);
        EXPECT_EQ(testing_support::takeEventValues("host"),
                  phone ? std::vector<std::string>{} : std::vector<std::string>{"showConfirmDialog"});
        // The 9 points were set in memory only, so a record of 0 shows that leaving wrote nothing.
        EXPECT_EQ(game_test::readRecord(kTankGame).score, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// A long battle with random presses: the board stays consistent, tanks die and come back.

TEST_F(TankGameTest, ALongRandomBattleKeepsTheBoardConsistent) {
    start(0);
    // Its own seeded generator keeps the button presses repeatable and independent of std::rand.
    std::mt19937 presses(5);
    const std::vector<ConsoleButton> pad{ConsoleButton::Up, ConsoleButton::Right, ConsoleButton::Left,
                                         ConsoleButton::Down};
    int kills = 0, games = 1;
    BrickTankGame* last = nullptr;
    int lastScore = 0;
    for (int frame = 0; frame < 20000; ++frame) {
        BrickTankGame* game = current();
        ASSERT_NE(game, nullptr);
        // A new pointer means the last game ended and another took its place. The very first game
        // has no predecessor and is already counted.
        if (game != last) {
            if (last) ++games;
            last = game;
            lastScore = static_cast<int>(game->getScore());
        }
        // Out of 100 rolls, 30 fire, 4 press a pad button and 6 release one; the rest leave the
        // buttons alone. The released button need not be the one pressed, so some stay held for
        // long.
        const unsigned roll = presses() % 100;
        if (roll < 30) press(game, ConsoleButton::Action);
        else if (roll < 34) press(game, pad[presses() % 4]);
        else if (roll < 40) release(game, pad[presses() % 4]);
        stepFrames(1);
        // Without this the list would grow by two entries a frame and keep finished games alive.
        // The old pointer may be dead afterwards, so the game is fetched again.
        held_.clear();

        game = current();
        // When a game ends in this frame the new score is 0, and 0 - 12 would take kills away; the
        // maximum counts it as none.
        kills += std::max(0, static_cast<int>(game->getScore()) - lastScore);
        lastScore = static_cast<int>(game->getScore());
        if (game->getState() != GAME_PLAYING || childrenWithTag(game, INTRO_CELL_TAG) > 0) continue;
        const auto tanks = game->getTankList();
        // During the intro the board has no computer tanks, so the frames skipped above would fail
        // here.
        ASSERT_EQ(static_cast<int>(game->getAITanks().size()), AI_TANK_COUNT[game->getLevel()]);
        for (size_t i = 0; i < tanks.size(); ++i) {
            ASSERT_TRUE(tanks[i]->getIsAvailable());
            ASSERT_TRUE(Tank::isInside(tanks[i]->getPointList()));
            // Starting at i + 1 looks at each pair once and never compares a tank with itself.
            for (size_t j = i + 1; j < tanks.size(); ++j)
                ASSERT_TRUE(tanks[i]->isNotOverLap(tanks[j]->getPointList(), {tanks[i]}, false)) << "frame " << frame;
        }
        for (const auto& bullets : {game->getPlayerBullets(), game->getAIBullets()})
            for (const Bullet* b : bullets) ASSERT_TRUE(isInsideBoard(b->getX(), b->getY()));
        ASSERT_EQ(childrenWithTag(game, kLivesTag), game->getLives());
    }
    // Makes sure the battle really had kills and at least one game over; otherwise the checks
    // above could pass on a board where little happened.
    EXPECT_GT(kills, 10);
    EXPECT_GT(games, 1);
}

}  // namespace
}  // namespace brick
