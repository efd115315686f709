/*
 * Turns button commands into calls on the running scene's console view and remembers which source
 * holds which button. Both send() forms end in deliver(), which runs through the director's
 * handleInput(). A press stays in held_ only once it is accepted, and a release or cancel is
 * looked up there by its source, so an unmatched one does nothing. The back key takes its own
 * path, to the director's key events.
 */
#include "frame/console_command.h"

#include <array>
#include <vector>

#include "engine/director.h"
#include "frame/console_view.h"

namespace brick {

namespace {

constexpr std::array<ButtonName, 11> kButtonNames{{
    {"left", ConsoleButton::Left},
    {"right", ConsoleButton::Right},
    {"up", ConsoleButton::Up},
    {"down", ConsoleButton::Down},
    {"action", ConsoleButton::Action},
    {"onoff", ConsoleButton::OnOff},
    {"music", ConsoleButton::Music},
    {"reset", ConsoleButton::Reset},
    {"sp", ConsoleButton::SP},
    {"like", ConsoleButton::Like},
    {"back", ConsoleButton::Back},
}};

// An expired scene is never current: lock() gives null for it, so a new scene that happens to
// reuse its address is not mistaken for it.
bool isCurrent(const std::weak_ptr<vx::Scene>& scene) {
    auto s = scene.lock();
    return s && s.get() == vx::Director::getInstance()->getRunningScene();
}

}  // namespace

std::span<const ButtonName> buttonNames() { return kButtonNames; }

std::optional<ConsoleButton> buttonNamed(std::string_view name) {
    for (const ButtonName& b : kButtonNames)
        if (name == b.name) return b.button;
    return std::nullopt;
}

const char* nameOf(ConsoleButton button) {
    for (const ButtonName& b : kButtonNames)
        if (b.button == button) return b.name;
    return "";
}

std::optional<ButtonCommand> ButtonCommand::from(const vx::Command& command) {
    // Back is the last enumerator, so ids 0 to 10 pass. A button added after it needs this bound
    // moved.
    if (command.id < 0 || command.id > static_cast<int>(ConsoleButton::Back)) return std::nullopt;
    return ButtonCommand{static_cast<ConsoleButton>(command.id), command.phase, command.source};
}

void CommandRouter::send(const vx::Command& command) {
    if (auto c = ButtonCommand::from(command)) send(*c);
}

void CommandRouter::send(const ButtonCommand& command) {
    vx::Director::getInstance()->handleInput([&] { deliver(command); });
}

void CommandRouter::cancelAll(const std::function<bool(int source)>& whose) {
    // Gathered first and sent afterwards, because delivering a cancel erases its entry from held_,
    // which would invalidate the iterator of a loop still walking the map.
    std::vector<ButtonCommand> cancels;
    for (auto& [source, h] : held_)
        if (!whose || whose(source)) cancels.push_back({h.button, vx::CommandPhase::Cancel, source});
    for (const ButtonCommand& c : cancels) send(c);
}

void CommandRouter::deliver(const ButtonCommand& c) {
    auto* d = vx::Director::getInstance();
    if (c.button == ConsoleButton::Back) {
        // Only a release whose press came here: the key that answered a message box must not
        // ask the question again. A cancelled back key says nothing.
        if (c.phase == vx::CommandPhase::Press) {
            // emplace leaves an existing entry alone, so a repeated key-down sends one keyPressed.
            // The scene stays empty because a back press is not tied to one.
            if (!held_.emplace(c.source, Held{c.button, {}}).second) return;
            if (taken_) taken_(c);
            d->keyPressed(vx::KeyCode::Back);
        } else if (held_.erase(c.source)) {
            if (taken_) taken_(c);
            if (c.phase == vx::CommandPhase::Release) d->keyReleased(vx::KeyCode::Back);
        }
        return;
    }
    const ConsoleButton button = c.button;
    if (c.phase == vx::CommandPhase::Press) {
        // Held already: a second key-down of the same key. (A press left by a scene that has
        // gone is forgotten.)
        if (auto it = held_.find(c.source); it != held_.end() && isCurrent(it->second.scene)) return;
        held_.erase(c.source);
        ConsoleView* view = findConsoleView(d->getRunningScene());
        if (!view || !view->takeButtonCommand(button, c.phase)) return;
        // Recorded only after the view took the press, so the release of a refused press finds no
        // entry and goes no further.
        held_[c.source] = Held{c.button, d->getRunningScenePtr()};
        if (taken_) taken_(c);
        return;
    }
    auto it = held_.find(c.source);
    if (it == held_.end()) return;
    // Copied and erased before the callbacks run, so a command sent from inside them finds this
    // press already ended.
    Held h = it->second;
    held_.erase(it);
    // Reports the button the source pressed, not the one named in the release.
    if (taken_) taken_({h.button, c.phase, c.source});
    // A replaced scene's presses went with it; only a press on this scene ends here.
    if (!isCurrent(h.scene)) return;
    if (ConsoleView* view = findConsoleView(d->getRunningScene()))
        view->takeButtonCommand(h.button, c.phase);
}

}  // namespace brick
