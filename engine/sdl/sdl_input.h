// Turns SDL input into what the director understands. The mouse's left button is touch 0 and
// every finger of a touch screen its own touch; both arrive in window points and go through the
// letterbox into scene coordinates. Keys and game-pad buttons press the console's drawn buttons:
// a press is a touch beginning at the button's centre (one touch id per key or pad button), the
// release ends it there. The back key (Escape, Backspace, Android's back; the pad's Back) goes to
// the keyboard listeners instead. The OS's key repeat is ignored: the game repeats held buttons.
#pragma once
#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "engine/sdl/letterbox.h"
#include "engine/sdl/stick_axis.h"

namespace vx {
class Button;
class Scene;
}  // namespace vx

namespace vx::sdl {

// The console button of that name on the running scene ("left", "right", "up", "down",
// "action", "onoff", "music", "reset", "sp", "like"), or nullptr.
using ButtonFinder = std::function<Button*(const std::string& name)>;

// What a key does: press a console button, act as the back key, or switch full screen.
struct KeyBinding {
    SDL_Keycode key;
    const char* target;  // a button name, "back" or "fullscreen"
};
// The key table; a key's touch id is kKeyTouchBase + its index here.
const KeyBinding* findKeyBinding(SDL_Keycode key, int* index);
// The first key of a target in the table, SDLK_UNKNOWN when none.
SDL_Keycode buttonKey(const std::string& target);
inline constexpr int kMouseTouchId = 0;
inline constexpr int kKeyTouchBase = 1000;
inline constexpr int kPadTouchBase = 2000;

class InputRouter {
public:
    InputRouter();
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    void setButtonFinder(ButtonFinder finder) { findButton_ = std::move(finder); }
    void setFullscreenToggle(std::function<void()> toggle) { toggleFullscreen_ = std::move(toggle); }

    // Handles one event if it is input; window is the letterbox in window points.
    // Returns true when the event was input.
    bool handle(const SDL_Event& e, const Letterbox& window);
    // Ends every held touch, key and pad button as cancelled (the window lost the player).
    void cancelAll();
    // Lets go of every game pad (at shut-down).
    void closeAllPads();

private:
    struct Held {
        std::weak_ptr<Scene> scene;  // the scene the press went to
        std::string button;
        Vec2 point;
    };
    struct Pad {
        std::unique_ptr<SDL_GameController, void (*)(SDL_GameController*)> controller{nullptr,
                                                                                     SDL_GameControllerClose};
        int slot = 0;
        StickAxis x, y;
    };

    void pressButton(int id, const std::string& name);
    void releaseButton(int id);
    void pressBack(int id);
    void releaseBack(int id);
    void onKey(const SDL_KeyboardEvent& k);
    void onMouseButton(const SDL_MouseButtonEvent& b, const Letterbox& window);
    void onMouseMotion(const SDL_MouseMotionEvent& m, const Letterbox& window);
    void onFinger(const SDL_TouchFingerEvent& f, const Letterbox& window);
    void onPadAdded(int deviceIndex);
    void onPadRemoved(SDL_JoystickID instance);
    void onPadButton(const SDL_ControllerButtonEvent& b);
    void onPadAxis(const SDL_ControllerAxisEvent& a);
    void releasePad(const Pad& pad);
    // Touch ids of a pad: its buttons, then the four stick directions.
    static int padButtonId(const Pad& pad, int button) { return kPadTouchBase + pad.slot * 64 + button; }
    static int padStickId(const Pad& pad, int dir) { return kPadTouchBase + pad.slot * 64 + 40 + dir; }
    void moveStick(const Pad& pad, int oldState, int newState, const char* negative, const char* positive,
                   int negativeDir, int positiveDir);
    bool isCurrent(const Held& h) const;

    ButtonFinder findButton_;
    std::function<void()> toggleFullscreen_;
    std::map<int, Held> held_;                  // console buttons held by keys and pad
    std::map<int, bool> backHeld_;              // back keys whose press was seen
    bool mouseDown_ = false;
    std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingers_;
    int nextFingerId_ = 1;
    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace vx::sdl
