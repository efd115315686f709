// The console's buttons as commands. Keys, the game pad, touches on the drawn buttons, the
// runner's script, the monkey and the page press the console's buttons (and the back key) by
// name; a CommandRouter hands each press to the running scene, which runs its button's handler:
// a press begins it, a release ends it on the button, a cancel cancels it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/button.h"
#include "engine/command.h"

namespace vx {
class Scene;
}

namespace brick {

// The console's buttons: those drawn on the console, and the back key (Back), which is not.
enum class ConsoleButton { Left, Right, Up, Down, Action, OnOff, Music, Reset, SP, Like, Back };

struct ButtonName {
    const char* name;
    ConsoleButton button;
};
// The names of the buttons, the one table that keys, scripts and the page go by: "left",
// "right", "up", "down", "action", "onoff", "music", "reset", "sp", "like" and "back".
std::span<const ButtonName> buttonNames();
std::optional<ConsoleButton> buttonNamed(std::string_view name);
const char* nameOf(ConsoleButton button);
// Whether the button is drawn on the console (all but the back key).
constexpr bool isDrawn(ConsoleButton button) { return button != ConsoleButton::Back; }

struct ButtonCommand {
    ConsoleButton button = ConsoleButton::Left;
    vx::CommandPhase phase = vx::CommandPhase::Press;
    int source = 0;  // each key, pad button or script target holds its own press

    // The engine's form (the number is the ConsoleButton) and back.
    vx::Command toCommand() const { return {static_cast<int>(button), phase, source}; }
    static std::optional<ButtonCommand> from(const vx::Command& command);
};

// Hands commands to the running scene and keeps each source's press, the one table of presses
// of the program: a press of a button that source already holds is ignored, and a release or
// cancel reaches the button only when its press did and the scene is still the one that took it.
// The back key is the director's: its release is delivered when its press came through here.
class CommandRouter {
public:
    void send(const ButtonCommand& command);
    void send(const vx::Command& command);
    // Ends every press held through here as cancelled (the window lost the player), or those of
    // the sources `whose` says.
    void cancelAll(const std::function<bool(int source)>& whose = {});
    // Told of every command that takes effect here, before it does: each press taken, and the
    // release or cancel that ends it (a recording of play).
    void setTaken(std::function<void(const ButtonCommand& command)> taken) { taken_ = std::move(taken); }
    // Presses held now (buttons and the back key).
    size_t heldCount() const { return held_.size(); }

private:
    struct Held {
        ConsoleButton button;
        std::weak_ptr<vx::Scene> scene;
    };
    void deliver(const ButtonCommand& command);
    std::map<int, Held> held_;
    std::function<void(const ButtonCommand&)> taken_;
};

}  // namespace brick
