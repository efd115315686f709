// Input through the window: synthetic SDL events (keys, mouse, fingers, a virtual game pad) go
// through the program's window path and must move the construction game's piece exactly as the
// headless runner's scripted presses of the same buttons do.
#include <SDL.h>

#include <functional>

#include "tests/sdl/window_run.h"

#include "engine/sdl/window_backend.h"

namespace window_test {
namespace {

// The headless runner captures its board at this frame, and the window run lasts this many frames
// before its picture is compared. It must stay later than the last event of every route, which is
// the release at frame 84 of the held key.
constexpr int64_t kShotFrame = 90;

// SDL copies the event into its queue, so a local one will do. A result of 0 means an event filter
// dropped it and a negative one an error; either fails the test, but the assertion leaves only
// this helper, not its caller.
void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// Only the keycode is filled in; the scancode stays unknown, so these events reach only handling
// that goes by the keycode.
void key(SDL_Keycode sym, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.sym = sym;
    push(e);
}

// `which` tells a real mouse (0 here) from the copy SDL makes of a touch (SDL_TOUCH_MOUSEID). The
// position is cut to whole pixels, as SDL mouse events carry integers.
void mouseButton(vx::Vec2 at, bool down, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<int>(at.x);
    e.button.y = static_cast<int>(at.y);
    push(e);
}

void mouseMotion(vx::Vec2 at) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = SDL_BUTTON_LMASK;
    e.motion.x = static_cast<int>(at.x);
    e.motion.y = static_cast<int>(at.y);
    push(e);
}

// SDL gives finger positions as fractions of the window, not pixels: x = 270 in a window 540 wide
// is sent as 0.5.
void finger(SDL_FingerID id, vx::Vec2 at, vx::Size window, Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = at.x / window.width;
    e.tfinger.y = at.y / window.height;
    e.tfinger.pressure = 1;
    push(e);
}

// A game pad made by SDL itself: it is announced, opened and read like a real one.
struct VirtualPad {
    int device = -1;
    SDL_Joystick* joystick = nullptr;

    // With the game controller type and the full axis and button counts, SDL_GameController values
    // serve directly as the joystick's own indices in button() and axis(). Both need the handle
    // opened here, and what they set takes effect at SDL's next joystick update.
    void plugIn() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        joystick = SDL_JoystickOpen(device);
        ASSERT_NE(joystick, nullptr) << SDL_GetError();
    }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(value));
    }
    // May be called twice or without plugIn(): the cleared members make a further call do nothing.
    // The handle is closed before its device is detached.
    void unplug() {
        if (joystick) SDL_JoystickClose(joystick);
        joystick = nullptr;
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        device = -1;
    }
};

// What a route can reach in one frame. It is built anew for each call and holds references, so a
// route must not keep it.
struct Input {
    vx::sdl::WindowBackend& window;
    const HeadlessRun& layout;
    VirtualPad& pad;
    int64_t frame;
    // Button centres come from the headless run in scene coordinates and are converted for the
    // window's current layout.
    vx::Vec2 at(const std::string& button) const { return window.sceneToWindow(layout.buttonCentres.at(button)); }
};

struct Route {
    const char* name;
    const char* script;  // the same presses for the headless runner
    // Called before every frame, so each route checks the frame number itself.
    std::function<void(Input&)> send;
};

