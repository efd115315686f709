// The console frame: layout values, element placement, fit on several screens, board mapping,
// panel updates, icons and the buttons' reports.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>

#include "app/headless_runner.h"
#include "board/cuti.h"
#include "engine/file_utils.h"
#include "engine/image.h"
#include "tests/frame/console_test_scene.h"

namespace {

using brick::ConsoleButton;
using frame_test::buildAndRun;
using frame_test::carStyle;
using frame_test::homeStyle;
using frame_test::RoutedTouches;
using testing_support::stepFrames;
using vx::Rect;
using vx::Size;
using vx::Vec2;

// Absolute, in points. Floats near 1920 lie about 0.00012 apart, so 0.01 forgives some eighty
// rounding steps between two ways of computing one place, yet still catches a shift nobody could
// see.
constexpr float kTol = 0.01f;

// The box is in world coordinates with scale applied, so nodes under different parents compare
// directly. getContentSize, used beside it in these tests, stays unscaled: a small button at scale
// 0.4 has a box 0.4 times as wide as its content size.
Rect box(const vx::Node* n) { return n->getWorldBoundingBox(); }

// Takes a fresh snapshot on each call, so call it again after changing the scene. Parse copies the
// text into the document, which lets the temporary string go. Text that does not parse leaves the
// document null, and looking up a member in that is an error, hence the IsObject check where a
// test first uses it.
rapidjson::Document dump() {
    rapidjson::Document d;
    d.Parse(runner::dumpState().c_str());
    return d;
}

// Scenes built on this fixture measure 1080 x 1920, the W and H that the layout test writes out.
class FrameTest : public testing_support::HeadlessTest {};

// ---- layout values ----

TEST_F(FrameTest, LayoutValuesFollowTheElementSizesAt1080x1920) {
    // Expected places are worked out from the loaded pictures' sizes and the layout's ratios.
    // Swapping in a picture of another size therefore keeps this test valid, while changing a
    // ratio in the frame breaks it.
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    const float W = 1080, H = 1920;
    ASSERT_TRUE(s.getBoardLayer());
    ASSERT_TRUE(s.getPreviewLayer());
    const Size body = s.getBody()->getContentSize();
    const Size frame = s.getScreenFrame()->getContentSize();
    const Size layer = s.getBoardLayer()->getContentSize();
    const Size preview = s.getPreviewLayer()->getContentSize();
    const Size pad = s.getButton(ConsoleButton::Left)->getContentSize();
    // Heights of zero would make many of the formulas below collapse to the same point, and they
    // would then agree without proving anything.
    ASSERT_GT(body.height, 0);
    ASSERT_GT(frame.height, 0);
    ASSERT_GT(pad.height, 0);

    EXPECT_FLOAT_EQ(s.getPanelFontSize(), 37.8f);
    // 1900.8 is 0.99 of the height 1920, so the body hangs one per cent below the top of the
    // screen. The same 0.99 * H returns below as the body's top edge.
    EXPECT_NEAR(box(s.getBody()).maxY(), 1900.8f, kTol);

    const float bodyX = 0.5f * W - 0.5f * body.width;
    EXPECT_NEAR(box(s.getBody()).minX(), bodyX, kTol);
    // y grows upwards, so the distance down the body is subtracted from its top. The frame's
    // centre lies slightly off the body's: one per cent of the body's width to the left (0.49
    // instead of 0.5) and half a per cent of its height lower (0.505).
    const Vec2 frameCentre{bodyX + 0.49f * body.width, 0.99f * H - 0.505f * body.height};
    EXPECT_NEAR(box(s.getScreenFrame()).midX(), frameCentre.x, kTol);
    EXPECT_NEAR(box(s.getScreenFrame()).midY(), frameCentre.y, kTol);

    // The frame's own left edge is half its width from the centre. Using 0.49 leaves the board a
    // gap of one per cent of the frame's width.
    const float layerLeft = frameCentre.x - 0.49f * frame.width;
    const Rect layerBox = box(s.getBoardLayer());
    EXPECT_NEAR(layerBox.minX(), layerLeft, kTol);
    EXPECT_NEAR(layerBox.midY(), frameCentre.y, kTol);
    // The board origin is the lower left corner of the board layer. Cell positions are this origin
    // plus the tile's place in the layer, so an error here would shift the whole board.
    EXPECT_NEAR(s.getBoardOriginX(), layerBox.minX(), kTol);
    EXPECT_NEAR(s.getBoardOriginY(), frameCentre.y - 0.5f * layer.height, kTol);
    EXPECT_NEAR(s.getBoardOriginY(), layerBox.minY(), kTol);

    EXPECT_NEAR(s.getRightOfFrameX(), frameCentre.x + 0.5f * frame.width + 0.1f * W, kTol);
    EXPECT_NEAR(s.getNearFrameBottomY(), frameCentre.y - 0.45f * frame.height, kTol);
    EXPECT_NEAR(s.getQuarterFrameHeight(), 0.25f * frame.height, kTol);
    // The action button's right limit and the pad's left limit leave the same margin, four per
    // cent of the body's width, on both sides.
    EXPECT_NEAR(s.getActionButtonRight(), bodyX + 0.96f * body.width, kTol);
    EXPECT_NEAR(s.getPadLeft(), bodyX + 0.04f * body.width, kTol);
    // Half the frame's height below its centre is the frame's bottom edge; the pad starts a fifth
    // of a button lower.
    EXPECT_NEAR(s.getPadTop(), frameCentre.y - 0.5f * frame.height - 0.2f * pad.height, kTol);

    const Rect line = box(s.getDivider());
    EXPECT_NEAR(line.minX(), layerBox.maxX(), kTol);
    EXPECT_NEAR(line.midY(), frameCentre.y, kTol);
    // The panel column runs from the divider's right edge to the frame's right edge, and its
    // labels are centred on the midpoint. With edges at 700 and 900 the centre is 800.
    EXPECT_NEAR(s.getPanelCentreX(), 0.5f * (frameCentre.x + 0.5f * frame.width + line.maxX()), kTol);
    EXPECT_NEAR(s.getScoreCaptionTop(), frameCentre.y + 0.48f * frame.height, kTol);

    const Rect previewBox = box(s.getPreviewLayer());
    EXPECT_NEAR(previewBox.minX(), line.maxX(), kTol);
    // The preview's top is a quarter of the board's height above the middle, which is three
    // quarters of the way up the board. The Level caption starts 1.25 preview heights below that
    // top, leaving a quarter of a preview between them.
    EXPECT_NEAR(previewBox.maxY(), frameCentre.y + 0.25f * layer.height, kTol);
    EXPECT_NEAR(s.getLevelCaptionTop(), previewBox.maxY() - 1.25f * preview.height, kTol);
    EXPECT_NEAR(s.getSoundIconBottom(), frameCentre.y - 0.47f * frame.height, kTol);

    const Rect panel = box(s.getPanelBackground());
    EXPECT_NEAR(panel.minX(), line.maxX(), kTol);
    EXPECT_NEAR(panel.midY(), frameCentre.y, kTol);

    // The like button hangs from the body's bottom edge at the right of the screen.
    const Rect like = box(s.getButton(ConsoleButton::Like));
    EXPECT_NEAR(like.maxX(), 0.99f * W, kTol);
    EXPECT_NEAR(like.minY(), 0.99f * H - body.height, kTol);
}

TEST_F(FrameTest, PadActionButtonAndTitleFormThePlayArea) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    const Size pad = s.getButton(ConsoleButton::Left)->getContentSize();
    const Rect left = box(s.getButton(ConsoleButton::Left));
    const Rect right = box(s.getButton(ConsoleButton::Right));
    const Rect up = box(s.getButton(ConsoleButton::Up));
    const Rect down = box(s.getButton(ConsoleButton::Down));
    const Rect action = box(s.getButton(ConsoleButton::Action));

