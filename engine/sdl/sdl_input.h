// Turns SDL input into what the director and the program understand. The mouse's left button is
// touch 0 and every finger of a touch screen its own touch; both arrive in window points and go
// through the letterbox into scene coordinates. Keys and game-pad buttons give the program's
// commands by the bindings it hands in (each key, pad button and stick direction is its own
// source, so two keys of one command hold their own presses); which presses are held is the
// program's router's to know, so a key's release is sent whether or not its press was. The OS's
// key repeat is ignored: the game repeats held buttons.
#pragma once
#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/command.h"
#include "engine/sdl/input_bindings.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/stick_axis.h"

namespace vx::sdl {

inline constexpr int kMouseTouchId = 0;
// Command sources: a key's is kKeySourceBase + its index in the bindings; a pad's buttons and
// stick directions count from kPadSourceBase, 64 to a pad.
inline constexpr int kKeySourceBase = 1000;
inline constexpr int kPadSourceBase = 2000;

class InputRouter {
public:
    InputRouter();
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Which keys and pad controls give which commands (a name SDL does not know is logged).
    void setBindings(const InputBindings& bindings);

    void setCommandHandler(CommandHandler handler) { onCommand_ = std::move(handler); }
    void setFullscreenToggle(std::function<void()> toggle) { toggleFullscreen_ = std::move(toggle); }
    void setAfterglowToggle(std::function<void()> toggle) { toggleAfterglow_ = std::move(toggle); }
    // The next key or pad button pressed goes to `heard` (once) instead of its command; nullptr:
    // none does.
    void listen(std::function<void(const HeardInput&)> heard) { listen_ = std::move(heard); }

    // Handles one event if it is input; window is the letterbox in window points.
    // Returns true when the event was input.
    bool handle(const SDL_Event& e, const Letterbox& window);
    // Ends every touch as cancelled and centres the sticks (the window lost the player; the
    // program's router ends the presses of keys and pads).
    void cancelAll();
    // Lets go of every game pad (at shut-down).
    void closeAllPads();

private:
    struct Pad {
        std::unique_ptr<SDL_GameController, void (*)(SDL_GameController*)> controller{nullptr,
                                                                                     SDL_GameControllerClose};
        int slot = 0;
        StickAxis x, y;
    };

    void command(int id, CommandPhase phase, int source);
    void onKey(const SDL_KeyboardEvent& k);
    void onMouseButton(const SDL_MouseButtonEvent& b, const Letterbox& window);
    void onMouseMotion(const SDL_MouseMotionEvent& m, const Letterbox& window);
    void onFinger(const SDL_TouchFingerEvent& f, const Letterbox& window);
    void onPadAdded(int deviceIndex);
    void onPadRemoved(SDL_JoystickID instance);
    void onPadButton(const SDL_ControllerButtonEvent& b);
    void onPadAxis(const SDL_ControllerAxisEvent& a);
    void releasePad(const Pad& pad);
    // Sources of a pad: its buttons, then the four stick directions.
    static int padButtonSource(const Pad& pad, int button) { return kPadSourceBase + pad.slot * 64 + button; }
    static int padStickSource(const Pad& pad, int dir) { return kPadSourceBase + pad.slot * 64 + 40 + dir; }
    void moveStick(const Pad& pad, int oldState, int newState, int negative, int positive, int negativeDir,
                   int positiveDir);

    struct KeyBinding {
        SDL_Keycode key;
        int command;  // -1: full screen, -2: the afterglow
    };
    std::vector<KeyBinding> keys_;
    std::map<int, int> padButtons_;  // SDL pad button -> command
    InputBindings bindings_;
    CommandHandler onCommand_;
    std::function<void()> toggleFullscreen_;
    std::function<void()> toggleAfterglow_;
    std::function<void(const HeardInput&)> listen_;
    // Tells the listener, if there is one, and forgets it; false when nobody listens.
    bool heard(bool padButton, const char* name);
    bool mouseDown_ = false;
    std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingers_;
    int nextFingerId_ = 1;
    std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace vx::sdl
