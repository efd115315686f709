#include "app/console_overlays.h"

#include <string>
#include <vector>

#include "app/key_bindings.h"
#include "engine/button.h"
#include "engine/director.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "frame/console_command.h"
#include "frame/console_view.h"

namespace app {

namespace {

// The console's colours: the screen, a lit cell, the bezel.
constexpr vx::Color4B kLcd{158, 173, 134, 255};
constexpr vx::Color4B kLit{24, 28, 20, 255};
constexpr vx::Color4B kBezel{30, 32, 38, 255};
constexpr vx::Color4B kBezelEdge{78, 82, 94, 255};
constexpr vx::Color4B kDim{0, 0, 0, 150};
// A warning light's amber.
constexpr vx::Color4B kAmber{244, 176, 48, 255};

const char* const kMatrixFont = "fonts/RingMatrix.ttf";
const char* const kTextFont = "fonts/arial.ttf";

vx::Size screen() { return vx::Director::getInstance()->getVisibleSize(); }

std::shared_ptr<vx::LayerGradient> block(vx::Rect r, vx::Color4B colour) {
    auto layer = vx::LayerGradient::create(colour, colour, {0, -1});
    layer->setContentSize(r.size);
    layer->setPosition(r.origin);
    return layer;
}

std::shared_ptr<vx::Label> text(const std::string& s, const char* font, float size, vx::Vec2 at, vx::Vec2 anchor,
                                vx::Color4B colour) {
    auto label = vx::Label::createWithTTF(s, font, size);
    label->setAnchorPoint(anchor);
    label->setPosition(at);
    label->setTextColor(colour);
    return label;
}

// A page's frame: the screen dimmed, a bezel and its LCD panel of the given share of the width.
vx::NodePtr panel(float widthShare, float heightShare, vx::Rect& lcd) {
    const vx::Size s = screen();
    auto root = vx::Node::create();
    root->setContentSize(s);
    root->addChild(block({0, 0, s.width, s.height}, kDim));
    const float w = widthShare * s.width, h = heightShare * s.width, rim = 0.03f * s.width;
    const vx::Rect outer{0.5f * (s.width - w), 0.5f * (s.height - h), w, h};
    root->addChild(block(outer, kBezelEdge));
    root->addChild(block({outer.minX() + 2, outer.minY() + 2, w - 4, h - 4}, kBezel));
    lcd = {outer.minX() + rim, outer.minY() + rim, w - 2 * rim, h - 2 * rim};
    root->addChild(block(lcd, kLcd));
    return root;
}

// The plate that says saving does not work: an amber light and "NO SAVE" on a bezel plate,
// its lower left corner at the origin.
vx::NodePtr savingMark() {
    const float W = screen().width;
    auto caption = text("NO SAVE", kTextFont, 0.03f * W, {0, 0}, {0, 0.5f}, kAmber);
    const float h = 0.042f * W, pad = 0.25f * h, light = 0.4f * h;
    const float w = pad + light + pad + caption->getContentSize().width + pad;
    auto root = vx::Node::create();
    root->setContentSize({w, h});
    root->addChild(block({0, 0, w, h}, kBezelEdge));
    root->addChild(block({1, 1, w - 2, h - 2}, kBezel));
    root->addChild(block({pad, 0.5f * (h - light), light, light}, kAmber));
    caption->setPosition({pad + light + pad, 0.5f * h});
    root->addChild(caption);
    return root;
}

// Where the plate goes: on the body, just over the left end of the bezel round the screen's
// frame (the bezel reaches 0.08 of the width above the frame and 0.037 left of it); the screen's
// top left corner without a console.
vx::Vec2 savingMarkPlace() {
    const vx::Size s = screen();
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    const vx::Rect frame = view ? view->screenFrameBox() : vx::Rect{};
    if (frame.size.width <= 0) return {0.02f * s.width, 0.94f * s.height};
    return {frame.minX() - 0.037f * s.width, frame.maxY() + 0.087f * s.width};
}

}  // namespace

// One of the question's two choices: a button the size of its block, shown lit when chosen.
struct ConsoleOverlays::Choice {
    std::shared_ptr<vx::Button> button;
    std::shared_ptr<vx::LayerGradient> lit;
    std::shared_ptr<vx::Label> label;
    void show(bool chosen) {
        lit->setVisible(chosen);
        label->setTextColor(chosen ? kLcd : kLit);
    }
};

ConsoleOverlays::ConsoleOverlays() = default;

ConsoleOverlays::~ConsoleOverlays() {
    for (auto* c : {&yes_, &no_})
        if (*c) (*c)->button->addTouchEventListener(nullptr);
    if (pageRoot_ || mark_) vx::Director::getInstance()->clearOverlay();
}

void ConsoleOverlays::present(vx::NodePtr root, bool modal) {
    pageRoot_ = std::move(root);
    modal_ = modal;
    refresh();
}

void ConsoleOverlays::refresh() {
    auto* director = vx::Director::getInstance();
    if (mark_) mark_->removeFromParent();
    if (pageRoot_) {
        if (mark_) pageRoot_->addChild(mark_);
        director->setOverlay(pageRoot_, modal_);
    } else if (mark_) {
        director->setOverlay(mark_, false);
    } else {
        director->clearOverlay();
    }
}

void ConsoleOverlays::showSavingFails(bool failing) {
    if (!failing) {
        if (!mark_) return;
        mark_->removeFromParent();
        mark_ = nullptr;
        refresh();
        return;
    }
    const vx::Vec2 place = savingMarkPlace();
    if (mark_) {
        if (mark_->getPosition() != place) mark_->setPosition(place);
        return;
    }
    mark_ = savingMark();
    mark_->setPosition(place);
    refresh();
}

void ConsoleOverlays::close() {
    if (page_ == Page::None) return;
    page_ = Page::None;
    present(nullptr, false);
}

void ConsoleOverlays::askQuit(std::function<void(bool)> answer) {
    close();
    answer_ = std::move(answer);
    vx::Rect lcd;
    vx::NodePtr root = panel(0.7f, 0.46f, lcd);
    const float W = screen().width;
    root->addChild(text("Quit?", kMatrixFont, 0.1f * W, {lcd.midX(), lcd.maxY() - 0.05f * W}, {0.5f, 1}, kLit));
    auto makeChoice = [&](const char* caption, float centreX, bool yes) {
        auto c = std::make_unique<Choice>();
        const vx::Size size{0.22f * W, 0.1f * W};
        const vx::Rect r{centreX - 0.5f * size.width, lcd.minY() + 0.05f * W, size.width, size.height};
        c->button = std::make_shared<vx::Button>();
        c->button->setAnchorPoint({0, 0});
        c->button->setContentSize(size);
        c->button->setPosition(r.origin);
        c->button->setPressedActionEnabled(false);
        c->button->addTouchEventListener([this, yes](vx::Button*, vx::TouchPhase phase) {
            if (phase == vx::TouchPhase::Began) highlight(yes);
            if (phase == vx::TouchPhase::Ended) this->answer(yes);
        });
        root->addChild(block({r.minX() - 3, r.minY() - 3, size.width + 6, size.height + 6}, kLit));
        root->addChild(block(r, kLcd));
        c->lit = block(r, kLit);
        root->addChild(c->lit);
        c->label = text(caption, kMatrixFont, 0.06f * W, {r.midX(), r.midY()}, {0.5f, 0.5f}, kLit);
        root->addChild(c->label);
        root->addChild(c->button);
        return c;
    };
    yes_ = makeChoice("YES", lcd.minX() + 0.28f * lcd.size.width, true);
    no_ = makeChoice("NO", lcd.minX() + 0.72f * lcd.size.width, false);
    // No is chosen at the start: Enter or the action button pressed at once goes on playing.
    highlight(false);
    page_ = Page::Quit;
    present(root, true);
}

void ConsoleOverlays::highlight(bool yes) {
    yesSelected_ = yes;
    if (yes_) yes_->show(yes);
    if (no_) no_->show(!yes);
}

void ConsoleOverlays::answer(bool yes) {
    if (page_ != Page::Quit) return;
    auto reply = std::move(answer_);
    answer_ = nullptr;
    close();
    if (reply) reply(yes);
}

void ConsoleOverlays::toggleKeysPage() {
    if (page_ == Page::Quit) return;
    if (page_ == Page::Keys) {
        close();
        return;
    }
    close();
    vx::Rect lcd;
    vx::NodePtr root = panel(0.86f, 0.95f, lcd);
    const float W = screen().width;
    root->addChild(text("KEYS", kMatrixFont, 0.07f * W, {lcd.midX(), lcd.maxY() - 0.03f * W}, {0.5f, 1}, kLit));
    auto lines = keyHelpLines();
    if (auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene()))
        for (auto& line : gameHelpLines(view->consoleSceneName())) lines.push_back(std::move(line));
    const float size = 0.036f * W, step = 1.45f * size;
    float y = lcd.maxY() - 0.13f * W;
    for (const auto& [keys, button] : lines) {
        root->addChild(text(keys, kTextFont, size, {lcd.minX() + 0.04f * W, y}, {0, 1}, kLit));
        root->addChild(text(button, kTextFont, size, {lcd.maxX() - 0.04f * W, y}, {1, 1}, kLit));
        y -= step;
    }
    // A touch anywhere closes the page.
    auto closer = std::make_shared<vx::Button>();
    closer->setAnchorPoint({0, 0});
    closer->setContentSize(screen());
    closer->setPressedActionEnabled(false);
    closer->addTouchEventListener([this](vx::Button*, vx::TouchPhase phase) {
        if (phase == vx::TouchPhase::Ended && page_ == Page::Keys) close();
    });
    root->addChild(closer);
    page_ = Page::Keys;
    present(root, true);
}