    EXPECT_NEAR(left.minX(), s.getPadLeft(), kTol);
    // The pad is a grid of three by three buttons measured from its top left corner. Left and
    // Right sit in the middle row, whose centre is 1.5 button heights below the top; Up and Down
    // sit in the middle column, one button width in.
    EXPECT_NEAR(left.midY(), s.getPadTop() - 1.5f * pad.height, kTol);
    EXPECT_NEAR(up.minX(), s.getPadLeft() + pad.width, kTol);
    EXPECT_NEAR(up.maxY(), s.getPadTop(), kTol);
    EXPECT_NEAR(right.minX(), s.getPadLeft() + 2 * pad.width, kTol);
    EXPECT_NEAR(right.midY(), left.midY(), kTol);
    EXPECT_NEAR(down.minX(), up.minX(), kTol);
    EXPECT_NEAR(down.midY(), left.midY() - pad.height, kTol);
    // A plus sign around an empty square of one button.
    EXPECT_NEAR(up.minY(), left.maxY(), kTol);
    EXPECT_NEAR(down.maxY(), left.minY(), kTol);
    EXPECT_NEAR(left.maxX(), up.minX(), kTol);
    EXPECT_NEAR(right.minX(), up.maxX(), kTol);

    EXPECT_NEAR(action.maxX(), s.getActionButtonRight(), kTol);
    EXPECT_NEAR(action.midY(), left.midY(), kTol);

    vx::Label* title = s.getTitleLabel();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->getString(), "BRICK \n  GAME");
    EXPECT_FLOAT_EQ(title->getRotation(), -45);
    EXPECT_NEAR(title->getFontSize(), 0.5f * down.size.height, kTol);
    // The label is turned by 45 degrees, so its bounding box would not show where the text was
    // placed. The position is compared instead: with the anchor {0.5, 1} it is the middle of the
    // text's top edge before turning.
    EXPECT_NEAR(title->getPositionX(), right.maxX(), kTol);
    EXPECT_NEAR(title->getPositionY(), down.midY(), kTol);
    EXPECT_EQ(title->getAnchorPoint(), (Vec2{0.5f, 1}));
}

TEST_F(FrameTest, SmallButtonRowSpreadsEvenlyUpToTheActionButtonsEdge) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    const Rect up = box(s.getButton(ConsoleButton::Up));
    const Rect action = box(s.getButton(ConsoleButton::Action));
    // Content size ignores scale, so the width on screen is the pad button's width times the row's
    // scale of 0.4.
    const float sw = 0.4f * s.getButton(ConsoleButton::Left)->getContentSize().width;
    const ConsoleButton row[4] = {ConsoleButton::OnOff, ConsoleButton::Music, ConsoleButton::Reset,
                                  ConsoleButton::SP};
    const char* captions[4] = {"ON/OFF", "MUSIC", "RESET", "S/P"};
    // The row holds four gaps and four buttons, with a gap before each button and none after the
    // last. If the span is 600 and a button 60, the gap is (600 - 240) / 4 = 90; the buttons start
    // at 90, 240, 390 and 540, and the last ends at 600, level with the action button.
    const float gap = ((action.maxX() - up.maxX()) - 4 * sw) * 0.25f;

    float expectedX = up.maxX() + gap;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(captions[i]);
        vx::Button* button = s.getButton(row[i]);
        ASSERT_TRUE(button);
        EXPECT_FLOAT_EQ(button->getScale(), 0.4f);
        const Rect r = box(button);
        EXPECT_NEAR(r.size.width, sw, kTol);
        EXPECT_NEAR(r.minX(), expectedX, kTol);
        EXPECT_NEAR(r.maxY(), up.maxY(), kTol);
        expectedX += gap + sw;

        vx::Label* caption = s.getSmallButtonCaption(i);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->getString(), captions[i]);
        EXPECT_NEAR(caption->getFontSize(), 0.38f * sw, kTol);
        EXPECT_NEAR(caption->getPositionX(), r.minX() + 0.5f * sw, kTol);
        // Measured from the buttons' top edge, not from their bottom: the caption's top is 1.1
        // button widths down. The label's anchor is its top centre, so its position is that top
        // edge.
        EXPECT_NEAR(caption->getPositionY(), up.maxY() - 1.1f * sw, kTol);
        EXPECT_EQ(caption->getAnchorPoint(), (Vec2{0.5f, 1}));
    }
    EXPECT_NEAR(box(s.getButton(ConsoleButton::SP)).maxX(), action.maxX(), kTol);
    // The S/P caption can be reached by index or by tag, and both ways have to lead to the same
    // label.
    EXPECT_EQ(s.getChildByTag(brick::kSpCaptionTag), s.getSmallButtonCaption(3));
}

