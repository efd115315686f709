/*
 * Builds the drawn console and runs its buttons, panel and intro animation. buildFrame() lays the
 * parts out from the screen size and the pictures' sizes, passing positions from one step to the
 * next through the scene's own setters and getters. A button command arrives at
 * takeButtonCommand(), which moves the drawn button and calls onConsoleButton(). The intro is a
 * chain of delayed steps sharing one row index: rows light from the bottom up, then clear from the
 * top down, and a finishing hook is called at the end.
 */
#include "frame/console_scene.h"

#include <algorithm>

#include "board/cuti.h"
#include "engine/action.h"
#include "engine/audio/audio.h"
#include "engine/director.h"
#include "frame/console_log.h"

namespace brick {

namespace {

constexpr int kBoardColumns = 10;
// Rows run from 0 at the top to 19 at the bottom, so the board has 20 of them.
constexpr int kLastRow = 19;

constexpr float kNormalLitWait = 0.15f;
constexpr float kNormalDarkWait = 0.125f;
constexpr float kQuickWait = 0.015f;
constexpr float kTitleBlinkWait = 0.35f;

const char* const kPanelFont = "fonts/arial.ttf";
const char* const kTitleFont = "fonts/RingMatrix.ttf";
const char* const kPadImage = "move_btn.png";
// Share of the body's width between its edges and the pad's left edge / the action button's right.
constexpr float kControlInset = 0.04f;
// A small button's touch area: 124 of 1920 points of the screen's height (44 points on a phone).
constexpr float kSmallTouchShare = 124.0f / 1920.0f;

// The name is shared by all the cells of one row, which lets a whole row be removed with a single
// call.
std::string introRowName(int row) { return "intro_grid_" + cuti::doubleToString(row); }

vx::Size visibleSize() { return vx::Director::getInstance()->getVisibleSize(); }

// Size of a picture without putting it on the scene; (0, 0) when the file is missing.
vx::Size pictureSize(const std::string& file) {
    auto frame = vx::SpriteFrame::createFromFile(file);
    return frame ? frame->getContentSize() : vx::Size{};
}

// Gives (0, 0) for a missing node, so the layout sums still work when a map or layer could not be
// loaded.
vx::Size sizeOf(const vx::Node* node) { return node ? node->getContentSize() : vx::Size{}; }

}  // namespace

ConsoleScene::ConsoleScene() = default;

ConsoleScene::~ConsoleScene() = default;

void ConsoleScene::initBackground() {
    initWithColor({41, 92, 237, 255}, {103, 140, 249, 255}, {0, -1});
    setContentSize(visibleSize());
}

// The order matters. addBg() sets the positions the other steps read, and addControlBtn() fits its
// row between the up and action buttons that addPlayBtn() has placed.
void ConsoleScene::buildFrame() {
    addBg();
    addPlayBtn();
    addControlBtn();
    addInfo();
    addStateImage();
}

void ConsoleScene::addBg() {
    const FrameStyle style = frameStyle();
    const vx::Size screen = visibleSize();
    const float W = screen.width, H = screen.height;

    body_ = vx::Sprite::create("big_rect.png");
    body_->setAnchorPoint({0, 1});
    const vx::Size body = body_->getContentSize();
    // The anchor is the top-left corner, so this centres the body across the screen and puts its
    // top at 99% of the height.
    body_->setPosition(0.5f * W - 0.5f * body.width, 0.99f * H);
    addChild(body_, 100);
    const vx::Vec2 bodyPos = body_->getPosition();

    screenFrame_ = vx::Sprite::create("small_rect.png");
    screenFrame_->setAnchorPoint({0.5f, 0.5f});
    screenFrame_->setPosition(bodyPos.x + 0.49f * body.width, bodyPos.y - 0.505f * body.height);
    addChild(screenFrame_, 101);
    const vx::Size frame = screenFrame_->getContentSize();
    const vx::Vec2 framePos = screenFrame_->getPosition();

    if (style.likeButton) {
        like_ = vx::Button::create("Button_181.png");
        like_->setAnchorPoint({1, 0});
        // Anchored at its bottom-right corner, the button stands level with the bottom edge of the
        // body, which hangs down from 0.99 * H.
        like_->setPosition(0.99f * W, 0.99f * H - body.height);
        wire(like_, ConsoleButton::Like);
        addChild(like_, kLikeButtonZ);
    }

    // The board: the map node stays at the origin, its layer is placed.
    const vx::Vec2 layerPos{framePos.x - 0.49f * frame.width, framePos.y};
    boardMap_ = vx::TMXTiledMap::create("map.tmx");
    boardLayer_ = nullptr;
    if (boardMap_) {
        addChild(boardMap_, 1);
        boardLayer_ = boardMap_->getLayer("background");
    }
    if (boardLayer_) {
        boardLayer_->setAnchorPoint({0, 0.5f});
        boardLayer_->setPosition(layerPos);
    }
    // From here on a missing board layer counts as zero-sized: the divider then stands at
    // layerPos.x and the rest of the frame is still placed.
    const vx::Size layer = sizeOf(boardLayer_);

    divider_ = vx::Sprite::create("small_line.png");
    divider_->setAnchorPoint({0, 0.5f});
    divider_->setPosition(layerPos.x + layer.width, framePos.y);
    addChild(divider_, 2);
    const float lineRight = divider_->getPositionX() + divider_->getContentSize().width;

    panelBg_ = vx::Sprite::create("bg.png");
    panelBg_->setAnchorPoint({0, 0.5f});
    panelBg_->setPosition(lineRight, layerPos.y);
    addChild(panelBg_, 0);

    // The preview's top-left corner: just right of the divider, a quarter of the board's height
    // above the board's middle.
    const vx::Vec2 previewPos{lineRight, layerPos.y + 0.25f * layer.height};
    previewMap_ = vx::TMXTiledMap::create("mini_map.tmx");
    previewLayer_ = nullptr;
    if (previewMap_) {
        addChild(previewMap_, 1);
        previewLayer_ = previewMap_->getLayer("background");
    }
    if (previewLayer_) {
        previewLayer_->setAnchorPoint({0, 1});
        previewLayer_->setPosition(previewPos);
    }
    const vx::Size preview = sizeOf(previewLayer_);

    if (style.titlePicture) {
        titleMap_ = vx::TMXTiledMap::create("mapVexmo.tmx");
        if (titleMap_) {
            titleMap_->setName("layer_Vexmo");
            addChild(titleMap_, 1);
            if (vx::TMXLayer* numLayer = titleMap_->getLayer("numLayer")) {
                numLayer->setAnchorPoint({0, 0.5f});
                numLayer->setPosition(layerPos);
                // The layer may be taken off the scene before the blink is stopped.
                std::weak_ptr<vx::Node> weakLayer = numLayer->weak_from_this();
                // Makes a fresh action for each half of the blink. It captures the weak pointer by
                // value, so the action neither keeps the layer alive nor touches it once it is
                // gone.
                auto showLayer = [weakLayer](bool shown) {
                    return vx::CallFunc::create([weakLayer, shown] {
                        if (auto n = weakLayer.lock()) n->setVisible(shown);
                    });
                };
                auto blink = vx::RepeatForever::create(
                    vx::Sequence::create(vx::DelayTime::create(kTitleBlinkWait), showLayer(false),
                                         vx::DelayTime::create(kTitleBlinkWait), showLayer(true)));
                // The blink runs on the scene, not on the layer, so removing the layer does not
                // end it; the tag is the handle for stopping it.
                blink->setTag(kTitleBlinkTag);
                runAction(blink);
            }
        }
    }

    const float padHeight = pictureSize(kPadImage).height;
    setBoardOriginX(layerPos.x + 0.5f * layer.width - 0.5f * layer.width);
    // The layer is anchored at the middle of its left edge, so half its height below that is the
    // board's bottom. With the x above this gives the board's bottom-left corner, to which
    // lightRow() adds tile positions.
    setBoardOriginY(layerPos.y - 0.5f * layer.height);
    setRightOfFrameX(framePos.x + 0.5f * frame.width + 0.1f * W);
    setNearFrameBottomY(framePos.y - 0.45f * frame.height);
    setQuarterFrameHeight(0.25f * frame.height);
    // The pad and the action button stand inside the body's rim, as far in from either side
    // (of the screen's edges when there is no body picture).
    const float shellLeft = body.width > 0 ? bodyPos.x : 0, shellWidth = body.width > 0 ? body.width : W;
    // For a body 1000 wide starting at x = 20, the action button ends at 20 + 960 = 980 and the
    // pad starts at 20 + 40 = 60, both 40 inside the rim.
    setActionButtonRight(shellLeft + (1 - kControlInset) * shellWidth);
    setPadLeft(shellLeft + kControlInset * shellWidth);
    setPadTop(framePos.y - 0.5f * frame.height - 0.2f * padHeight);
    // Halfway between the divider's right edge and the frame's right edge, which is the middle of
    // the side panel.
    setPanelCentreX(0.5f * ((framePos.x + 0.5f * frame.width) + lineRight));
    setScoreCaptionTop(framePos.y + 0.48f * frame.height);
    setLevelCaptionTop(previewPos.y - 1.25f * preview.height);
    setSoundIconBottom(framePos.y - 0.47f * frame.height);

    // Both MapData objects get the bottom-left corner of their layer. The board's is already
    // stored that way; previewPos is a top-left corner, so the preview's height is taken off.
    boardMapData_ = std::make_unique<MapData>(getBoardOriginX(), getBoardOriginY(), boardLayer_);
    previewMapData_ = std::make_unique<MapData>(previewPos.x, previewPos.y - preview.height, previewLayer_);
}

// Lays the four pad buttons out as a cross on a three by three grid of button-sized cells. With
// 100 by 100 buttons, padLeft 60 and padTop 500, left and right start at x 60 and 260 with their
// middle at y 350. Up and down start at x 160, covering y 400 to 500 and 200 to 300.
void ConsoleScene::addPlayBtn() {
    const float padLeft = getPadLeft(), padTop = getPadTop();

    left_ = vx::Button::create(kPadImage);
    const vx::Size pad = left_->getContentSize();
    left_->setAnchorPoint({0, 0.5f});
    left_->setPosition(padLeft, padTop - 1.5f * pad.height);
    const float middleY = left_->getPositionY();

    right_ = vx::Button::create(kPadImage);
    right_->setAnchorPoint({0, 0.5f});
    right_->setPosition(padLeft + 2 * pad.width, middleY);

    up_ = vx::Button::create(kPadImage);
    up_->setAnchorPoint({0, 1});
    up_->setPosition(padLeft + pad.width, padTop);

    down_ = vx::Button::create(kPadImage);
    down_->setAnchorPoint({0, 0.5f});
    down_->setPosition(up_->getPositionX(), middleY - pad.height);

    action_ = vx::Button::create("shoot_btn.png");
    action_->setAnchorPoint({1, 0.5f});
    action_->setPosition(getActionButtonRight(), middleY);

    wire(left_, ConsoleButton::Left);
    wire(right_, ConsoleButton::Right);
    wire(up_, ConsoleButton::Up);
    wire(down_, ConsoleButton::Down);
    wire(action_, ConsoleButton::Action);
    for (auto* b : {&left_, &right_, &up_, &down_, &action_}) addChild(*b, 0);

    title_ = vx::Label::createWithTTF("BRICK \n  GAME", kTitleFont, 0.5f * down_->getContentSize().height);
    title_->setRotation(-45);
    title_->setAnchorPoint({0.5f, 1});
    title_->setPosition(right_->getPositionX() + right_->getContentSize().width, down_->getPositionY());
    addChild(title_, 0);
}

void ConsoleScene::addControlBtn() {
    static const char* const kCaptions[4] = {"ON/OFF", "MUSIC", "RESET", "S/P"};
    static const ConsoleButton kIds[4] = {ConsoleButton::OnOff, ConsoleButton::Music, ConsoleButton::Reset,
                                          ConsoleButton::SP};
    vx::ButtonPtr* buttons[4] = {&onOff_, &music_, &reset_, &sp_};

    for (int i = 0; i < 4; ++i) {
        auto& b = *buttons[i];
        b = vx::Button::create(kPadImage);
        b->setScale(0.4f);
        b->setAnchorPoint({0, 1});
        wire(b, kIds[i]);
    }
    // The width as drawn, after the 0.4 scale. It also serves as the button's height when the
    // captions are placed below.
    const float s = onOff_->getContentSize().width * onOff_->getScale();
    const float upX = up_ ? up_->getPositionX() : 0;
    const float upY = up_ ? up_->getPositionY() : 0;
    const float d = upX + sizeOf(up_.get()).width;
    const float e = action_ ? action_->getPositionX() : d;
    // Four gaps, one before each button, so the last button ends flush with the action button's
    // right edge. With d = 360, e = 980 and s = 40 the gap is (620 - 160) / 4 = 115; the buttons
    // start at 475, 630, 785 and 940, and the last ends at 980.
    const float gap = ((e - d) - 4 * s) * 0.25f;

    for (int i = 0; i < 4; ++i) {
        auto& b = *buttons[i];
        b->setPosition(d + gap + i * (gap + s), upY);
        addChild(b, 0);
    }
    for (int i = 0; i < 4; ++i) {
        auto caption = vx::Label::createWithTTF(kCaptions[i], kPanelFont, 0.38f * s);
        caption->setAnchorPoint({0.5f, 1});
        caption->setPosition((*buttons[i])->getPositionX() + 0.5f * s, upY - 1.1f * s);
        // Only the S/P caption is tagged, so that it can be found among the scene's children.
        if (i == 3) caption->setTag(kSpCaptionTag);
        smallCaptions_[i] = caption;
        addChild(caption, 0);
        // A finger-sized touch area over the button and its caption (when the row has room).
        if (gap <= 0) continue;
        const float side = kSmallTouchShare * visibleSize().height;
        // Wide enough for a finger but at most 0.9 of the distance between neighbouring buttons,
        // and never narrower than the button. On a screen 1920 high the side is 124: with s = 40
        // and a gap of 115 the width is 124, with a gap of 60 it is 90. As the gap is positive
        // here, neighbouring areas cannot overlap.
        const float width = std::max(s, std::min(side, 0.9f * (gap + s)));
        const float height = std::max(s, side);
        // Halfway between the button's top and the caption's bottom, so the area is centred on the
        // two together.
        const float middleY = 0.5f * (upY + (caption->getPositionY() - caption->getContentSize().height));
        const float middleX = caption->getPositionX();
        (*buttons[i])->setTouchArea({middleX - 0.5f * width, middleY - 0.5f * height, width, height});
    }
}

// Uses fontSize_, which addInfo() sets before its first call. The label is anchored at the middle
// of its top edge, so the panel's positions are tops of lines. The caller places it and adds it to
// the scene.
vx::LabelPtr ConsoleScene::makePanelLabel(const std::string& text, bool trueType) const {
    auto label = trueType ? vx::Label::createWithTTF(text, kPanelFont, fontSize_)
                          : vx::Label::createWithSystemFont(text, kPanelFont, fontSize_);
    label->setColor(vx::Color3B::BLACK);
    label->setAnchorPoint({0.5f, 1});
    return label;
}

void ConsoleScene::addInfo() {
    const FrameStyle style = frameStyle();
    const bool tt = style.trueTypePanelFont;
    fontSize_ = 0.035f * visibleSize().width;
    const float panelCentreX = getPanelCentreX();

    // Each value sits just under its caption.
    auto below = [](const vx::LabelPtr& above, float factor) {
        // The factor counts heights of the label above. With its top at 500 and a height of 40, a
        // factor of 1.1 puts the next top at 456, leaving a gap of 4.
        return vx::Vec2{above->getPositionX(), above->getPositionY() - factor * above->getContentSize().height};
    };

    scoreCaption_ = makePanelLabel("Score", tt);
    scoreCaption_->setPosition(panelCentreX, getScoreCaptionTop());
    hiScoreCaption_ = makePanelLabel("Hi-Score", tt);
    // Two and a half caption heights down, which leaves room for the score's value between the two
    // captions.
    hiScoreCaption_->setPosition(panelCentreX, getScoreCaptionTop() - 2.5f * scoreCaption_->getContentSize().height);
    levelCaption_ = makePanelLabel("Level", tt);
    levelCaption_->setPosition(panelCentreX, getLevelCaptionTop());
    scoreValue_ = makePanelLabel("0", tt);
    scoreValue_->setPosition(below(scoreCaption_, 1.1f));
    hiScoreValue_ = makePanelLabel("0", tt);
    hiScoreValue_->setPosition(below(hiScoreCaption_, 1.1f));
    levelValue_ = makePanelLabel("0", tt);
    levelValue_->setPosition(below(levelCaption_, 1.1f));
    for (auto* l : {&scoreCaption_, &hiScoreCaption_, &levelCaption_, &scoreValue_, &hiScoreValue_, &levelValue_})
        addChild(*l, 0);

    if (style.speedPair) {
        speedCaption_ = makePanelLabel(style.speedCaption, tt);
        speedCaption_->setPosition(below(levelValue_, 2.2f));
        speedValue_ = makePanelLabel(style.speedValue, tt);
        speedValue_->setPosition(below(speedCaption_, 1.1f));
        // A hidden pair is still created and placed, so showPanelValues() can bring it up later
        // without any layout.
        speedCaption_->setVisible(!style.speedPairHidden);
        speedValue_->setVisible(!style.speedPairHidden);
        addChild(speedCaption_, 0);
        addChild(speedValue_, 0);
    }
}

void ConsoleScene::addStateImage() {
    const FrameStyle style = frameStyle();
    soundIconOn_ = style.soundIconOn;
    soundIcon_ = vx::Sprite::create(soundIconOn_ ? "sound_on.png" : "sound_off.png");
    soundIcon_->setAnchorPoint({0.5f, 0});
    soundIcon_->setPosition(getPanelCentreX(), getSoundIconBottom());
    addChild(soundIcon_, 0);

    pauseIcon_ = vx::Sprite::create("coffee.png");
    pauseIcon_->setAnchorPoint({0.5f, 0});
    // Stands above the sound icon and is measured from that icon's height, so the sound icon has
    // to be created first.
    pauseIcon_->setPosition(getPanelCentreX(), getSoundIconBottom() + 1.25f * soundIcon_->getContentSize().height);
    pauseIcon_->setVisible(style.pauseIconVisible);
    addChild(pauseIcon_, 0);
}

void ConsoleScene::wire(const vx::ButtonPtr& button, ConsoleButton id) {
    if (!button) return;
    button->setTouchEnabled(true);
    button->setPressedActionEnabled(true);
    // A touch on it is its command (a drawn button's number is its command's), which comes back
    // through the router to takeButtonCommand() as a key's does.
    button->setCommand(static_cast<int>(id));
}

// Gives nullptr for a button that has not been built, such as Like when the style leaves it out,
// so callers must check.
vx::Button* ConsoleScene::getButton(ConsoleButton b) const {
    switch (b) {
        case ConsoleButton::Left: return left_.get();
        case ConsoleButton::Right: return right_.get();
        case ConsoleButton::Up: return up_.get();
        case ConsoleButton::Down: return down_.get();
        case ConsoleButton::Action: return action_.get();
        case ConsoleButton::OnOff: return onOff_.get();
        case ConsoleButton::Music: return music_.get();
        case ConsoleButton::Reset: return reset_.get();
        case ConsoleButton::SP: return sp_.get();
        case ConsoleButton::Like: return like_.get();
        case ConsoleButton::Back: return nullptr;  // the back key is not drawn
    }
    return nullptr;
}

// The result tells the router whether to remember the press: false means the button did not take
// it, and its later release will not be passed on. The button's look changes before the handler
// runs.
bool ConsoleScene::takeButtonCommand(ConsoleButton id, vx::CommandPhase phase) {
    vx::Button* button = getButton(id);
    if (!button || !button->isRunning()) return false;
    auto keepAlive = weak_from_this().lock();  // the handler may drop the scene's last owner
    // As a touch would: the button takes a press only when it could be touched, and a press that
    // ends on a button hidden meanwhile is cancelled.
    switch (phase) {
    case vx::CommandPhase::Press:
        if (!button->isTouchEnabled() || !button->isVisibleInTree()) return false;
        button->holdDown();
        onConsoleButton(id, vx::TouchPhase::Began);
        return true;
    case vx::CommandPhase::Release: {
        // Visibility decides between Ended and Canceled, and is read before letGo() and the
        // handler can change anything. Unlike a press, a release does not ask whether touch is
        // enabled, so a button disabled while held still gets its end.
        const bool shown = button->isVisibleInTree();
        button->letGo();
        onConsoleButton(id, shown ? vx::TouchPhase::Ended : vx::TouchPhase::Canceled);
        return true;
    }
    case vx::CommandPhase::Cancel:
        button->letGo();
        onConsoleButton(id, vx::TouchPhase::Canceled);
        return true;
    }
    return false;
}

vx::Label* ConsoleScene::getSmallButtonCaption(int index) const {
    // Indexes follow the row from left to right: 0 ON/OFF, 1 MUSIC, 2 RESET, 3 S/P. Before
    // addControlBtn() has run there is no caption to give.
    if (index < 0 || index >= static_cast<int>(smallCaptions_.size())) return nullptr;
    return smallCaptions_[index].get();
}

vx::Label* ConsoleScene::panelValueLabel(const std::string& key) const {
    if (key == "score") return scoreValue_.get();
    if (key == "hiscore") return hiScoreValue_.get();
    if (key == "level") return levelValue_.get();
    // The fourth value answers to the name its caption gives it.
    const std::string fourth = speedCaption_ ? speedCaption_->getString() : std::string();
    // Compares the caption's visible text exactly, so changing the wording from "Speed" or "Goal"
    // makes the key find nothing.
    if (key == "speed") return fourth == "Speed" ? speedValue_.get() : nullptr;
    if (key == "goal") return fourth == "Goal" ? speedValue_.get() : nullptr;
    return nullptr;
}

void ConsoleScene::setSoundIcon(bool on) {
    // Remembered even when there is no icon yet, but addStateImage() later sets it again from the
    // frame style.
    soundIconOn_ = on;
    if (!soundIcon_) return;
    // This sprite only loads the picture. Its frame is handed to the icon already on the scene,
    // which keeps its place and parent.
    auto picture = vx::Sprite::create(on ? "sound_on.png" : "sound_off.png");
    soundIcon_->setSpriteFrame(picture->getSpriteFrame());
}

void ConsoleScene::setPauseIconVisible(bool visible) {
    if (pauseIcon_) pauseIcon_->setVisible(visible);
}

void ConsoleScene::playClick() const { vx::soundEffects().playEffect("small_button.mp3", false, 1.0f, 0.0f, 1.0f); }

void ConsoleScene::showPanelValues(int level, int score, int hiScore, int speed) {
    if (levelValue_) levelValue_->setString(cuti::doubleToString(level));
    if (scoreValue_) scoreValue_->setString(cuti::doubleToString(score));
    if (hiScoreValue_) hiScoreValue_->setString(cuti::doubleToString(hiScore));
    // A negative speed hides the fourth caption and value and leaves their text as it was; 0 is a
    // real value and is shown.
    const bool shown = speed >= 0;
    if (speedCaption_) speedCaption_->setVisible(shown);
    if (speedValue_) {
        speedValue_->setVisible(shown);
        if (shown) speedValue_->setString(cuti::doubleToString(speed));
    }
}

// ---- intro line animation ----

void ConsoleScene::startNormalIntro(bool sound) {
    if (sound) vx::backgroundMusic().playBackgroundMusic("begin_music.mp3", false);
    // Starts at the bottom row; drawIntroLine() lights it at once, without a first wait.
    setIntroYIndex(kLastRow);
    drawIntroLine();
}

// Schedules the next step of either intro. The old action is stopped before the new one is
// started, because both carry the same tag and stopping afterwards would remove the new one too.
void ConsoleScene::runIntroStep(float delay, std::function<void()> step) {
    // Only one step is ever pending (when called from the pending step, this removes it: it is done).
    stopAllActionsByTag(kIntroStepTag);
    auto sequence = vx::Sequence::create(vx::DelayTime::create(delay), vx::CallFunc::create(std::move(step)));
    sequence->setTag(kIntroStepTag);
    // The step runs on this node, so it is dropped with the node and never calls a dead scene.
    runAction(sequence);
}

void ConsoleScene::lightRow(int row) {
    // Without a board layer no cells are made, but the steps that call this still run on to the
    // finishing hook.
    if (!boardLayer_) return;
    for (int x = 0; x < kBoardColumns; ++x) {
        vx::Sprite* tile = boardLayer_->getTileAt(x, row);
        auto cell = vx::Sprite::create("black_square.png");
        // Over a tile, the cell copies the tile's anchor and position so that it covers it
        // exactly. Where the board has no tile it falls back to the cell's bottom-left corner with
        // a matching anchor.
        cell->setAnchorPoint(tile ? tile->getAnchorPoint() : vx::Vec2{0, 0});
        const vx::Vec2 p = tile ? tile->getPosition() : boardLayer_->getPositionAt(x, row);
        // The tile's position is relative to the layer, but the cell is a child of the scene, so
        // the board's origin is added.
        cell->setPosition(p.x + getBoardOriginX(), p.y + getBoardOriginY());
        cell->setTag(INTRO_CELL_TAG);
        addChild(cell, 99, introRowName(row));
    }
}

// Lights the row at the index and moves the index up by one. After row 0 the index would be -1; it
// is put back to 0, and the next step begins clearing from the top.
void ConsoleScene::drawIntroLine() {
    const int row = getIntroYIndex();
    lightRow(row);
    setIntroYIndex(row - 1);
    if (getIntroYIndex() < 0) {
        CONSOLE_LOG("draw intro done...");
        setIntroYIndex(0);
        runIntroStep(kNormalDarkWait, [this] { clearIntroLine(); });
    } else {
        runIntroStep(kNormalLitWait, [this] { drawIntroLine(); });
    }
}

void ConsoleScene::clearIntroLine() {
    const int row = getIntroYIndex();
    removeAllChildrenWithName(introRowName(row));
    setIntroYIndex(row + 1);
    if (getIntroYIndex() > kLastRow) {
        CONSOLE_LOG("clear intro done...");
        // The index is reset before the hook is called, so a hook that starts another intro does
        // not have its start row overwritten here.
        setIntroYIndex(kLastRow);
        onIntroFinished();
    } else {
        runIntroStep(kNormalDarkWait, [this] { clearIntroLine(); });
    }
}

// Plays no music. The flag is only carried through the steps and handed to onQuickIntroFinished().
// Starting this during a normal intro replaces that one's pending step, so the two do not run side
// by side.
void ConsoleScene::quickIntro(bool flag) {
    setIntroYIndex(kLastRow);
    quickDrawIntroLine(flag);
}

void ConsoleScene::quickDrawIntroLine(bool flag) {
    const int row = getIntroYIndex();
    CONSOLE_LOG("enter draw line %i", row);
    lightRow(row);
    setIntroYIndex(row - 1);
    if (getIntroYIndex() < 0) {
        CONSOLE_LOG("draw intro done...");
        setIntroYIndex(0);
        runIntroStep(kQuickWait, [this, flag] { quickClearIntroLine(flag); });
    } else {
        runIntroStep(kQuickWait, [this, flag] { quickDrawIntroLine(flag); });
    }
}

// Clears one row per step from 0 down to 19. After row 19 the index reaches 20, which ends the
// chain.
void ConsoleScene::quickClearIntroLine(bool flag) {
    const int row = getIntroYIndex();
    removeAllChildrenWithName(introRowName(row));
    setIntroYIndex(row + 1);
    if (getIntroYIndex() > kLastRow) {
        CONSOLE_LOG("clear intro done...");
        setIntroYIndex(kLastRow);
        onQuickIntroFinished(flag);
    } else {
        runIntroStep(kQuickWait, [this, flag] { quickClearIntroLine(flag); });
    }
}

void ConsoleScene::removeIntroCells() {
    // Removes lit cells in whichever rows they stand. A pending step is not stopped by this and
    // would carry on from the current index; it is stopped through kIntroStepTag.
    for (int row = 0; row <= kLastRow; ++row) removeAllChildrenWithName(introRowName(row));
}

}  // namespace brick
