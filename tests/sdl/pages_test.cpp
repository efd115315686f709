// The console's pages in the real window: a click on the name plate opens the menu (a phone has
// no keys), clicks and keys move on it and choose, and what is drawn is the page in the
// console's colours with its highlighted row lit.
#include <chrono>
#include <functional>
#include <memory>

#include "app/console_overlays.h"
#include "engine/store/key_value_store.h"
#include "save/player_settings.h"
#include "tests/sdl/window_run.h"

namespace window_test {
namespace {

// The console's LCD and its lit ink, as the pages draw them.
constexpr vx::Color4B kLcd{158, 173, 134, 255};
constexpr vx::Color4B kLit{24, 28, 20, 255};

bool near(vx::Color4B a, vx::Color4B b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

void pushClick(vx::sdl::WindowBackend& window, vx::Vec2 scenePoint) {
    pushMouse(window, SDL_MOUSEBUTTONDOWN, scenePoint);
    pushMouse(window, SDL_MOUSEBUTTONUP, scenePoint);
}

// Where things are, from the scene of a window.
vx::Vec2 namePlate() {
    const vx::Size s = vx::Director::getInstance()->getVisibleSize();
    return {0.5f * s.width, 0.9f * s.height};
}
vx::Vec2 boardMiddle() {
    const vx::Size s = vx::Director::getInstance()->getVisibleSize();
    return {0.3f * s.width, 0.55f * s.height};
}
vx::Vec2 besidePanel() {
    const vx::Size s = vx::Director::getInstance()->getVisibleSize();
    return {0.02f * s.width, 0.03f * s.height};
}
// The middle of a page's row: its button (the page's first two buttons are the screen round
// the panel and the panel).
vx::Vec2 row(size_t i) {
    auto buttons = pageButtons();
    if (buttons.size() < 3 + i) return {-1, -1};
    const vx::Rect r = buttons[2 + i]->getWorldBoundingBox();
    return {r.minX() + 0.2f * r.size.width, r.midY()};
}

using Step = std::function<void(vx::sdl::WindowBackend&)>;
Step click(std::function<vx::Vec2()> where) {
    return [where](vx::sdl::WindowBackend& w) { pushClick(w, where()); };
}
Step key(SDL_Keycode k) {
    return [k](vx::sdl::WindowBackend&) {
        pushKey(k, true);
        pushKey(k, false);
    };
}

// Hooks that take the steps in turn, one every four passes of the loop from frame 10 (the page
// drawn between them), and close the window when they are not through within 30 s.
WindowRunHooks stepsInTurn(const std::vector<Step>& steps, size_t& next) {
    WindowRunHooks hooks;
    auto passes = std::make_shared<int>(0);
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    hooks.beforeFrame = [&steps, &next, passes, cap](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame < 10 || next >= steps.size()) return;
        if (std::chrono::steady_clock::now() > cap) {
            ADD_FAILURE() << "the run did not end";
            window.pushLifecycleEvent("close");
            return;
        }
        if (++*passes % 4 == 0) steps[next++](window);
    };
    return hooks;
}

}  // namespace

TEST_F(WindowTest, ThePagesOpenFromTheNamePlateAndAnswerClicksAndKeys) {
    struct Case {
        const char* name;
        std::vector<Step> steps;  // one every few passes of the loop, from frame 10
        const char* page;         // the page up after the last step ("" none)
    };
    const Case cases[] = {
        {"the name plate opens the menu", {click(namePlate)}, "menu"},
        {"the board does not", {click(boardMiddle)}, ""},
        {"a click on a row chooses it", {click(namePlate), click([] { return row(0); })}, "keys"},
        {"a click beside the panel closes it", {click(namePlate), click(besidePanel)}, ""},
        {"the second row opens the settings", {click(namePlate), click([] { return row(1); })}, "settings"},
        {"Tab, up and Enter: the last row closes it", {key(SDLK_TAB), key(SDLK_UP), key(SDLK_RETURN)}, ""},
        {"Tab, up, up and Enter: the replays", {key(SDLK_TAB), key(SDLK_UP), key(SDLK_UP), key(SDLK_RETURN)}, "replays"},
        {"Tab and Space", {key(SDLK_TAB), key(SDLK_SPACE)}, "keys"},
        {"F1 then Tab", {key(SDLK_F1), key(SDLK_TAB)}, "menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetEngine();
        runner::Options o = baseOptions(std::string("pages") + std::to_string(&c - cases));
        o.frames = 40;
        std::string pageAtTheEnd;
        std::vector<Step> steps = c.steps;
        steps.push_back([&](vx::sdl::WindowBackend& window) {
            pageAtTheEnd = app::shownPage() ? app::shownPage()->name : "";
            if (pageAtTheEnd == "menu") {
                // The menu in the console's colours: the highlighted row lit with its text in
                // the LCD's colour, the next row's ground the LCD's.
                window.draw();
                const vx::Image picture = window.readPixels();
                auto buttons = pageButtons();
                ASSERT_GE(buttons.size(), 4u);
                const vx::Rect lit = buttons[2]->getWorldBoundingBox(), plain = buttons[3]->getWorldBoundingBox();
                EXPECT_TRUE(near(colourAt(window, picture, {lit.maxX() - 2, lit.midY()}), kLit));
                EXPECT_TRUE(near(colourAt(window, picture, {plain.maxX() - 2, plain.midY()}), kLcd));
                int lightInk = 0;  // the lit row's text: light pixels on the dark band
                for (float y = lit.minY() + 2; y < lit.maxY() - 2; y += 1)
                    for (float x = lit.minX(); x < lit.minX() + 0.3f * lit.size.width; x += 1)
                        lightInk += colourAt(window, picture, {x, y}).g > 120;
                EXPECT_GT(lightInk, 20) << "no text on the highlighted row";
            }
            // Whatever is up goes, so that the frames go on to the end.
            if (app::shownPage()) {
                pushKey(SDLK_ESCAPE, true);
                pushKey(SDLK_ESCAPE, false);
            }
        });
        size_t next = 0;
        WindowRunHooks hooks = stepsInTurn(steps, next);
        EXPECT_EQ(runWindow(o, hooks), 0);
        EXPECT_EQ(next, steps.size()) << "the steps did not all run";
        EXPECT_EQ(pageAtTheEnd, c.page);
    }
}

}  // namespace window_test

namespace window_test {

// On the settings page a key is given to the action button with real keys: the page says so,
// the key then presses the button (the recording of the run shows it) and the key it replaced
// presses nothing; the choice is kept.
TEST_F(WindowTest, AKeyGivenOnTheSettingsPagePressesItsButton) {
    runner::Options o = baseOptions("remap");
    o.frames = 60;
    o.recordFile = (dir_ / "remap.script").string();
    std::vector<Step> steps{key(SDLK_F2)};
    for (int i = 0; i < 6; ++i) steps.push_back(key(SDLK_DOWN));  // VOLUME, AFTERGLOW, LEFT ... ACTION
    steps.push_back(key(SDLK_RETURN));
    std::vector<std::string> listening, told;
    steps.push_back([&](vx::sdl::WindowBackend&) {
        if (auto page = app::shownPage()) listening = page->lines;
        pushKey(SDLK_j, true);
        pushKey(SDLK_j, false);
    });
    steps.push_back([&](vx::sdl::WindowBackend&) {
        if (auto page = app::shownPage()) told = page->lines;
        pushKey(SDLK_ESCAPE, true);
        pushKey(SDLK_ESCAPE, false);
    });
    steps.push_back(key(SDLK_SPACE));  // no longer the action button's
    steps.push_back(key(SDLK_j));
    size_t next = 0;
    WindowRunHooks hooks = stepsInTurn(steps, next);
    ASSERT_EQ(runWindow(o, hooks), 0);
    ASSERT_FALSE(listening.empty());
    EXPECT_EQ(listening.back(), "(Escape: none)");
    EXPECT_EQ(listening[7], "[ACTION  Space  pad a]");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[7], "[ACTION  J  pad a]");
    EXPECT_EQ(told.back(), "J now presses ACTION, in place of Space");
    std::ifstream in(o.recordFile);
    std::string line, presses;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') presses += line.substr(line.find(' ') + 1) + "|";
    EXPECT_EQ(presses, "press action|release action|") << "only J, and none of the page's presses";
    // Kept with the saves.
    vx::setDeviceStore(vx::openDeviceStore(o.dataDir));
    EXPECT_EQ(brick::getKeyBindings()["action"], std::vector<std::string>{"J"});
    vx::setDeviceStore(vx::makeMemoryStore());
    vx::closeDeviceStore();
}

}  // namespace window_test