TEST_F(FrameTest, PanelLabelsAndIconsStackUnderEachOther) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    const float fs = s.getPanelFontSize();
    struct Expect {
        vx::Label* label;
        const char* text;
    };
    const Expect labels[] = {{s.getScoreCaption(), "Score"}, {s.getHiScoreCaption(), "Hi-Score"},
                             {s.getLevelCaption(), "Level"}, {s.getScoreLabel(), "0"},
                             {s.getHiScoreLabel(), "0"},     {s.getLevelLabel(), "0"},
                             {s.getSpeedCaption(), "Speed"}, {s.getSpeedLabel(), "0"}};
    for (const auto& e : labels) {
        SCOPED_TRACE(e.text);
        ASSERT_TRUE(e.label);
        EXPECT_EQ(e.label->getString(), e.text);
        EXPECT_FLOAT_EQ(e.label->getFontSize(), fs);
        EXPECT_EQ(e.label->getTextColor(), (vx::Color4B{0, 0, 0, 255}));
        EXPECT_EQ(e.label->getAnchorPoint(), (Vec2{0.5f, 1}));
        EXPECT_NEAR(e.label->getPositionX(), s.getPanelCentreX(), kTol);
        // The spacing checks further down multiply by label heights. With a height of zero, labels
        // that belong under each other would be expected in one place, so a font that fails to
        // load has to show up here.
        EXPECT_GT(e.label->getContentSize().height, 0) << "panel font missing";
        EXPECT_TRUE(e.label->isVisible());
    }
    // Labels are anchored at their top, so a position is a top edge and the next one down is found
    // by subtracting. For a caption 40 high at 1000, factor 1.1 puts its value at 956 and factor
    // 2.5 puts the next caption at 900, which is 16 below the end of a value equally high.
    auto under = [](vx::Label* above, float factor) {
        return above->getPositionY() - factor * above->getContentSize().height;
    };
    // The panel is two separate chains. Score, its value, Hi-Score and its value hang from the
    // score caption's top; Level, its value, Speed and its value hang from the level caption's
    // top, which follows the preview. Moving the preview therefore moves the lower chain and not
    // the upper one.
    EXPECT_NEAR(s.getScoreCaption()->getPositionY(), s.getScoreCaptionTop(), kTol);
    EXPECT_NEAR(s.getHiScoreCaption()->getPositionY(), under(s.getScoreCaption(), 2.5f), kTol);
    EXPECT_NEAR(s.getLevelCaption()->getPositionY(), s.getLevelCaptionTop(), kTol);
    EXPECT_NEAR(s.getScoreLabel()->getPositionY(), under(s.getScoreCaption(), 1.1f), kTol);
    EXPECT_NEAR(s.getHiScoreLabel()->getPositionY(), under(s.getHiScoreCaption(), 1.1f), kTol);
    EXPECT_NEAR(s.getLevelLabel()->getPositionY(), under(s.getLevelCaption(), 1.1f), kTol);
    EXPECT_NEAR(s.getSpeedCaption()->getPositionY(), under(s.getLevelLabel(), 2.2f), kTol);
    EXPECT_NEAR(s.getSpeedLabel()->getPositionY(), under(s.getSpeedCaption(), 1.1f), kTol);

    vx::Sprite* sound = s.getSoundIcon();
    vx::Sprite* pause = s.getPauseIcon();
    EXPECT_EQ(sound->getPosition(), (Vec2{s.getPanelCentreX(), s.getSoundIconBottom()}));
    EXPECT_EQ(sound->getAnchorPoint(), (Vec2{0.5f, 0}));
    // The sound icon is anchored at its bottom, so 1.25 of its heights above that leaves a quarter
    // of an icon between the two pictures.
    EXPECT_NEAR(pause->getPositionY(), s.getSoundIconBottom() + 1.25f * sound->getContentSize().height, kTol);
    EXPECT_NEAR(pause->getPositionX(), s.getPanelCentreX(), kTol);
    EXPECT_TRUE(pause->isVisible());
    EXPECT_TRUE(s.soundIconShowsOn());
}

TEST_F(FrameTest, DrawingOrderAndBackground) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    EXPECT_EQ(s.getStartColor(), (vx::Color4B{41, 92, 237, 255}));
    EXPECT_EQ(s.getEndColor(), (vx::Color4B{103, 140, 249, 255}));
    EXPECT_EQ(s.getVector(), (Vec2{0, -1}));
    EXPECT_EQ(s.getContentSize(), (Size{1080, 1920}));

    ASSERT_TRUE(s.getBoardMap() && s.getPreviewMap() && s.getBoardLayer());
    // Body and screen frame have the higher z and are drawn over the board, the divider and the
    // panel. Those show through wherever the two pictures are transparent, so a lower z here would
    // change what covers what.
    EXPECT_EQ(s.getBody()->getLocalZOrder(), 100);
    EXPECT_EQ(s.getScreenFrame()->getLocalZOrder(), 101);
    EXPECT_EQ(s.getBoardMap()->getLocalZOrder(), 1);
    // The map node stays at the origin and its layer carries the offset. The layer's own position
    // is thus also its position in the console layer.
    EXPECT_EQ(s.getBoardMap()->getPosition(), (Vec2{0, 0}));
    EXPECT_EQ(s.getPreviewMap()->getLocalZOrder(), 1);
    EXPECT_EQ(s.getDivider()->getLocalZOrder(), 2);
    EXPECT_EQ(s.getPanelBackground()->getLocalZOrder(), 0);
    ASSERT_TRUE(s.getTitleMap());
    EXPECT_EQ(s.getChildByName("layer_Vexmo"), s.getTitleMap());
    EXPECT_EQ(s.getTitleMap()->getLocalZOrder(), 1);

    // The title picture lies over the board (same z, added later), aligned with it.
    const auto& kids = s.getChildren();
    // Finds a node by address among the direct children and gives -1 for a node that is not one of
    // them. Comparing two indexes says something about drawing order just when both nodes have the
    // same z, as the two maps do with z 1.
    auto indexOf = [&](const vx::Node* n) {
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i].get() == n) return static_cast<int>(i);
        return -1;
    };
    EXPECT_GT(indexOf(s.getTitleMap()), indexOf(s.getBoardMap()));
    vx::TMXLayer* num = s.getTitleMap()->getLayer("numLayer");
    ASSERT_TRUE(num);
    EXPECT_EQ(num->getPosition(), s.getBoardLayer()->getPosition());

    vx::Button* like = s.getButton(ConsoleButton::Like);
    ASSERT_TRUE(like);
    // Strictly lower, not equal: at the same z the order of adding would decide, and a node added
    // later could cover the like button.
    for (auto& c : kids) {
        if (c.get() == like) continue;
        EXPECT_LT(c->getLocalZOrder(), like->getLocalZOrder()) << c->getName();
    }
    EXPECT_EQ(kids.back().get(), like);
}

TEST_F(FrameTest, TitlePictureBlinksEverySeventhOfASecondAndCanBeStopped) {
    auto b = buildAndRun(homeStyle());
    ASSERT_TRUE(b.layer->getTitleMap());
    vx::TMXLayer* num = b.layer->getTitleMap()->getLayer("numLayer");
    ASSERT_TRUE(num);
    // The blink runs on the scene's layer and not on the picture, so it is looked up, and later
    // stopped, there under its tag.
    ASSERT_TRUE(b.layer->getActionByTag(brick::kTitleBlinkTag));
    // 0.35 s is 21 frames at 60 Hz.
    stepFrames(20);
    EXPECT_TRUE(num->isVisible());
    stepFrames(1);
    EXPECT_FALSE(num->isVisible());
    stepFrames(20);
    EXPECT_FALSE(num->isVisible());
    stepFrames(1);
    EXPECT_TRUE(num->isVisible());
    stepFrames(21);
    EXPECT_FALSE(num->isVisible());

    // The blink is stopped at frame 63, just after its third change, which left the picture
    // hidden. Stopping does not bring the picture back, so the test shows it by hand before
    // checking that it stays.
    b.layer->stopActionByTag(brick::kTitleBlinkTag);
    num->setVisible(true);
    stepFrames(100);
    EXPECT_TRUE(num->isVisible());
}

TEST_F(FrameTest, BlinkOutlivingTheTitlePictureTouchesNothing) {
    auto b = buildAndRun(homeStyle());
    ASSERT_TRUE(b.layer->getTitleMap());
    std::weak_ptr<vx::Node> picture = b.layer->getTitleMap()->shared_from_this();
    b.layer->dropTitlePicture();
    // Expired means that no owner is left, the running blink included. If the blink kept its own
    // shared pointer, the picture would live on here and the rest of the test would prove nothing.
    ASSERT_TRUE(picture.expired());
    stepFrames(100);  // the blink keeps its time with nothing to blink
    EXPECT_TRUE(b.layer->getActionByTag(brick::kTitleBlinkTag));
}

