/*
 * Sends SDL events two ways: mouse and fingers become touches on the Director, while keys, pad
 * buttons and the left stick become commands with a phase and a source number for the command
 * handler. handle() picks the method by event type, and setBindings must have filled the key and
 * button tables before a press can match. A pending listener takes a fresh press before the tables
 * are consulted. Touches, pads and stick positions are remembered between events, so cancelAll,
 * onPadRemoved and closeAllPads can end what is still held.
 */
#include "engine/sdl/sdl_input.h"

#include <vector>

#include "engine/director.h"
#include "engine/log.h"

namespace vx::sdl {

namespace {

// These share KeyBinding::command with the program's own command ids, so a key bound to -1 or -2
// switches the window's modes and sends no command.
constexpr int kFullscreen = -1;
constexpr int kAfterglow = -2;
constexpr int kMaxFingerId = 999;  // finger ids stay below the command sources

}  // namespace

InputRouter::InputRouter() = default;

// Rebuilds both tables from scratch. Key sources follow the position in keys_, and unknown names
// take no place there: of three keys with the second unknown, the third gets source 1001. onKey
// takes the first match, so a key listed both for a command and for full screen gives the command.
void InputRouter::setBindings(const InputBindings& bindings) {
    bindings_ = bindings;
    keys_.clear();
    padButtons_.clear();
    auto addKey = [&](const std::string& name, int command) {
        SDL_Keycode key = SDL_GetKeyFromName(name.c_str());
        if (key == SDLK_UNKNOWN) logTag("engine", "input: no key named \"%s\"", name.c_str());
        else keys_.push_back({key, command});
    };
    for (const auto& k : bindings.keys) addKey(k.name, k.command);
    for (const auto& name : bindings.fullscreenKeys) addKey(name, kFullscreen);
    for (const auto& name : bindings.afterglowKeys) addKey(name, kAfterglow);
    // emplace keeps the first entry, so a button bound twice gives its first command.
    for (const auto& b : bindings.padButtons) {
        SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(b.name.c_str());
        if (button == SDL_CONTROLLER_BUTTON_INVALID) logTag("engine", "input: no pad button named \"%s\"", b.name.c_str());
        else padButtons_.emplace(button, b.command);
    }
}

InputRouter::~InputRouter() = default;

void InputRouter::command(int id, CommandPhase phase, int source) {
    if (onCommand_) onCommand_(Command{id, phase, source});
}

// A finger still down afterwards is no longer in fingers_, so its motion and lift are ignored
// until it touches again. The sticks send no Release here, nor when they are later let go, since
// they already read as centred.
void InputRouter::cancelAll() {
    auto* d = Director::getInstance();
    if (mouseDown_) d->touchCancelled(kMouseTouchId);
    mouseDown_ = false;
    for (auto& [key, id] : fingers_) d->touchCancelled(id);
    fingers_.clear();
    // Sticks read as centred again, so a push after coming back is a new press.
    for (auto& [instance, pad] : pads_) pad.x = pad.y = StickAxis{};
}

bool InputRouter::heard(bool padButton, const char* name) {
    if (!listen_) return false;
    // Moved out and cleared before the call, so that a listener which calls listen() again keeps
    // its new registration.
    auto listener = std::move(listen_);
    listen_ = nullptr;
    listener(HeardInput{padButton, name ? name : ""});
    return true;
}

void InputRouter::onKey(const SDL_KeyboardEvent& k) {
    // Tested before the modifier check, so modifier keys can be heard too. Repeats are skipped, or
    // a key already held when listening starts would be taken as the answer.
    if (k.type == SDL_KEYDOWN && !k.repeat && listen_ && heard(false, SDL_GetKeyName(k.keysym.sym))) return;
    size_t index = 0;
    while (index < keys_.size() && keys_[index].key != k.keysym.sym) ++index;
    if (index == keys_.size()) return;
    const int id = keys_[index].command;
    const int source = kKeySourceBase + static_cast<int>(index);
    if (k.type == SDL_KEYDOWN) {
        if (k.repeat) return;
        // Shortcuts of the desktop (Alt+F4, Ctrl+...) are not the program's keys.
        if (k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return;
        if (id == kFullscreen) {
            if (toggleFullscreen_) toggleFullscreen_();
        } else if (id == kAfterglow) {
            if (toggleAfterglow_) toggleAfterglow_();
        } else {
            command(id, CommandPhase::Press, source);
        }
    } else if (id != kFullscreen && id != kAfterglow) {
        // Modifiers are not checked here: a key pressed alone and let go while Ctrl is down must
        // still end its press.
        command(id, CommandPhase::Release, source);
    }
}

void InputRouter::onMouseButton(const SDL_MouseButtonEvent& b, const Letterbox& window) {
    // Touches arrive as finger events; SDL's mouse copies of them are dropped.
    if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT) return;
    // The half point aims at the middle of the point clicked. With a 100 x 200 scene in a 200 x
    // 400 window, a click at (10, 20) gives scene (5.25, 189.75).
    Vec2 p = window.toScene({b.x + 0.5f, b.y + 0.5f});
    auto* d = Director::getInstance();
    if (b.type == SDL_MOUSEBUTTONDOWN) {
        // A second press without a release between them ends the old touch first, so touch 0 is
        // not begun twice.
        if (mouseDown_) d->touchCancelled(kMouseTouchId);
        mouseDown_ = true;
        d->touchBegan(kMouseTouchId, p);
    } else if (mouseDown_) {
        // Cleared before the Director is told, so a cancelAll made during touchEnded does not
        // cancel a finished touch.
        mouseDown_ = false;
        d->touchEnded(kMouseTouchId, p);
    }
}

void InputRouter::onMouseMotion(const SDL_MouseMotionEvent& m, const Letterbox& window) {
    if (m.which == SDL_TOUCH_MOUSEID || !mouseDown_) return;
    Director::getInstance()->touchMoved(kMouseTouchId, window.toScene({m.x + 0.5f, m.y + 0.5f}));
}

void InputRouter::onFinger(const SDL_TouchFingerEvent& f, const Letterbox& window) {
    // Finger positions are shares of the window's size.
    Vec2 p = window.toScene({f.x * window.output.width, f.y * window.output.height});
    // Finger ids are told apart per touch device, so the device is part of the key.
    auto key = std::make_pair(f.touchId, f.fingerId);
    auto* d = Director::getInstance();
    if (f.type == SDL_FINGERDOWN) {
        if (auto it = fingers_.find(key); it != fingers_.end()) d->touchCancelled(it->second);
        int id = nextFingerId_;
        // Ids run from 1 to 999 and then start at 1 again, skipping 0, which is the mouse's.
        nextFingerId_ = nextFingerId_ >= kMaxFingerId ? 1 : nextFingerId_ + 1;
        fingers_[key] = id;
        d->touchBegan(id, p);
        return;
    }
    auto it = fingers_.find(key);
    if (it == fingers_.end()) return;
    if (f.type == SDL_FINGERMOTION) {
        d->touchMoved(it->second, p);
    } else {
        // Copied out first, because erase invalidates the iterator.
        int id = it->second;
        fingers_.erase(it);
        d->touchEnded(id, p);
    }
}

void InputRouter::onPadAdded(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    // The device index can shift as pads come and go; later events name the pad by this instance
    // id.
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (pads_.count(instance)) return;  // announced twice (plugged in before start-up)
    Pad pad;
    pad.controller.reset(SDL_GameControllerOpen(deviceIndex));
    if (!pad.controller) {
        logTag("engine", "game pad %d: cannot open (%s)", deviceIndex, SDL_GetError());
        return;
    }
    // Finds the lowest free slot. One more place than there are pads guarantees a free one: with
    // slots 0 and 2 taken, the new pad gets 1 and its sources start at 2064. A slot beyond the
    // vector cannot be the lowest free one and is passed over.
    std::vector<bool> used(pads_.size() + 1, false);
    for (auto& [id, p] : pads_)
        if (p.slot < static_cast<int>(used.size())) used[p.slot] = true;
    while (used[pad.slot]) ++pad.slot;
    logTag("window", "game pad connected: %s", SDL_GameControllerName(pad.controller.get()));
    pads_.emplace(instance, std::move(pad));
}

void InputRouter::releasePad(const Pad& pad) {
    // What the pad holds down as it goes: its bound buttons SDL still reads as down, and the
    // stick's pushed directions.
    for (auto& [button, id] : padButtons_)
        if (SDL_GameControllerGetButton(pad.controller.get(), static_cast<SDL_GameControllerButton>(button)))
            command(id, CommandPhase::Cancel, padButtonSource(pad, button));
    const int stick[4] = {bindings_.stickLeft, bindings_.stickRight, bindings_.stickUp, bindings_.stickDown};
    const int state[2] = {pad.x.state(), pad.y.state()};
    for (int axis = 0; axis < 2; ++axis) {
        // Numbers the directions as onPadAxis does: left 0, right 1, up 2, down 3. A centred axis
        // also yields a number, but the next test drops it.
        const int dir = axis * 2 + (state[axis] > 0 ? 1 : 0);
        if (state[axis] != 0 && stick[dir] >= 0) command(stick[dir], CommandPhase::Cancel, padStickSource(pad, dir));
    }
}

void InputRouter::onPadRemoved(SDL_JoystickID instance) {
    auto it = pads_.find(instance);
    if (it == pads_.end()) return;
    // Must come before the erase, which closes the controller whose buttons are read here.
    releasePad(it->second);
    logTag("window", "game pad disconnected");
    pads_.erase(it);
}

void InputRouter::closeAllPads() {
    for (auto& [instance, pad] : pads_) releasePad(pad);
    pads_.clear();
}

void InputRouter::onPadButton(const SDL_ControllerButtonEvent& b) {
    auto it = pads_.find(b.which);
    if (it == pads_.end()) return;
    if (b.type == SDL_CONTROLLERBUTTONDOWN && listen_ &&
        heard(true, SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(b.button))))
        return;
    auto binding = padButtons_.find(b.button);
    if (binding == padButtons_.end()) return;
    // The slot keeps pads apart: button 3 of the pad in slot 1 is source 2067.
    const int source = padButtonSource(it->second, b.button);
    command(binding->second, b.type == SDL_CONTROLLERBUTTONDOWN ? CommandPhase::Press : CommandPhase::Release, source);
}

