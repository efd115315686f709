#include "engine/sdl/sdl_input.h"

#include <vector>

#include "engine/button.h"
#include "engine/director.h"
#include "engine/log.h"

namespace vx::sdl {

namespace {

constexpr KeyBinding kKeys[] = {
    {SDLK_LEFT, "left"},     {SDLK_RIGHT, "right"},   {SDLK_UP, "up"},           {SDLK_DOWN, "down"},
    {SDLK_a, "left"},        {SDLK_d, "right"},       {SDLK_w, "up"},            {SDLK_s, "down"},
    {SDLK_SPACE, "action"},  {SDLK_RETURN, "sp"},     {SDLK_KP_ENTER, "sp"},     {SDLK_p, "sp"},
    {SDLK_r, "reset"},       {SDLK_m, "music"},       {SDLK_o, "onoff"},         {SDLK_l, "like"},
    {SDLK_ESCAPE, "back"},   {SDLK_BACKSPACE, "back"}, {SDLK_AC_BACK, "back"},   {SDLK_F11, "fullscreen"},
};

// Pad buttons that press a console button; Back is the back key.
const char* padButtonTarget(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return "left";
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return "right";
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return "up";
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return "down";
    case SDL_CONTROLLER_BUTTON_A: return "action";
    case SDL_CONTROLLER_BUTTON_START: return "sp";
    case SDL_CONTROLLER_BUTTON_BACK: return "back";
    default: return nullptr;
    }
}

constexpr int kMaxFingerId = 999;  // finger ids stay below the keys' ids

Vec2 buttonCentre(Button* b) {
    Rect box = b->getWorldBoundingBox();
    return {box.midX(), box.midY()};
}

}  // namespace

const KeyBinding* findKeyBinding(SDL_Keycode key, int* index) {
    for (size_t i = 0; i < std::size(kKeys); ++i)
        if (kKeys[i].key == key) {
            if (index) *index = static_cast<int>(i);
            return &kKeys[i];
        }
    return nullptr;
}

SDL_Keycode buttonKey(const std::string& target) {
    for (const KeyBinding& k : kKeys)
        if (target == k.target) return k.key;
    return SDLK_UNKNOWN;
}

InputRouter::InputRouter() = default;
InputRouter::~InputRouter() = default;

bool InputRouter::isCurrent(const Held& h) const {
    auto scene = h.scene.lock();
    return scene && scene.get() == Director::getInstance()->getRunningScene();
}

void InputRouter::pressButton(int id, const std::string& name) {
    if (held_.count(id)) return;
    Button* button = findButton_ ? findButton_(name) : nullptr;
    if (!button) return;
    auto* d = Director::getInstance();
    Held h{d->getRunningScenePtr(), name, buttonCentre(button)};
    held_[id] = h;
    d->touchBegan(id, h.point);
}

void InputRouter::releaseButton(int id) {
    auto it = held_.find(id);
    if (it == held_.end()) return;
    Held h = it->second;
    held_.erase(it);
    // A replaced scene's touches were cancelled with it; only a press on this scene ends here.
    if (!isCurrent(h)) return;
    Button* button = findButton_ ? findButton_(h.button) : nullptr;
    Director::getInstance()->touchEnded(id, button ? buttonCentre(button) : h.point);
}

void InputRouter::pressBack(int id) {
    if (backHeld_.count(id)) return;
    backHeld_[id] = true;
    Director::getInstance()->keyPressed(KeyCode::Back);
}

void InputRouter::releaseBack(int id) {
    // Only a release whose press came here: the key that answered a message box must not
    // ask the question again.
    if (!backHeld_.erase(id)) return;
    Director::getInstance()->keyReleased(KeyCode::Back);
}

void InputRouter::cancelAll() {
    auto* d = Director::getInstance();
    auto held = std::move(held_);
    held_.clear();
    for (auto& [id, h] : held)
        if (isCurrent(h)) d->touchCancelled(id);
    backHeld_.clear();
    if (mouseDown_) d->touchCancelled(kMouseTouchId);
    mouseDown_ = false;
    for (auto& [key, id] : fingers_) d->touchCancelled(id);
    fingers_.clear();
    // Sticks read as centred again, so a push after coming back is a new press.
    for (auto& [instance, pad] : pads_) pad.x = pad.y = StickAxis{};
}