// ---- what the scenes differ in ----

TEST_F(FrameTest, GameFrameDiffersOnlyWhereItsStyleSays) {
    // Both scenes stay alive through their handles, although just the second one is running by the
    // end, so their layout values can be compared directly.
    auto home = buildAndRun(homeStyle());
    const std::string homeFont = home.layer->getScoreLabel()->getFontPath();
    // Pictures are told apart by texture address. That relies on the engine giving one shared
    // texture per picture file and keeping it after this temporary sprite is gone.
    const vx::Texture2D* offPicture = vx::Sprite::create("sound_off.png")->getTexture();
    auto car = buildAndRun(carStyle());
    auto& s = *car.layer;

    // A button that the style leaves out is null through both getters, and a press sent to it is
    // refused with false instead of being taken.
    EXPECT_EQ(s.getButton(ConsoleButton::Like), nullptr);
    EXPECT_EQ(s.consoleButton(ConsoleButton::Like), nullptr);
    EXPECT_FALSE(s.takeButtonCommand(ConsoleButton::Like, vx::CommandPhase::Press));
    EXPECT_EQ(s.getSpeedCaption()->getString(), "Goal");
    EXPECT_EQ(s.panelValueLabel("goal"), s.getSpeedLabel());
    EXPECT_EQ(s.panelValueLabel("speed"), nullptr);
    EXPECT_FALSE(s.getPauseIcon()->isVisible());
    EXPECT_FALSE(s.soundIconShowsOn());
    ASSERT_TRUE(offPicture);
    EXPECT_EQ(s.getSoundIcon()->getTexture(), offPicture);
    // Both font paths lead to the same file here.
    EXPECT_EQ(s.getScoreLabel()->getFontPath(), homeFont);
    EXPECT_FALSE(homeFont.empty());
    // Everything else is where the home scene has it.
    EXPECT_EQ(s.getPanelCentreX(), home.layer->getPanelCentreX());
    EXPECT_EQ(s.getBoardOriginY(), home.layer->getBoardOriginY());
}

TEST_F(FrameTest, PanelValueKeysFollowTheFourthCaption) {
    struct Case {
        const char* caption;
        bool pair;
        bool speedKey;
        bool goalKey;
    };
    // The key for the fourth value follows the caption: Speed gives "speed" and Goal gives "goal".
    // Any other caption, such as Next, still builds the labels but has no key, and without the
    // pair neither the key nor the caption exists.
    const Case cases[] = {{"Speed", true, true, false},
                          {"Goal", true, false, true},
                          {"Next", true, false, false},
                          {"Speed", false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + (c.pair ? "" : " (no pair)"));
        auto style = homeStyle();
        style.speedCaption = c.caption;
        style.speedPair = c.pair;
        auto b = buildAndRun(style);
        auto& s = *b.layer;
        EXPECT_EQ(s.panelValueLabel("score"), s.getScoreLabel());
        EXPECT_EQ(s.panelValueLabel("hiscore"), s.getHiScoreLabel());
        EXPECT_EQ(s.panelValueLabel("level"), s.getLevelLabel());
        EXPECT_EQ(s.panelValueLabel("speed") != nullptr, c.speedKey);
        EXPECT_EQ(s.panelValueLabel("goal") != nullptr, c.goalKey);
        EXPECT_EQ(s.panelValueLabel("lives"), nullptr);
        EXPECT_EQ(s.getSpeedCaption() != nullptr, c.pair);
    }
}

TEST_F(FrameTest, HiddenFourthPairAndNoTitlePicture) {
    auto style = carStyle();
    style.titlePicture = false;
    // Hidden is not the same as left out. With speedPairHidden the caption and value are built,
    // can be reached and hold their text, but are invisible; with speedPair false they are null.
    style.speedPairHidden = true;
    style.speedCaption = "Next";
    style.speedValue = "0%";
    auto b = buildAndRun(style);
    EXPECT_EQ(b.layer->getChildByName("layer_Vexmo"), nullptr);
    EXPECT_EQ(b.layer->getActionByTag(brick::kTitleBlinkTag), nullptr);
    EXPECT_FALSE(b.layer->getSpeedCaption()->isVisible());
    EXPECT_FALSE(b.layer->getSpeedLabel()->isVisible());
    EXPECT_EQ(b.layer->getSpeedLabel()->getString(), "0%");
}

// ---- fit on several screens ----

