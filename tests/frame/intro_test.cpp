// The intro line animation as a player sees it on the board, frame by frame: the normal intro
// (0.15 s between lit rows, 0.125 s before and between dark rows), the quick one (0.015 s), the
// end steps and cutting the intro short.
#include <gtest/gtest.h>

#include "app/headless_runner.h"
#include "engine/log.h"
#include "tests/frame/console_test_scene.h"

namespace {

using frame_test::boardRows;
using frame_test::buildAndRun;
using frame_test::countIntroCells;
using testing_support::stepFrames;

const std::string kLit(10, '#');
const std::string kDark(10, '.');

// The home frame without the title picture, so the board shows only the intro.
brick::FrameStyle plainHomeStyle() {
    auto s = frame_test::homeStyle();
    s.titlePicture = false;
    return s;
}

struct LogLine {
    int64_t frame;
    std::string text;
};

class IntroTest : public testing_support::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        sink_ = vx::addLogSink([this](const std::string& tag, const std::string& line) {
            if (tag == "Pravik") logs.push_back({vx::Director::getInstance()->getTotalFrames(), line});
        });
    }
    void TearDown() override {
        vx::removeLogSink(sink_);
        HeadlessTest::TearDown();
    }
    std::vector<int64_t> framesOf(const std::string& text) const {
        std::vector<int64_t> out;
        for (auto& l : logs)
            if (l.text == text) out.push_back(l.frame);
        return out;
    }

    std::vector<LogLine> logs;

private:
    int sink_ = 0;
};

// Frame at which each row lights and goes dark, every wait rounded up to whole frames.
struct Timeline {
    int litWait, darkWait, firstDarkWait;
    int64_t lit(int row) const { return static_cast<int64_t>(19 - row) * litWait; }
    int64_t dark(int row) const { return lit(0) + firstDarkWait + static_cast<int64_t>(row) * darkWait; }
    int64_t end() const { return dark(19); }
};

// Compares the board with the timeline at every frame up to a little after the end.
void expectBoardFollows(const Timeline& t, const brick::ConsoleScene& layer, const vx::Node& scene) {
    auto* d = vx::Director::getInstance();
    for (int64_t f = d->getTotalFrames(); f <= t.end() + 10; ++f) {
        ASSERT_EQ(d->getTotalFrames(), f);
        auto rows = boardRows(layer, scene);
        ASSERT_EQ(rows.size(), 20u);
        for (int r = 0; r < 20; ++r) {
            bool lit = t.lit(r) <= f && f < t.dark(r);
            ASSERT_EQ(rows[r], lit ? kLit : kDark) << "row " << r << " at frame " << f;
        }
        stepFrames(1);
    }
}

class NormalIntroTest : public IntroTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NormalIntroTest, RowsLightBottomUpThenClearTopDown) {
    const bool sound = GetParam();
    auto b = buildAndRun(plainHomeStyle());
    testing_support::takeEvents();
    b.layer->startNormalIntro(sound);
    EXPECT_EQ(testing_support::takeEventValues("music"),
              sound ? std::vector<std::string>{"begin_music.mp3"} : std::vector<std::string>{});

    // 0.15 s is 9 frames, 0.125 s is 8: the top row at 171 (2.85 s), the bottom row dark at 331.
    const Timeline t{9, 8, 8};
    ASSERT_EQ(t.lit(0), 171);
    ASSERT_EQ(t.end(), 331);
    expectBoardFollows(t, *b.layer, *b.scene);

    EXPECT_EQ(b.layer->introFinishedAt, (std::vector<int64_t>{331}));
    EXPECT_EQ(countIntroCells(*b.layer), 0);
    EXPECT_EQ(b.layer->getIntroYIndex(), 19);
    EXPECT_EQ(b.layer->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(framesOf("draw intro done..."), (std::vector<int64_t>{171}));
    EXPECT_EQ(framesOf("clear intro done..."), (std::vector<int64_t>{331}));
    EXPECT_TRUE(framesOf("enter draw line 19").empty());
}

INSTANTIATE_TEST_SUITE_P(Sound, NormalIntroTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

TEST_F(IntroTest, RunnerSeesTheTopRowLitAt171AndNotBefore) {
    auto b = buildAndRun(plainHomeStyle());
    b.layer->startNormalIntro(false);
    stepFrames(170);
    const std::string before = runner::dumpState();
    stepFrames(1);
    const std::string at = runner::dumpState();
    EXPECT_EQ(before.find("\"board\":[\"" + kLit), std::string::npos) << before;
    EXPECT_NE(at.find("\"board\":[\"" + kLit + "\",\"" + kLit), std::string::npos) << at;
}

TEST_F(IntroTest, CellsSitOnTheBoardTilesWithTheirNameTagAndOrder) {
    auto b = buildAndRun(plainHomeStyle());
    b.layer->startNormalIntro(false);
    ASSERT_TRUE(b.layer->getBoardLayer());
    int cells = 0;
    for (auto& c : b.layer->getChildren()) {
        if (c->getName() != "intro_grid_19") continue;
        ++cells;
        EXPECT_EQ(c->getTag(), brick::INTRO_CELL_TAG);
        EXPECT_EQ(c->getLocalZOrder(), 99);
        EXPECT_EQ(c->getAnchorPoint(), (vx::Vec2{0, 0}));
        // On one of row 19's cells, and exactly one tile in size.
        bool onCell = false;
        for (int x = 0; x < 10; ++x) onCell |= c->getPosition() == b.layer->boardMapData()->getPositionFromGrid(x, 19);
        EXPECT_TRUE(onCell);
        EXPECT_EQ(c->getContentSize(), b.layer->getBoardLayer()->getMapTileSize());
    }
    EXPECT_EQ(cells, 10);
    EXPECT_EQ(countIntroCells(*b.layer), 10);
    EXPECT_EQ(b.layer->getIntroYIndex(), 18);
}

TEST_F(IntroTest, OnlyOneStepIsEverPending) {
    auto b = buildAndRun(plainHomeStyle());
    b.layer->startNormalIntro(false);
    for (int f = 0; f < 331; ++f) {
        ASSERT_EQ(b.layer->getNumberOfRunningActions(), 1u) << "frame " << f;
        stepFrames(1);
    }
    EXPECT_EQ(b.layer->getNumberOfRunningActions(), 0u);

    // Starting a step while one is pending replaces it.
    b.layer->setIntroYIndex(19);
    b.layer->drawIntroLine();
    b.layer->drawIntroLine();
    EXPECT_EQ(b.layer->getNumberOfRunningActions(), 1u);
}

TEST_F(IntroTest, BlinkAndIntroRunSideBySide) {
    auto b = buildAndRun(frame_test::homeStyle());
    b.layer->startNormalIntro(false);
    EXPECT_EQ(b.layer->getNumberOfRunningActions(), 2u);
    stepFrames(331);
    EXPECT_EQ(b.layer->introFinishedAt, (std::vector<int64_t>{331}));
    EXPECT_TRUE(b.layer->getActionByTag(brick::kTitleBlinkTag));
}

class QuickIntroTest : public IntroTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QuickIntroTest, OneFramePerRowAndTheFlagReachesTheEndStep) {
    const bool flag = GetParam();
    auto style = frame_test::carStyle();
    style.titlePicture = false;
    auto b = buildAndRun(style);
    b.layer->setIntroYIndex(5);  // left over; the quick intro starts from the bottom row anyway
    b.layer->quickIntro(flag);