// Acts only when the direction changes. Releases go out before presses, so a flick straight from
// left to right ends left and then starts right. Directions bound to -1 are skipped.
void InputRouter::moveStick(const Pad& pad, int oldState, int newState, int negative, int positive,
                            int negativeDir, int positiveDir) {
    if (oldState == newState) return;
    if (oldState < 0 && negative >= 0) command(negative, CommandPhase::Release, padStickSource(pad, negativeDir));
    if (oldState > 0 && positive >= 0) command(positive, CommandPhase::Release, padStickSource(pad, positiveDir));
    if (newState < 0 && negative >= 0) command(negative, CommandPhase::Press, padStickSource(pad, negativeDir));
    if (newState > 0 && positive >= 0) command(positive, CommandPhase::Press, padStickSource(pad, positiveDir));
}

void InputRouter::onPadAxis(const SDL_ControllerAxisEvent& a) {
    auto it = pads_.find(a.which);
    if (it == pads_.end()) return;
    Pad& pad = it->second;
    if (a.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        // Read before update changes it, otherwise old and new would be equal and nothing would be
        // sent.
        int old = pad.x.state();
        moveStick(pad, old, pad.x.update(a.value), bindings_.stickLeft, bindings_.stickRight, 0, 1);
    } else if (a.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        // The stick's y grows downwards.
        int old = pad.y.state();
        moveStick(pad, old, pad.y.update(a.value), bindings_.stickUp, bindings_.stickDown, 2, 3);
    }
}

// True speaks of the event's type only: an unbound key or a dropped mouse copy also returns true.
bool InputRouter::handle(const SDL_Event& e, const Letterbox& window) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: onKey(e.key); return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: onMouseButton(e.button, window); return true;
    case SDL_MOUSEMOTION: onMouseMotion(e.motion, window); return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: onFinger(e.tfinger, window); return true;
    // Here `which` is a device index; in the other pad events it is the instance id.
    case SDL_CONTROLLERDEVICEADDED: onPadAdded(e.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: onPadRemoved(e.cdevice.which); return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: onPadButton(e.cbutton); return true;
    case SDL_CONTROLLERAXISMOTION: onPadAxis(e.caxis); return true;
    default: return false;
    }
}

}  // namespace vx::sdl