struct ScreenSize {
    float w, h;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ScreenSize. Without it a failing case would print the struct as raw bytes instead of, say,
// 720x1280.
void PrintTo(const ScreenSize& s, std::ostream* os) { *os << s.w << "x" << s.h; }

// The headless setup is called by hand because the screen size comes from the test's parameter and
// has to be set before any scene is built. Each setup needs its matching teardown.
class FrameFitTest : public ::testing::TestWithParam<ScreenSize> {
protected:
    void SetUp() override { testing_support::setUpHeadless(GetParam().w, GetParam().h); }
    void TearDown() override { testing_support::tearDownHeadless(); }
};

// Each edge may stick out by eps, half a point unless the caller says otherwise: a left edge at
// -0.4 counts as inside a screen that starts at 0, one at -0.6 does not.
bool inside(const Rect& r, const Rect& outer, float eps = 0.5f) {
    return r.minX() >= outer.minX() - eps && r.maxX() <= outer.maxX() + eps && r.minY() >= outer.minY() - eps &&
           r.maxY() <= outer.maxY() + eps;
}

std::string describe(const Rect& r) {
    return "(" + cuti::doubleToString(r.minX()) + ", " + cuti::doubleToString(r.minY()) + ") - (" +
           cuti::doubleToString(r.maxX()) + ", " + cuti::doubleToString(r.maxY()) + ")";
}

// What shows of a node's picture: the bounds of its pixels that are not (nearly) transparent,
// on the screen. A label is its box.
Rect visiblePart(const vx::Node* node, const std::string& picture) {
    const Rect r = box(node);
    // Labels have no picture file, so their whole box counts as visible. A picture that cannot be
    // decoded falls back to its box too.
    if (picture.empty()) return r;
    auto image = vx::decodeImageFile(vx::FileUtils::instance().findFile(picture));
    if (!image || image->width == 0) return r;
    // The bounds start inside out, with the minimum past the end and the maximum at -1, so the
    // first visible pixel sets all four. If x1 is still -1 after the scan, no pixel was visible
    // and the result is an empty rectangle at the box's centre.
    int x0 = image->width, y0 = image->height, x1 = -1, y1 = -1;
    // Pixels are four bytes each, with alpha as the last. An alpha above 12 of 255, about five per
    // cent, counts as visible, so faint soft edges do not widen the bounds.
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if (image->rgba[(static_cast<size_t>(y) * image->width + x) * 4 + 3] > 12) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return {r.midX(), r.midY(), 0, 0};
    const float sx = r.size.width / image->width, sy = r.size.height / image->height;
    // Image rows count down from the top while screen y counts up, so the bottom comes from the
    // last visible row. For a 100 x 100 image in a 50 x 50 box at (200, 300), with pixels visible
    // in columns 10 to 89 and rows 20 to 79, the result starts at (205, 310) and measures 40 x 30.
    // The + 1 takes in the last pixel's full width.
    return {r.minX() + x0 * sx, r.maxY() - (y1 + 1) * sy, (x1 + 1 - x0) * sx, (y1 + 1 - y0) * sy};
}

// Trims a hundredth of a point off each side, so that rectangles sharing an edge or a corner do
// not count as overlapping through rounding alone.
static Rect shrunk(const Rect& r) {
    const float e = 0.01f;
    return {r.minX() + e, r.minY() + e, r.size.width - 2 * e, r.size.height - 2 * e};
}

TEST_P(FrameFitTest, EveryElementFitsWhereAHandheldHasIt) {
    const ScreenSize size = GetParam();
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    // These have to hold before the tables below are built, since the board, the preview and the
    // title picture's layer are measured there without a further check.
    ASSERT_TRUE(s.getBoardLayer());
    ASSERT_TRUE(s.getPreviewLayer());
    ASSERT_TRUE(s.getTitleMap() && s.getTitleMap()->getLayer("numLayer"));
    const Rect screen{0, 0, size.w, size.h};
    const Rect body = box(s.getBody());
    const Rect frame = box(s.getScreenFrame());
    const Rect board = box(s.getBoardLayer());

    // An empty picture name makes visiblePart use the node's whole box, which is why the labels
    // are listed without one.
    struct Named {
        std::string name;
        const vx::Node* node;
        std::string picture = {};
    };
    std::vector<Named> controls = {{"left", s.getButton(ConsoleButton::Left), "move_btn.png"},
                                   {"right", s.getButton(ConsoleButton::Right), "move_btn.png"},
                                   {"up", s.getButton(ConsoleButton::Up), "move_btn.png"},
                                   {"down", s.getButton(ConsoleButton::Down), "move_btn.png"},
                                   {"action", s.getButton(ConsoleButton::Action), "shoot_btn.png"},
                                   {"onoff", s.getButton(ConsoleButton::OnOff), "move_btn.png"},
                                   {"music", s.getButton(ConsoleButton::Music), "move_btn.png"},
                                   {"reset", s.getButton(ConsoleButton::Reset), "move_btn.png"},
                                   {"sp", s.getButton(ConsoleButton::SP), "move_btn.png"}};
    for (int i = 0; i < 4; ++i) controls.push_back({"caption " + s.getSmallButtonCaption(i)->getString(),
                                                    s.getSmallButtonCaption(i)});
    std::vector<Named> besideBoard = {{"divider", s.getDivider()},
                                      {"panel background", s.getPanelBackground()},
                                      {"preview", s.getPreviewLayer()},
                                      {"Score", s.getScoreCaption()},
                                      {"Hi-Score", s.getHiScoreCaption()},
                                      {"Level", s.getLevelCaption()},
                                      {"score value", s.getScoreLabel()},
                                      {"hi-score value", s.getHiScoreLabel()},
                                      {"level value", s.getLevelLabel()},
                                      {"Speed", s.getSpeedCaption()},
                                      {"speed value", s.getSpeedLabel()},
                                      {"sound icon", s.getSoundIcon()},
                                      {"pause icon", s.getPauseIcon()}};
    std::vector<Named> all = {{"body", s.getBody()},
                              {"screen frame", s.getScreenFrame()},
                              {"like", s.getButton(ConsoleButton::Like)},
                              {"board", s.getBoardLayer()},
                              {"title picture", s.getTitleMap()->getLayer("numLayer")},
                              {"title", s.getTitleLabel()}};
    all.insert(all.end(), controls.begin(), controls.end());
    all.insert(all.end(), besideBoard.begin(), besideBoard.end());

    // The null check ends the test at the first absent element, so the loops after this one can
    // measure their nodes without checking again.
    for (const auto& e : all) {
        ASSERT_TRUE(e.node) << e.name;
        const Rect r = box(e.node);
        EXPECT_GT(r.size.width, 0) << e.name << " has no size";
        EXPECT_TRUE(inside(r, screen)) << e.name << " " << describe(r) << " leaves the screen";
    }
    EXPECT_TRUE(inside(board, frame)) << "board " << describe(board) << " frame " << describe(frame);
    EXPECT_TRUE(inside(box(s.getTitleMap()->getLayer("numLayer")), frame));
    for (const auto& e : besideBoard) {
        const Rect r = box(e.node);
        EXPECT_GE(r.minX(), board.maxX() - 0.5f) << e.name << " " << describe(r) << " overlaps the board";
        EXPECT_TRUE(inside(r, frame)) << e.name << " " << describe(r) << " outside the screen frame "
                                      << describe(frame);
    }
    // What shows of the controls and the like button keeps a margin from the body's edges
    // (20 points of a screen 1920 high) and overlaps nothing else that shows.
    const float margin = 20 * size.h / 1920;
    // The margin grows with the screen: 20 points at height 1920, about 13.3 at 1280 and 26.7 at
    // 2560. It is taken off both sides, hence twice from the width and the height.
    const Rect inner{body.minX() + margin, body.minY() + margin, body.size.width - 2 * margin,
                     body.size.height - 2 * margin};
    // The like button joins the controls here and not in the table above, because it is already
    // listed in `all`, which took its copy of the controls before this point.
    controls.push_back({"like", s.getButton(ConsoleButton::Like), "Button_181.png"});
    // Starting j after i looks at each pair once: the nine buttons, four captions and the like
    // button make 14 entries and 91 pairs.
    for (size_t i = 0; i < controls.size(); ++i) {
        const Rect r = visiblePart(controls[i].node, controls[i].picture);
        EXPECT_LE(r.maxY(), frame.minY() + 0.5f) << controls[i].name << " " << describe(r) << " reaches the screen";
        // No tolerance is passed here, since the margin is the minimum distance itself.
        EXPECT_TRUE(inside(r, inner, 0)) << controls[i].name << " " << describe(r) << " within " << margin
                                         << " of the body's edge " << describe(body);
        for (size_t j = i + 1; j < controls.size(); ++j)
            // Diagonal pad neighbours share a corner: allow a rounding error there.
            EXPECT_FALSE(shrunk(r).intersects(shrunk(visiblePart(controls[j].node, controls[j].picture))))
                << controls[i].name << " overlaps " << controls[j].name;
    }
    // Captions that can be read: 9 points at 540x960, as large a share of every screen.
    for (int i = 0; i < 4; ++i) EXPECT_GE(s.getSmallButtonCaption(i)->getFontSize(), 9 * size.h / 960 - kTol);
}

// On a phone 390 points wide (the console 390 x 693) a finger finds the small buttons: each
// answers within a touch area of at least 44 x 44 points over it and its caption, and takes
// nothing from its neighbours, the pad or the action button.
TEST_F(FrameTest, SmallButtonsAnswerAFingerAroundThemOnAPhone) {
    // The fixture has already set up the large screen, so that one is taken down first. The
    // fixture's own teardown later ends the phone-sized one. Both calls have to come before the
    // scene is built, because the layout is worked out from the screen size at that time.
    testing_support::tearDownHeadless();
    testing_support::setUpHeadless(390, 693);
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    auto* d = vx::Director::getInstance();
    // Declared after the scene, so it is destroyed before it and takes the touch handler off the
    // director while the scene is still there.
    RoutedTouches routed;
    using P = vx::TouchPhase;
    const ConsoleButton row[4] = {ConsoleButton::OnOff, ConsoleButton::Music, ConsoleButton::Reset,
                                  ConsoleButton::SP};
    std::vector<Rect> areas;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        vx::Button* button = s.getButton(row[i]);
        const Rect area = button->getTouchArea();
        EXPECT_GE(area.size.width, 44 - kTol);
        EXPECT_GE(area.size.height, 44 - kTol);
        // Each new area is compared with those collected so far, which covers every pair of the
        // row by the end.
        for (const Rect& other : areas) EXPECT_FALSE(shrunk(area).intersects(other));
        areas.push_back(area);
        // A touch well off the picture (on the caption, and off to the side) presses the button.
        const Rect picture = box(button);
        vx::Label* caption = s.getSmallButtonCaption(i);
        // The caption's position is its top edge, so half its height lower is the middle of the
        // text. The second point lies 12 to the right of the picture and 8 above it, outside the
        // picture in both directions.
        const Vec2 onCaption{caption->getPositionX(), caption->getPositionY() - 0.5f * caption->getContentSize().height};
        const Vec2 beside{picture.maxX() + 12, picture.maxY() + 8};
        for (Vec2 p : {onCaption, beside}) {
            // Cleared for each point, so the comparison sees one touch. It has to end in Ended,
            // not Canceled, which also shows that lifting the finger off the picture but within
            // the touch area still counts as on the button.
            s.presses.clear();
            d->touchBegan(1, p);
            d->touchEnded(1, p);
            EXPECT_EQ(s.presses, (std::vector<std::pair<ConsoleButton, P>>{{row[i], P::Began}, {row[i], P::Ended}}));
        }
    }
    // The other buttons keep what shows of them.
    for (auto id : {ConsoleButton::Left, ConsoleButton::Right, ConsoleButton::Up, ConsoleButton::Down,
                    ConsoleButton::Action, ConsoleButton::Like}) {
        // Visible pixels are compared and not boxes: a small button's touch area may reach over
        // the transparent corner of a neighbour's picture, where there is nothing to see.
        const Rect shown = visiblePart(s.getButton(id), id == ConsoleButton::Action ? "shoot_btn.png"
                                                        : id == ConsoleButton::Like ? "Button_181.png"
                                                                                    : "move_btn.png");
        for (const Rect& area : areas) EXPECT_FALSE(area.intersects(shown)) << static_cast<int>(id);
    }
}