void InputRouter::onKey(const SDL_KeyboardEvent& k) {
    int index = 0;
    const KeyBinding* binding = findKeyBinding(k.keysym.sym, &index);
    if (!binding) return;
    const std::string target = binding->target;
    const int id = kKeyTouchBase + index;
    if (k.type == SDL_KEYDOWN) {
        if (k.repeat) return;
        // Shortcuts of the desktop (Alt+F4, Ctrl+...) are not console buttons.
        if (k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return;
        if (target == "fullscreen") {
            if (toggleFullscreen_) toggleFullscreen_();
        } else if (target == "back") {
            pressBack(id);
        } else {
            pressButton(id, target);
        }
    } else {
        if (target == "back") releaseBack(id);
        else if (target != "fullscreen") releaseButton(id);
    }
}

void InputRouter::onMouseButton(const SDL_MouseButtonEvent& b, const Letterbox& window) {
    // Touches arrive as finger events; SDL's mouse copies of them are dropped.
    if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT) return;
    Vec2 p = window.toScene({b.x + 0.5f, b.y + 0.5f});
    auto* d = Director::getInstance();
    if (b.type == SDL_MOUSEBUTTONDOWN) {
        if (mouseDown_) d->touchCancelled(kMouseTouchId);
        mouseDown_ = true;
        d->touchBegan(kMouseTouchId, p);
    } else if (mouseDown_) {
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
    auto key = std::make_pair(f.touchId, f.fingerId);
    auto* d = Director::getInstance();
    if (f.type == SDL_FINGERDOWN) {
        if (auto it = fingers_.find(key); it != fingers_.end()) d->touchCancelled(it->second);
        int id = nextFingerId_;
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
        int id = it->second;
        fingers_.erase(it);
        d->touchEnded(id, p);
    }
}

void InputRouter::onPadAdded(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (pads_.count(instance)) return;  // announced twice (plugged in before start-up)
    Pad pad;
    pad.controller.reset(SDL_GameControllerOpen(deviceIndex));
    if (!pad.controller) {
        logTag("engine", "game pad %d: cannot open (%s)", deviceIndex, SDL_GetError());
        return;
    }
    std::vector<bool> used(pads_.size() + 1, false);
    for (auto& [id, p] : pads_)
        if (p.slot < static_cast<int>(used.size())) used[p.slot] = true;
    while (used[pad.slot]) ++pad.slot;
    logTag("window", "game pad connected: %s", SDL_GameControllerName(pad.controller.get()));
    pads_.emplace(instance, std::move(pad));
}

void InputRouter::releasePad(const Pad& pad) {
    auto* d = Director::getInstance();
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
        int id = padButtonId(pad, button);
        if (auto it = held_.find(id); it != held_.end()) {
            if (isCurrent(it->second)) d->touchCancelled(id);
            held_.erase(it);
        }
        backHeld_.erase(id);
    }
    for (int dir = 0; dir < 4; ++dir) {
        int id = padStickId(pad, dir);
        if (auto it = held_.find(id); it != held_.end()) {
            if (isCurrent(it->second)) d->touchCancelled(id);
            held_.erase(it);
        }
    }
}

void InputRouter::onPadRemoved(SDL_JoystickID instance) {
    auto it = pads_.find(instance);
    if (it == pads_.end()) return;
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
    const char* target = padButtonTarget(b.button);
    if (!target) return;
    int id = padButtonId(it->second, b.button);
    bool back = std::string(target) == "back";
    if (b.type == SDL_CONTROLLERBUTTONDOWN) {
        if (back) pressBack(id);
        else pressButton(id, target);
    } else {
        if (back) releaseBack(id);
        else releaseButton(id);
    }
}

void InputRouter::moveStick(const Pad& pad, int oldState, int newState, const char* negative, const char* positive,
                            int negativeDir, int positiveDir) {
    if (oldState == newState) return;
    if (oldState < 0) releaseButton(padStickId(pad, negativeDir));
    if (oldState > 0) releaseButton(padStickId(pad, positiveDir));
    if (newState < 0) pressButton(padStickId(pad, negativeDir), negative);
    if (newState > 0) pressButton(padStickId(pad, positiveDir), positive);
}

void InputRouter::onPadAxis(const SDL_ControllerAxisEvent& a) {
    auto it = pads_.find(a.which);
    if (it == pads_.end()) return;
    Pad& pad = it->second;
    if (a.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        int old = pad.x.state();
        moveStick(pad, old, pad.x.update(a.value), "left", "right", 0, 1);
    } else if (a.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        // The stick's y grows downwards.
        int old = pad.y.state();
        moveStick(pad, old, pad.y.update(a.value), "up", "down", 2, 3);
    }
}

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
    case SDL_CONTROLLERDEVICEADDED: onPadAdded(e.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: onPadRemoved(e.cdevice.which); return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: onPadButton(e.cbutton); return true;
    case SDL_CONTROLLERAXISMOTION: onPadAxis(e.caxis); return true;
    default: return false;
    }
}

}  // namespace vx::sdl