void ConsoleOverlays::showHint(int64_t untilFrame) {
    if (page_ != Page::None) return;
    const vx::Size s = screen();
    auto root = vx::Node::create();
    root->setContentSize(s);
    const float size = 0.045f * s.width;
    const vx::Rect r{0.5f * s.width - 0.17f * s.width, 0.955f * s.height - 1.6f * size, 0.34f * s.width, 1.6f * size};
    root->addChild(block({r.minX() - 3, r.minY() - 3, r.size.width + 6, r.size.height + 6}, kBezel));
    root->addChild(block(r, kLcd));
    root->addChild(text("F1: keys", kTextFont, size, {r.midX(), r.midY()}, {0.5f, 0.5f}, kLit));
    hintUntil_ = untilFrame;
    page_ = Page::Hint;
    present(root, false);
}

void ConsoleOverlays::tick(int64_t frame) {
    if (page_ == Page::Hint && frame >= hintUntil_) close();
}

bool ConsoleOverlays::take(const vx::Command& c) {
    // Releases always go on: a press the scene took before the page came up must end there.
    const bool press = c.phase == vx::CommandPhase::Press;
    if (c.id == kKeysPageCommand) {
        if (press) toggleKeysPage();
        return true;
    }
    if (page_ == Page::Keys) {
        if (press) close();
        return press;
    }
    if (page_ != Page::Quit) return c.id >= kKeysPageCommand;  // Y and N mean nothing then
    if (!press) return c.id >= kKeysPageCommand;
    using B = brick::CommandButton;
    switch (c.id) {
    case kYesCommand: answer(true); break;
    case kNoCommand: answer(false); break;
    case static_cast<int>(B::Back): answer(false); break;
    case static_cast<int>(B::Left):
    case static_cast<int>(B::Right):
    case static_cast<int>(B::Up):
    case static_cast<int>(B::Down): highlight(!yesSelected_); break;
    case static_cast<int>(B::Action):
    case static_cast<int>(B::SP): answer(yesSelected_); break;
    default: break;
    }
    return true;
}

}  // namespace app