// GoogleTest allows letters, digits and underscores in these names, so the sizes have to be whole
// numbers that print without a decimal point. The three screens share one shape, 9 to 16, and
// differ in scale.
INSTANTIATE_TEST_SUITE_P(Screens, FrameFitTest,
                         ::testing::Values(ScreenSize{1080, 1920}, ScreenSize{720, 1280}, ScreenSize{1440, 2560}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return cuti::doubleToString(info.param.w) + "x" + cuti::doubleToString(info.param.h);
                         });

// ---- board mapping ----

class BoardCellsTest : public FrameFitTest {};

// Three independent answers for each cell have to agree: the map data's position, the layer's tile
// position plus the board origin, and the box of the tile's picture on screen. Game code that
// places things by grid would otherwise miss the drawn cells.
TEST_P(BoardCellsTest, EveryCellMapsOntoItsTile) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    vx::TMXLayer* layer = s.getBoardLayer();
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->getLayerSize(), (Size{10, 20}));
    const brick::MapData* map = s.boardMapData();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) {
            SCOPED_TRACE("cell " + std::to_string(x) + "," + std::to_string(y));
            const Vec2 p = map->getPositionFromGrid(x, y);
            const Vec2 tile = layer->getPositionAt(x, y);
            EXPECT_NEAR(p.x, tile.x + s.getBoardOriginX(), kTol);
            EXPECT_NEAR(p.y, tile.y + s.getBoardOriginY(), kTol);
            // Where the tile's picture really is on the screen.
            vx::Sprite* picture = layer->getTileAt(x, y);
            ASSERT_TRUE(picture);
            EXPECT_NEAR(p.x, box(picture).minX(), kTol);
            EXPECT_NEAR(p.y, box(picture).minY(), kTol);
        }
    // Rows count from the top, so cell (0, 19) is the lower left one and its corner is the board
    // origin itself. Column 10 is the first past the ten columns, 0 to 9, and a cell outside the
    // grid gives {-1, -1}.
    EXPECT_EQ(map->getPositionFromGrid(0, 19), (Vec2{s.getBoardOriginX(), s.getBoardOriginY()}));
    EXPECT_EQ(map->getPositionFromGrid(10, 0), (Vec2{-1, -1}));

    vx::TMXLayer* previewLayer = s.getPreviewLayer();
    ASSERT_TRUE(previewLayer);
    // The preview's size is read from its map instead of being written out, so a preview of
    // another size is still checked in full.
    const Size cells = previewLayer->getLayerSize();
    for (int y = 0; y < cells.height; ++y)
        for (int x = 0; x < cells.width; ++x) {
            vx::Sprite* picture = previewLayer->getTileAt(x, y);
            ASSERT_TRUE(picture);
            const Vec2 p = s.previewMapData()->getPositionFromGrid(x, y);
            EXPECT_NEAR(p.x, box(picture).minX(), kTol) << x << "," << y;
            EXPECT_NEAR(p.y, box(picture).minY(), kTol) << x << "," << y;
        }
}

// A class of its own lets this test reuse the fixture's setup with a separate list of screens.
INSTANTIATE_TEST_SUITE_P(Screens, BoardCellsTest, ::testing::Values(ScreenSize{1080, 1920}, ScreenSize{720, 1280}),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return cuti::doubleToString(info.param.w) + "x" + cuti::doubleToString(info.param.h);
                         });

// ---- panel and icons ----

