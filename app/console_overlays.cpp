#include "app/console_overlays.h"

#include <algorithm>
#include <cmath>
#include <cmath>
#include <string>
#include <vector>

#include "app/key_bindings.h"
#include "app/runner_script.h"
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
// The replay bar's light.
constexpr vx::Color4B kReplayRed{220, 40, 36, 255};

const char* const kMatrixFont = "fonts/RingMatrix.ttf";
const char* const kTextFont = "fonts/arial.ttf";
// The name of the "NO SAVE" plate's node, which is no part of a page.
const char* const kSavingMarkName = "saving-mark";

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
    root->setName(kSavingMarkName);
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

// The middle of the running console's board; the screen's middle without one.
vx::Vec2 boardCentre() {
    const vx::Size s = screen();
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    const brick::MapData* board = view ? view->boardMapData() : nullptr;
    if (!board) return {0.5f * s.width, 0.5f * s.height};
    // Cells by their lower left corners: the first and last, and the one beside the first.
    const vx::Vec2 a = board->getPositionFromGrid(0, 0), b = board->getPositionFromGrid(9, 19),
                   next = board->getPositionFromGrid(1, 0);
    const float cell = std::abs(next.x - a.x);
    return {0.5f * (a.x + b.x + cell), 0.5f * (a.y + b.y + cell)};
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

ConsoleOverlays::ConsoleOverlays() {
    vx::Director::getInstance()->setTouchBesideButtons([this](vx::Vec2 p) { touchedBesideTheButtons(p); });
}

ConsoleOverlays::~ConsoleOverlays() {
    auto* director = vx::Director::getInstance();
    director->setTouchBesideButtons(nullptr);
    for (auto* c : {&yes_, &no_})
        if (*c) (*c)->button->addTouchEventListener(nullptr);
    for (auto& b : barButtons_) b->addTouchEventListener(nullptr);
    // The page's buttons call into this object: the overlay goes before it does.
    if (pageRoot_ || mark_ || bar_) director->clearOverlay();
    pageRoot_ = nullptr;
    // The pages go while what they reach is still here.
    list_.reset();
    retired_.reset();
}

void ConsoleOverlays::present(vx::NodePtr root, bool modal) {
    pageRoot_ = std::move(root);
    if (pageRoot_) pageRoot_->setName(pageName());
    modal_ = modal;
    refresh();
}

std::string ConsoleOverlays::pageName() const {
    switch (page_) {
    case Page::Keys: return "keys";
    case Page::Quit: return "quit";
    case Page::List: return list_ ? list_->name() : "";
    case Page::Hint:
    case Page::None: break;
    }
    return "";
}

void ConsoleOverlays::refresh() {
    auto* director = vx::Director::getInstance();
    for (auto* part : {&bar_, &mark_})
        if (*part) (*part)->removeFromParent(false);
    vx::NodePtr root = pageRoot_;
    if (!root && bar_) {
        root = vx::Node::create();
        root->setContentSize(screen());
    }
    if (!root) {
        if (mark_) director->setOverlay(mark_, false);
        else director->clearOverlay();
        return;
    }
    if (bar_) root->addChild(bar_, -1);  // under a page, which dims it
    if (mark_) root->addChild(mark_, 1);
    // While a replay plays, the player's touches reach only the bar.
    director->setOverlay(root, modal_ || bar_ != nullptr);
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
    // A row's handler may be what closes its page: the page goes when the next one comes.
    retired_ = std::move(list_);
    if (services_.listenForInput) services_.listenForInput(nullptr);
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
    // The game's own buttons first: what the player in a game looks for.
    std::vector<std::pair<std::string, std::string>> lines;
    if (auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene()))
        lines = gameHelpLines(view->consoleSceneName());
    for (auto& line : keyHelpLines()) lines.push_back(std::move(line));
    const float size = 0.036f, step = 1.45f * size;
    // The title, the lines and a margin below them.
    vx::Rect lcd;
    vx::NodePtr root = panel(0.86f, std::max(0.95f, 0.2f + step * static_cast<float>(lines.size())), lcd);
    const float W = screen().width;
    root->addChild(text("KEYS", kMatrixFont, 0.07f * W, {lcd.midX(), lcd.maxY() - 0.03f * W}, {0.5f, 1}, kLit));
    float y = lcd.maxY() - 0.13f * W;
    for (const auto& [keys, button] : lines) {
        root->addChild(text(keys, kTextFont, size * W, {lcd.minX() + 0.04f * W, y}, {0, 1}, kLit));
        if (!button.empty())
            root->addChild(text(button, kTextFont, size * W, {lcd.maxX() - 0.04f * W, y}, {1, 1}, kLit));
        y -= step * W;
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
    // In the middle of the board, over the intro the player is watching.
    const vx::Vec2 centre = boardCentre();
    const float size = 0.045f * s.width, w = 0.34f * s.width, h = 1.6f * size;
    const vx::Rect r{centre.x - 0.5f * w, centre.y - 0.5f * h, w, h};
    root->addChild(block({r.minX() - 3, r.minY() - 3, r.size.width + 6, r.size.height + 6}, kBezel));
    root->addChild(block(r, kLcd));
    root->addChild(text("F1: keys", kTextFont, size, {r.midX(), r.midY()}, {0.5f, 0.5f}, kLit));
    hintUntil_ = untilFrame;
    page_ = Page::Hint;
    present(root, false);
}

void ConsoleOverlays::tick(int64_t frame) {
    if (page_ == Page::Hint && frame >= hintUntil_) close();
    // The scene has had a press the page let through (MUSIC): show what it changed.
    if (page_ == Page::List && redrawDue_) redrawPage();
}

bool ConsoleOverlays::take(const vx::Command& c) {
    // Releases always go on: a press the scene took before the page came up must end there.
    const bool press = c.phase == vx::CommandPhase::Press;
    if (c.id == kKeysPageCommand) {
        if (press) toggleKeysPage();
        return true;
    }
    if (const PageName* page = pageOfCommand(c.id)) {
        if (press) togglePage(page->name);
        return true;
    }
    if (page_ == Page::List) return takeInList(c);
    if (bar_ && page_ != Page::Keys && page_ != Page::Quit) return takeInReplay(c);
    if (page_ == Page::Keys) {
        if (press) close();
        return press;
    }
    if (page_ != Page::Quit) return c.id >= kKeysPageCommand;  // Y and N mean nothing then
    if (!press) return c.id >= kKeysPageCommand;
    using B = brick::ConsoleButton;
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

// The menu's pages.

void ConsoleOverlays::togglePage(const std::string& name) {
    if (page_ == Page::Quit) return;
    if (name == "keys") {
        toggleKeysPage();
        return;
    }
    if (pageName() == name) {
        close();
        return;
    }
    openPage(name);
}

void ConsoleOverlays::openPage(const std::string& name) {
    if (page_ == Page::Quit) return;
    if (name == "keys") {
        if (page_ != Page::Keys) toggleKeysPage();
        return;
    }
    std::unique_ptr<ConsolePage> page = makePage(name, *this);
    if (!page) return;
    close();
    list_ = std::move(page);
    highlighted_ = 0;
    page_ = Page::List;
    redrawPage();
}

void ConsoleOverlays::moveHighlight(int step) {
    const std::vector<PageRow> rows = list_->rows();
    if (rows.empty()) return;
    const size_t n = rows.size();
    size_t i = highlighted_ % n;
    for (size_t tried = 0; tried < n; ++tried) {
        i = (i + n + static_cast<size_t>(step < 0 ? n - 1 : 1)) % n;
        if (rows[i].canBeHighlighted()) break;
    }
    highlighted_ = i;
}

bool ConsoleOverlays::takeInList(const vx::Command& c) {
    const bool press = c.phase == vx::CommandPhase::Press;
    if (list_->take(c)) {
        if (page_ == Page::List) redrawPage();
        return true;
    }
    // Releases go on (a press the scene took before the page came up ends there), and MUSIC
    // still switches the sound.
    using B = brick::ConsoleButton;
    if (c.id == static_cast<int>(B::Music)) {
        redrawDue_ = true;
        return false;
    }
    if (!press) return c.id >= kKeysPageCommand;
    const std::vector<PageRow> rows = list_->rows();
    const PageRow* row = highlighted_ < rows.size() ? &rows[highlighted_] : nullptr;
    switch (c.id) {
    case static_cast<int>(B::Up): moveHighlight(-1); break;
    case static_cast<int>(B::Down): moveHighlight(+1); break;
    case static_cast<int>(B::Left):
    case static_cast<int>(B::Right):
        if (row && row->change) row->change(c.id == static_cast<int>(B::Left) ? -1 : +1);
        break;
    case static_cast<int>(B::Action):
    case static_cast<int>(B::SP):
        if (row && row->choose) row->choose();
        else if (row && row->change) row->change(+1);
        break;
    case static_cast<int>(B::Back): close(); break;
    default: break;
    }
    // A row's handler may have closed the page or opened another.
    if (page_ == Page::List) redrawPage();
    return true;
}

void ConsoleOverlays::redrawPage() {
    redrawDue_ = false;
    if (page_ != Page::List || !list_) return;
    const std::vector<PageRow> rows = list_->rows();
    if (highlighted_ >= rows.size() || !rows[highlighted_].canBeHighlighted()) {
        auto first = std::find_if(rows.begin(), rows.end(), [](const PageRow& r) { return r.canBeHighlighted(); });
        highlighted_ = first == rows.end() ? 0 : static_cast<size_t>(first - rows.begin());
    }
    const std::string note = list_->note();
    const float W = screen().width;
    const float textSize = 0.034f * W, step = 1.5f * textSize;
    const int noteLines = note.empty() ? 0 : 1 + static_cast<int>(std::count(note.begin(), note.end(), '\n'));
    const float height = 0.14f * W + step * static_cast<float>(rows.size()) + step * static_cast<float>(noteLines) +
                         0.08f * W;
    vx::Rect lcd;
    vx::NodePtr root = panel(0.9f, std::max(0.5f, height / W), lcd);
    // A touch outside the panel closes the page; on the panel it does what its rows say.
    auto button = [&](vx::Rect r, std::function<void()> onTap) {
        auto b = std::make_shared<vx::Button>();
        b->setAnchorPoint({0, 0});
        b->setContentSize(r.size);
        b->setPosition(r.origin);
        b->setPressedActionEnabled(false);
        b->addTouchEventListener([onTap = std::move(onTap)](vx::Button*, vx::TouchPhase phase) {
            if (phase == vx::TouchPhase::Ended && onTap) onTap();
        });
        root->addChild(b);
        return b;
    };
    button({0, 0, screen().width, screen().height}, [this] { close(); });
    button(lcd, nullptr);
    root->addChild(text(list_->title(), kMatrixFont, 0.07f * W, {lcd.midX(), lcd.maxY() - 0.03f * W}, {0.5f, 1}, kLit));
    float y = lcd.maxY() - 0.14f * W;
    const float left = lcd.minX() + 0.03f * W, right = lcd.maxX() - 0.03f * W;
    for (size_t i = 0; i < rows.size(); ++i, y -= step) {
        const PageRow& row = rows[i];
        const bool lit = i == highlighted_ && row.canBeHighlighted();
        const vx::Rect band{lcd.minX() + 0.01f * W, y - step + 0.5f * (step - textSize) - 0.15f * textSize,
                            lcd.size.width - 0.02f * W, step};
        if (lit) root->addChild(block(band, kLit));
        const vx::Color4B ink = lit ? kLcd : kLit;
        root->addChild(text(row.label, kTextFont, textSize, {left, y}, {0, 1}, ink));
        const std::string value = row.change ? "< " + row.value + " >" : row.value;
        std::shared_ptr<vx::Label> valueLabel;
        if (!value.empty()) {
            valueLabel = text(value, kTextFont, textSize, {right, y}, {1, 1}, ink);
            root->addChild(valueLabel);
        }
        if (!row.canBeHighlighted()) continue;
        button(band, [this, i] {
            highlighted_ = i;
            const std::vector<PageRow> now = list_->rows();
            if (i < now.size() && now[i].choose) now[i].choose();
            if (page_ == Page::List) redrawPage();
        });
        if (row.change && valueLabel) {
            // Its arrows: a touch on "<" steps down, on ">" up.
            const float arrow = 2.0f * textSize;
            const float valueLeft = right - valueLabel->getContentSize().width;
            for (int stepBy : {-1, +1}) {
                const float x = stepBy < 0 ? valueLeft - 0.5f * textSize : right - arrow + 0.5f * textSize;
                button({x, band.minY(), arrow, band.size.height}, [this, i, stepBy] {
                    highlighted_ = i;
                    const std::vector<PageRow> now = list_->rows();
                    if (i < now.size() && now[i].change) now[i].change(stepBy);
                    if (page_ == Page::List) redrawPage();
                });
            }
        }
    }
    if (!note.empty())
        root->addChild(text(note, kTextFont, textSize, {lcd.midX(), y - 0.3f * step}, {0.5f, 1}, kLit));
    present(root, true);
}

void ConsoleOverlays::touchedBesideTheButtons(vx::Vec2 p) {
    // The console's name plate: the body above the bezel round the screen's frame (the bezel
    // reaches 0.08 of the width above the frame).
    if (page_ == Page::Quit || page_ == Page::Keys || page_ == Page::List) return;
    auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
    const vx::Rect frame = view ? view->screenFrameBox() : vx::Rect{};
    if (frame.size.width <= 0) return;
    if (p.y > frame.maxY() + 0.08f * screen().width) openPage("menu");
}

// What the page up shows, read from its drawn texts.

namespace {

struct PlacedText {
    vx::Rect box;
    std::string text;
    bool highlighted;
};

void collectTexts(vx::Node* node, std::vector<PlacedText>& out) {
    if (!node->isVisible() || node->getName() == kSavingMarkName) return;
    if (auto* label = dynamic_cast<vx::Label*>(node); label && !label->getString().empty()) {
        const vx::Rect box = label->getWorldBoundingBox();
        const auto lines = label->getLines();
        // A label of several lines: each of its lines on its own, top to bottom.
        const float lineHeight = box.size.height / static_cast<float>(std::max<size_t>(1, lines.size()));
        const vx::Color4B c = label->getTextColor();
        const bool lit = c.r == kLcd.r && c.g == kLcd.g && c.b == kLcd.b;
        for (size_t i = 0; i < lines.size(); ++i)
            out.push_back({{box.minX(), box.maxY() - lineHeight * static_cast<float>(i + 1), box.size.width, lineHeight},
                           lines[i],
                           lit});
    }
    for (auto& child : node->getChildren()) collectTexts(child.get(), out);
}

}  // namespace

std::optional<ShownPage> shownPage() {
    auto* director = vx::Director::getInstance();
    vx::Node* root = director->getOverlay();
    if (!root || !director->isOverlayModal()) return std::nullopt;
    std::vector<PlacedText> texts;
    collectTexts(root, texts);
    // Top to bottom; texts whose middles are within half a line of each other share a line.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const PlacedText& a, const PlacedText& b) { return a.box.midY() > b.box.midY(); });
    ShownPage shown{root->getName(), {}};
    for (size_t i = 0; i < texts.size();) {
        size_t j = i + 1;
        while (j < texts.size() && std::abs(texts[j].box.midY() - texts[i].box.midY()) <
                                       0.5f * std::min(texts[i].box.size.height, texts[j].box.size.height))
            ++j;
        std::sort(texts.begin() + static_cast<std::ptrdiff_t>(i), texts.begin() + static_cast<std::ptrdiff_t>(j),
                  [](const PlacedText& a, const PlacedText& b) { return a.box.minX() < b.box.minX(); });
        // Neighbouring highlighted texts share one pair of brackets.
        std::string line;
        for (size_t k = i; k < j; ++k) {
            const bool opens = texts[k].highlighted && (k == i || !texts[k - 1].highlighted);
            const bool closes = texts[k].highlighted && (k + 1 == j || !texts[k + 1].highlighted);
            if (k > i) line += "  ";
            line += (opens ? "[" : "") + texts[k].text + (closes ? "]" : "");
        }
        shown.lines.push_back(line);
        i = j;
    }
    return shown;
}

// The replay bar.

void ConsoleOverlays::showReplayBar(ReplayBarActions actions) {
    barActions_ = std::move(actions);
    paused_ = ended_ = false;
    pace_ = 1;
    drawReplayBar();
}

void ConsoleOverlays::setReplayState(bool paused, int pace, bool ended) {
    if (!bar_ || (paused == paused_ && pace == pace_ && ended == ended_)) return;
    paused_ = paused;
    pace_ = pace;
    ended_ = ended;
    drawReplayBar();
}

void ConsoleOverlays::hideReplayBar() {
    if (!bar_) return;
    for (auto& b : barButtons_) b->addTouchEventListener(nullptr);
    barButtons_.clear();
    bar_->removeFromParent();
    bar_ = nullptr;
    barText_.clear();
    barActions_ = {};
    refresh();
}

// Over the console's name: a bezel with the pages' LCD, a red light and REPLAY with its state,
// and the plates PAUSE (PLAY), SPEED and LEAVE.
void ConsoleOverlays::drawReplayBar() {
    const vx::Size s = screen();
    const float W = s.width;
    const vx::Rect outer{0.06f * W, s.height - 0.07f * W - 0.27f * W, 0.88f * W, 0.27f * W};
    auto root = vx::Node::create();
    root->setContentSize(s);
    root->addChild(block(outer, kBezelEdge));
    root->addChild(block({outer.minX() + 2, outer.minY() + 2, outer.size.width - 4, outer.size.height - 4}, kBezel));
    const float rim = 0.02f * W;
    const vx::Rect lcd{outer.minX() + rim, outer.minY() + rim, outer.size.width - 2 * rim, outer.size.height - 2 * rim};
    root->addChild(block(lcd, kLcd));
    // A touch on the bar off its plates does nothing (it would open the menu).
    auto still = std::make_shared<vx::Button>();
    still->setAnchorPoint({0, 0});
    still->setContentSize(outer.size);
    still->setPosition(outer.origin);
    still->setPressedActionEnabled(false);
    root->addChild(still);
    const float titleY = lcd.maxY() - 0.065f * W, light = 0.05f * W;
    root->addChild(block({lcd.minX() + 0.03f * W, titleY - 0.5f * light, light, light}, kReplayRed));
    root->addChild(text("REPLAY", kMatrixFont, 0.08f * W, {lcd.minX() + 0.1f * W, titleY}, {0, 0.5f}, kLit));
    const std::string state = ended_ ? "END" : paused_ ? "PAUSED" : std::to_string(pace_) + "x";
    root->addChild(text(state, kMatrixFont, 0.07f * W, {lcd.maxX() - 0.03f * W, titleY}, {1, 0.5f}, kLit));
    barText_ = "REPLAY " + state;
    for (auto& b : barButtons_) b->addTouchEventListener(nullptr);
    barButtons_.clear();
    struct Plate {
        const char* caption;
        std::function<void()> act;
    };
    const Plate plates[] = {
        {paused_ || ended_ ? "PLAY" : "PAUSE", [this] { if (barActions_.pauseOrPlay) barActions_.pauseOrPlay(); }},
        {"SPEED", [this] { if (barActions_.speed) barActions_.speed(pace_ >= 4 ? -2 : +1); }},
        {"LEAVE", [this] { if (barActions_.leave) barActions_.leave(); }},
    };
    const float plateWidth = 0.24f * W, plateHeight = 0.085f * W;
    for (size_t i = 0; i < std::size(plates); ++i) {
        const float centre = lcd.minX() + lcd.size.width * (1 + 2 * static_cast<float>(i)) / 6;
        const vx::Rect r{centre - 0.5f * plateWidth, lcd.minY() + 0.025f * W, plateWidth, plateHeight};
        root->addChild(block({r.minX() - 3, r.minY() - 3, r.size.width + 6, r.size.height + 6}, kLit));
        root->addChild(block(r, kLcd));
        root->addChild(text(plates[i].caption, kMatrixFont, 0.05f * W, {r.midX(), r.midY()}, {0.5f, 0.5f}, kLit));
        auto button = std::make_shared<vx::Button>();
        button->setAnchorPoint({0, 0});
        button->setContentSize(r.size);
        button->setPosition(r.origin);
        button->setPressedActionEnabled(false);
        button->addTouchEventListener([act = plates[i].act](vx::Button*, vx::TouchPhase phase) {
            if (phase == vx::TouchPhase::Ended) act();
        });
        root->addChild(button);
        barButtons_.push_back(button);
    }
    if (bar_) bar_->removeFromParent();
    bar_ = root;
    refresh();
}

bool ConsoleOverlays::takeInReplay(const vx::Command& c) {
    // The recording's own presses reach the replayed game.
    if (runner::isScriptSource(c.source)) return false;
    if (c.phase != vx::CommandPhase::Press) return true;
    using B = brick::ConsoleButton;
    switch (c.id) {
    case static_cast<int>(B::SP):
    case static_cast<int>(B::Action):
        if (barActions_.pauseOrPlay) barActions_.pauseOrPlay();
        break;
    case static_cast<int>(B::Right):
    case static_cast<int>(B::Up):
        if (barActions_.speed) barActions_.speed(+1);
        break;
    case static_cast<int>(B::Left):
    case static_cast<int>(B::Down):
        if (barActions_.speed) barActions_.speed(-1);
        break;
    case static_cast<int>(B::Back):
    case static_cast<int>(B::OnOff):
        if (barActions_.leave) barActions_.leave();
        break;
    default: break;
    }
    return true;
}

}  // namespace app