    // 0.015 s is shorter than a frame: each wait ends on the next frame.
    const Timeline t{1, 1, 1};
    ASSERT_EQ(t.lit(0), 19);
    ASSERT_EQ(t.end(), 39);
    expectBoardFollows(t, *b.layer, *b.scene);

    EXPECT_EQ(b.layer->quickFinished, (std::vector<std::pair<int64_t, bool>>{{39, flag}}));
    EXPECT_TRUE(b.layer->introFinishedAt.empty());
    EXPECT_EQ(countIntroCells(*b.layer), 0);
    EXPECT_EQ(b.layer->getIntroYIndex(), 19);
    for (int r = 19; r >= 0; --r)
        EXPECT_EQ(framesOf("enter draw line " + std::to_string(r)), (std::vector<int64_t>{19 - r})) << r;
    EXPECT_EQ(framesOf("draw intro done..."), (std::vector<int64_t>{19}));
    EXPECT_EQ(framesOf("clear intro done..."), (std::vector<int64_t>{39}));
}

INSTANTIATE_TEST_SUITE_P(Flag, QuickIntroTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "True" : "False"; });

TEST_F(IntroTest, QuickStepsContinueFromTheCurrentRow) {
    auto b = buildAndRun(plainHomeStyle());
    b.layer->setIntroYIndex(2);
    b.layer->quickDrawIntroLine(true);
    stepFrames(2);  // rows 2, 1, 0 lit
    auto rows = boardRows(*b.layer, *b.scene);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], kLit);
    EXPECT_EQ(rows[2], kLit);
    EXPECT_EQ(rows[3], kDark);
    stepFrames(1 + 20);
    EXPECT_EQ(b.layer->quickFinished, (std::vector<std::pair<int64_t, bool>>{{22, true}}));
    EXPECT_EQ(countIntroCells(*b.layer), 0);
}

// Cutting the intro short as the home scene does: stop the scene's actions, row index 19,
// remove the cells.
struct CutCase {
    const char* name;
    int atFrame;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name << " at frame " << c.atFrame; }

class CutIntroTest : public IntroTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutIntroTest, StoppingTheActionsAndRemovingTheCellsEndsIt) {
    auto b = buildAndRun(frame_test::homeStyle());
    b.layer->startNormalIntro(false);
    stepFrames(GetParam().atFrame);
    ASSERT_GT(countIntroCells(*b.layer), 0);

    b.layer->stopAllActions();
    b.layer->setIntroYIndex(19);
    b.layer->removeIntroCells();
    EXPECT_EQ(countIntroCells(*b.layer), 0);
    EXPECT_EQ(b.layer->getChildByTag(brick::INTRO_CELL_TAG), nullptr);
    logs.clear();

    stepFrames(400);
    EXPECT_EQ(countIntroCells(*b.layer), 0);
    EXPECT_TRUE(b.layer->introFinishedAt.empty());
    EXPECT_EQ(b.layer->getIntroYIndex(), 19);
    EXPECT_TRUE(logs.empty());
    // The title picture's blink went with the other actions.
    EXPECT_EQ(b.layer->getActionByTag(brick::kTitleBlinkTag), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Phases, CutIntroTest,
                         ::testing::Values(CutCase{"FirstRowLit", 0}, CutCase{"LightPhase", 50},
                                           CutCase{"TopRowLit", 171}, CutCase{"DarkPhase", 250}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(IntroTest, RemovingTheSceneMidIntroStopsTheSteps) {
    auto b = buildAndRun(plainHomeStyle());
    b.layer->startNormalIntro(false);
    stepFrames(30);
    std::weak_ptr<frame_test::TestConsoleScene> gone = b.layer;
    testing_support::runScene(vx::Scene::create());
    b = {};
    stepFrames(400);  // a step calling into the dead scene would crash or show up under a sanitizer
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(framesOf("draw intro done...").empty());
}

}  // namespace