TEST_F(FrameTest, NegativeSpeedHidesTheSpeedPairAndZeroShowsItAgain) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    // The order of arguments is level, score, high score, speed. A negative speed means there is
    // none to show; the other three are still written.
    s.showPanelValues(3, 120, 4500, -1);
    EXPECT_FALSE(s.getSpeedCaption()->isVisible());
    EXPECT_FALSE(s.getSpeedLabel()->isVisible());
    auto d = dump();
    ASSERT_TRUE(d.IsObject());
    EXPECT_STREQ(d["labels"]["level"].GetString(), "3");
    EXPECT_STREQ(d["labels"]["score"].GetString(), "120");
    EXPECT_STREQ(d["labels"]["hiscore"].GetString(), "4500");
    // A hidden speed is reported as null, not as the text the label last held, so a reader of the
    // state can tell "none" from 0.
    EXPECT_TRUE(d["labels"]["speed"].IsNull());

    s.showPanelValues(0, 0, 0, 0);
    EXPECT_TRUE(s.getSpeedCaption()->isVisible());
    EXPECT_TRUE(s.getSpeedLabel()->isVisible());
    d = dump();
    EXPECT_STREQ(d["labels"]["speed"].GetString(), "0");
    EXPECT_STREQ(d["labels"]["level"].GetString(), "0");
    EXPECT_STREQ(d["labels"]["hiscore"].GetString(), "0");

    s.showPanelValues(9, 1234567, 1234567, 7);
    EXPECT_EQ(s.getSpeedLabel()->getString(), "7");
    // The score's text keeps six significant digits, as %g does, so 1234567 becomes 1.23457e+06,
    // while 4500 above comes out in full. Changing the number formatting would change what the
    // player sees here.
    EXPECT_EQ(s.getScoreLabel()->getString(), "1.23457e+06");
}

TEST_F(FrameTest, SoundIconTakesTheOtherPictureInPlace) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    vx::Sprite* icon = s.getSoundIcon();
    const Vec2 where = icon->getPosition();
    const vx::Texture2D* on = vx::Sprite::create("sound_on.png")->getTexture();
    const vx::Texture2D* off = vx::Sprite::create("sound_off.png")->getTexture();
    ASSERT_TRUE(on && off);
    // If both names led to one texture, the checks below could not tell whether the icon had
    // changed.
    ASSERT_NE(on, off);
    EXPECT_EQ(icon->getTexture(), on);

    s.setSoundIcon(false);
    // The same sprite takes another texture; it is not replaced by a new one. Pointers to the icon
    // held elsewhere stay valid, and its position needs no setting again.
    EXPECT_EQ(s.getSoundIcon(), icon);
    EXPECT_EQ(icon->getTexture(), off);
    EXPECT_EQ(icon->getPosition(), where);
    EXPECT_FALSE(s.soundIconShowsOn());
    // The string belongs to the temporary document, which lives until this comparison is done.
    // Keeping the pointer in a variable for later would leave it dangling.
    EXPECT_STREQ(dump()["icons"]["sound"].GetString(), "off");

    s.setSoundIcon(true);
    EXPECT_EQ(icon->getTexture(), on);
    EXPECT_STREQ(dump()["icons"]["sound"].GetString(), "on");

    s.setPauseIconVisible(false);
    EXPECT_FALSE(dump()["icons"]["pause"].GetBool());
    s.setPauseIconVisible(true);
    EXPECT_TRUE(dump()["icons"]["pause"].GetBool());
}

TEST_F(FrameTest, ClickPlaysTheSmallButtonSoundOnce) {
    auto b = buildAndRun(homeStyle());
    // Clears what building the scene recorded, so the check below sees just the sounds of
    // playClick.
    testing_support::takeEvents();
    b.layer->playClick();
    // Plain play: no loop, pitch 1, pan 0, gain 1.
    EXPECT_EQ(testing_support::takeEventValues("effect"), std::vector<std::string>{"small_button.mp3"});
}

// ---- buttons ----

TEST_F(FrameTest, EveryButtonReportsItsTouchesAndCommandsToTheScene) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    auto* d = vx::Director::getInstance();
    using P = vx::TouchPhase;
    using C = vx::CommandPhase;
    RoutedTouches routed;
    brick::CommandRouter& commands = routed.commands;
    size_t named = 0;
    for (const brick::ButtonName& name : brick::buttonNames()) {
        // Names without a drawn button are skipped, since there is nothing on the screen to touch.
        // The count at the end keeps the loop honest: four pad buttons, the action button, four
        // small ones and the like button make 10, and an empty name table would not pass.
        if (!brick::isDrawn(name.button)) continue;  // the back key
        ++named;
        SCOPED_TRACE(name.name);
        const ConsoleButton id = name.button;
        vx::Button* button = s.consoleButton(id);
        ASSERT_TRUE(button);
        EXPECT_EQ(button, s.getButton(id));
        const Rect r = box(button);
        const Vec2 centre{r.midX(), r.midY()};
        s.presses.clear();
        d->touchBegan(1, centre);
        EXPECT_TRUE(button->isHighlighted()) << "a touch looks pressed";
        EXPECT_EQ(commands.heldCount(), 1u) << "a touch is a press the router holds";
        // Moving on the button is the same press.
        d->touchMoved(1, centre);
        d->touchEnded(1, centre);
        // A touch that ends outside the button is cancelled.
        d->touchBegan(2, centre);
        d->touchEnded(2, {-100, -100});
        // A command goes to the button it names: a press begins, a release ends, a cancel
        // cancels; a second press of a held source is the same press.
        commands.send(brick::ButtonCommand{name.button, C::Press, 7});
        EXPECT_TRUE(button->isHighlighted()) << "a press by key looks pressed";
        commands.send(brick::ButtonCommand{name.button, C::Press, 7});
        commands.send(brick::ButtonCommand{name.button, C::Release, 7});
        // Source 7 let go with the release before, so this second one finds nothing held and is
        // dropped without a report.
        commands.send(brick::ButtonCommand{name.button, C::Release, 7});
        commands.send(brick::ButtonCommand{name.button, C::Press, 8});
        commands.send(brick::ButtonCommand{name.button, C::Cancel, 8});
        EXPECT_FALSE(button->isHighlighted());
        // The first four entries come from touches 1 and 2, the last four from command sources 7
        // and 8. The move, the repeated press and the repeated release leave no entry, so touches
        // and commands give the scene the same sequence.
        const std::vector<std::pair<ConsoleButton, P>> expected = {
            {id, P::Began}, {id, P::Ended}, {id, P::Began}, {id, P::Canceled},
            {id, P::Began}, {id, P::Ended}, {id, P::Began}, {id, P::Canceled}};
        EXPECT_EQ(s.presses, expected);
        // One router serves the whole loop, so a press left held here would spoil the held count
        // of the next button.
        EXPECT_EQ(commands.heldCount(), 0u);
    }
    EXPECT_EQ(named, 10u);
    EXPECT_EQ(brick::buttonNamed("shoot"), std::nullopt);
}