const std::vector<Route>& routes() {
    static const std::vector<Route> r{
        {"arrow key", "60 tap left\n",
         [](Input& in) {
             if (in.frame == 60) key(SDLK_LEFT, true);
             if (in.frame == 61) key(SDLK_LEFT, false);
         }},
        {"letter key", "60 tap left\n",
         [](Input& in) {
             if (in.frame == 60) key(SDLK_a, true);
             if (in.frame == 61) key(SDLK_a, false);
         }},
        {"space turns", "60 tap action\n",
         [](Input& in) {
             if (in.frame == 60) key(SDLK_SPACE, true);
             if (in.frame == 61) key(SDLK_SPACE, false);
         }},
        {"held key with the system's repeat", "60 press left\n84 release left\n",
         [](Input& in) {
             if (in.frame == 60) key(SDLK_LEFT, true);
             // Repeats go out at frames 63, 66 and so on up to 81. The script has a single press,
             // so they must not move the piece beyond what holding the button does.
             if (in.frame > 60 && in.frame < 84 && in.frame % 3 == 0) key(SDLK_LEFT, true, true);
             if (in.frame == 84) key(SDLK_LEFT, false);
         }},
        {"mouse", "60 tap left\n",
         [](Input& in) {
             if (in.frame == 60) mouseButton(in.at("left"), true);
             if (in.frame == 61) {
                 // A small drag while the button is held must not end the press or add another.
                 mouseMotion(in.at("left") + vx::Vec2{2, 2});
                 mouseButton(in.at("left"), false);
             }
         }},
        {"two fingers at once, with SDL's mouse copy", "60 press left\n60 press down\n61 release left\n61 release down\n",
         [](Input& in) {
             vx::Size w = in.window.windowSize();
             if (in.frame == 60) {
                 finger(11, in.at("left"), w, SDL_FINGERDOWN);
                 // The copy of the first finger's touch must not count as a second press of left.
                 mouseButton(in.at("left"), true, SDL_TOUCH_MOUSEID);
                 finger(12, in.at("down"), w, SDL_FINGERDOWN);
             }
             if (in.frame == 61) {
                 finger(11, in.at("left"), w, SDL_FINGERUP);
                 mouseButton(in.at("left"), false, SDL_TOUCH_MOUSEID);
                 finger(12, in.at("down"), w, SDL_FINGERUP);
             }
         }},
        {"pad d-pad", "60 tap left\n",
         [](Input& in) {
             // Plugged in long before the press at frame 60, so the window has time to notice and
             // open the pad.
             if (in.frame == 5) in.pad.plugIn();
             if (in.frame == 60) in.pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
             if (in.frame == 61) in.pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
         }},
        {"pad stick wobbling inside the dead zone's margin", "60 press left\n63 release left\n",
         [](Input& in) {
             if (in.frame == 5) in.pad.plugIn();
             if (in.frame == 60) in.pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
             // The stick falls back but not to rest, and this must still count as held: the script
             // holds left from 60 to 63. A release here would make frame 62 a second press.
             if (in.frame == 61) in.pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -12000);
             if (in.frame == 62) in.pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
             if (in.frame == 63) in.pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
         }},
        {"pad unplugged while held", "60 tap left\n",
         [](Input& in) {
             if (in.frame == 5) in.pad.plugIn();
             if (in.frame == 60) in.pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
             // No button-up is sent; the removal alone must release left, which the next frame
             // checks on the console's button.
             if (in.frame == 61) in.pad.unplug();
             if (in.frame == 62) {
                 auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
                 ASSERT_TRUE(view);
                 EXPECT_FALSE(view->consoleButton(brick::ConsoleButton::Left)->isHighlighted());
             }
         }},
    };
    return r;
}

class InputTest : public WindowTest {
protected:
    runner::Options gameOptions(const std::string& store) const {
        runner::Options o = baseOptions(store);
        o.game = 0;
        return o;
    }
};

TEST_F(InputTest, EveryRouteMovesThePieceAsTheScriptedPress) {
    // The board at the same frame with no presses, against which each route's script is shown to
    // have an effect. Without that check, a route whose events were all ignored could pass.
    const Board idle = runHeadless(gameOptions("idle"), "", {kShotFrame}).boards.at(kShotFrame);
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        HeadlessRun headless = runHeadless(gameOptions(std::string("h_") + route.name), route.script, {kShotFrame});
        ASSERT_EQ(headless.scene, "construction");
        const Board& expected = headless.boards.at(kShotFrame);
        ASSERT_NE(show(expected), show(idle)) << "the press should change the board";

        VirtualPad pad;
        WindowRunHooks hooks;
        // The hook captures the route, the headless run and the pad by reference; all of them
        // outlive the runWindow call below.
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            Input in{window, headless, pad, frame};
            route.send(in);
            // The pad goes while the window's pad subsystem is still up.
            if (frame == kShotFrame - 1) pad.unplug();
        };
        runner::Options o = gameOptions(std::string("w_") + route.name);
        o.screenshot = (dir_ / "game.png").string();
        o.frames = kShotFrame;
        ASSERT_EQ(runWindow(o, hooks), 0);

        auto picture = vx::decodeImageFile(o.screenshot);
        ASSERT_TRUE(picture);
        // The window's board is read from the screenshot's pixels at the cell centres found by the
        // headless run, so drawing is tested along with input.
        EXPECT_EQ(show(boardInPicture(*picture, {540, 960}, headless.cellCentres)), show(expected));
        resetEngine();
    }
}

}  // namespace
}  // namespace window_test