TEST_F(FrameTest, ACommandReachesOnlyAButtonATouchCouldReach) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    brick::CommandRouter commands;
    const brick::ButtonCommand pressLeft{brick::ConsoleButton::Left, vx::CommandPhase::Press, 1};
    const brick::ButtonCommand releaseLeft{brick::ConsoleButton::Left, vx::CommandPhase::Release, 1};
    vx::Button* left = s.getButton(ConsoleButton::Left);

    // Two cases in turn: hidden but enabled, then visible but disabled. Either one alone is enough
    // for the press to be dropped, and a dropped press is not held, so source 1 can press again
    // afterwards.
    left->setVisible(false);
    commands.send(pressLeft);
    left->setTouchEnabled(false);
    left->setVisible(true);
    commands.send(pressLeft);
    EXPECT_TRUE(s.presses.empty());
    EXPECT_EQ(commands.heldCount(), 0u);

    // Hidden while held: the release cancels, as a touch lifted off a hidden button does.
    left->setTouchEnabled(true);
    commands.send(pressLeft);
    left->setVisible(false);
    commands.send(releaseLeft);
    using P = vx::TouchPhase;
    EXPECT_EQ(s.presses, (std::vector<std::pair<ConsoleButton, P>>{{ConsoleButton::Left, P::Began},
                                                                   {ConsoleButton::Left, P::Canceled}}));

    // A press held when the scene goes is not released on the next one.
    left->setVisible(true);
    commands.send(pressLeft);
    // The router still holds source 1 when the new scene starts running. Its release belongs to
    // the old scene's button, so the new scene's Left button must not receive an end without a
    // beginning.
    auto next = buildAndRun(homeStyle());
    commands.send(releaseLeft);
    EXPECT_TRUE(next.layer->presses.empty());
}

// What the router tells as taken is what a recording of play writes: touches and keys alike,
// each press that took effect and the end of it, nothing it dropped.
TEST_F(FrameTest, TheRouterTellsTheTouchesAndKeysThatTookEffect) {
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    auto* d = vx::Director::getInstance();
    RoutedTouches routed;
    std::vector<std::string> taken;
    routed.commands.setTaken([&](const brick::ButtonCommand& c) {
        const char* phase = c.phase == vx::CommandPhase::Press     ? "press"
                            : c.phase == vx::CommandPhase::Release ? "release"
                                                                   : "cancel";
        taken.push_back(std::string(phase) + " " + brick::nameOf(c.button) + " " + std::to_string(c.source));
    });
    using C = vx::CommandPhase;
    using B = brick::ConsoleButton;
    const Rect left = box(s.getButton(ConsoleButton::Left));
    // Touches share the router's source numbers with keys, and the expected list shows them as
    // 5000 plus the touch number: touch 3 becomes source 5003, clear of the sources 7 to 9 used
    // here for commands.
    const Vec2 onLeft{left.midX(), left.midY()};
    d->touchBegan(3, onLeft);  // the mouse or a finger, as touch 3
    d->touchEnded(3, onLeft);
    d->touchBegan(4, onLeft);
    d->touchEnded(4, {-100, -100});  // slides off
    routed.commands.send(brick::ButtonCommand{B::Up, C::Release, 7});  // never pressed
    routed.commands.send(brick::ButtonCommand{B::Up, C::Press, 7});
    routed.commands.send(brick::ButtonCommand{B::Up, C::Press, 7});  // the same press
    s.getButton(ConsoleButton::Down)->setVisible(false);
    routed.commands.send(brick::ButtonCommand{B::Down, C::Press, 8});  // nothing to press
    routed.commands.send(brick::ButtonCommand{B::Down, C::Release, 8});
    // The back key has no drawn button, yet its press is taken and held like the others, until
    // something releases or cancels it.
    routed.commands.send(brick::ButtonCommand{B::Back, C::Press, 9});
    d->touchBegan(5, onLeft);
    // The window loses the player: the presses of the sources asked for end, then every other.
    routed.commands.cancelAll([](int source) { return source != 7; });
    // Touch 5 was cancelled just before, as source 5005, so lifting it now adds nothing. The one
    // press still held is source 7, which the filter spared.
    d->touchEnded(5, onLeft);
    EXPECT_EQ(routed.commands.heldCount(), 1u);
    routed.commands.cancelAll();
    // The release before any press, the second press of source 7 and both commands for the hidden
    // Down button are absent. The filtered cancel ends sources 9 and 5005, in the order they were
    // pressed, and the last one ends source 7.
    EXPECT_EQ(taken, (std::vector<std::string>{"press left 5003", "release left 5003", "press left 5004",
                                               "cancel left 5004", "press up 7", "press back 9", "press left 5005",
                                               "cancel back 9", "cancel left 5005", "cancel up 7"}));
    EXPECT_EQ(routed.commands.heldCount(), 0u);
    EXPECT_FALSE(s.getButton(ConsoleButton::Left)->isHighlighted());
}

TEST_F(FrameTest, AButtonThatOutlivesItsSceneCallsNothing) {
    auto b = buildAndRun(homeStyle());
    // This shared pointer keeps the button alive once its scene is gone, as an owner outside the
    // scene could.
    auto kept = std::static_pointer_cast<vx::Button>(b.layer->getButton(ConsoleButton::Left)->shared_from_this());
    // The counter is shared, so it can still be read after the scene and its list of presses are
    // destroyed.
    auto deliveries = b.layer->deliveries;
    std::weak_ptr<frame_test::TestConsoleScene> gone = b.layer;
    // The director has to let go of the old scene as well as this test: running an empty scene
    // takes its place, clearing b drops the test's own pointers, and the frame step comes before
    // the check that the layer is really gone.
    testing_support::runScene(vx::Scene::create());
    b = {};
    stepFrames(1);
    ASSERT_TRUE(gone.expired());
    // Calls the button's report directly, without a touch or the router. The handler has to notice
    // that its scene no longer exists; using the scene anyway would read freed memory.
    kept->deliver(vx::TouchPhase::Began);
    kept->deliver(vx::TouchPhase::Ended);
    EXPECT_EQ(*deliveries, 0);
}

// ---- missing assets ----

TEST_F(FrameTest, MissingAssetsLeaveGapsButNoCrash) {
    const auto empty = std::filesystem::temp_directory_path() / "vexmo-frame-no-assets";
    std::filesystem::create_directories(empty);
    // Has to come before the scene is built, because that is when the maps are loaded.
    vx::FileUtils::instance().setAssetRoot(empty.string());
    auto b = buildAndRun(homeStyle());
    auto& s = *b.layer;
    EXPECT_EQ(s.getBoardLayer(), nullptr);
    EXPECT_EQ(s.getTitleMap(), nullptr);
    // The map data object exists even without a map. It answers {-1, -1}, the same as for a cell
    // outside the grid, so callers need one check for both cases.
    ASSERT_TRUE(s.boardMapData());
    EXPECT_EQ(s.boardMapData()->getPositionFromGrid(0, 19), (Vec2{-1, -1}));
    s.setSoundIcon(false);
    s.showPanelValues(1, 2, 3, -1);
    EXPECT_FALSE(runner::dumpState().empty());

    // The intro still keeps its time and ends, with nothing to draw.
    s.startNormalIntro(true);
    // The end is expected at frame 331; the nine frames after it would show a second call. The
    // recorded number is the director's total frame count, so stepping frames before starting the
    // intro would shift it.
    stepFrames(340);
    EXPECT_EQ(s.introFinishedAt, (std::vector<int64_t>{331}));
    EXPECT_EQ(frame_test::countIntroCells(s), 0);
}

}  // namespace
