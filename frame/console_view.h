// What a scene with the console frame shows, as the headless runner reads it: which scene it is,
// the board and preview mappings, the panel's value labels, the two icons and the buttons; and
// where the commands of its buttons go.
#pragma once
#include <string>

#include "board/map_data.h"
#include "frame/console_command.h"
#include "engine/button.h"
#include "engine/command.h"
#include "engine/label.h"

namespace brick {

class ConsoleView {
public:
    virtual ~ConsoleView() = default;
    // "home", "construction", "tank", "car", "breaker", "shooter".
    virtual std::string consoleSceneName() const = 0;
    virtual const MapData* boardMapData() const = 0;    // nullptr when there is no board
    virtual const MapData* previewMapData() const = 0;  // nullptr when there is no preview
    // "score", "hiscore", "level", "speed", "goal"; nullptr when the scene has no such label.
    virtual vx::Label* panelValueLabel(const std::string& key) const = 0;
    virtual bool soundIconShowsOn() const = 0;
    virtual vx::Node* pauseIconNode() const = 0;
    // The drawn button; nullptr when the scene has none (the like button outside the selector).
    virtual vx::Button* consoleButton(ConsoleButton button) const = 0;
    // A command of one of the buttons, run as a touch on it would run: false when the button
    // cannot take the press (there is none, or it is hidden or switched off).
    virtual bool takeButtonCommand(ConsoleButton button, vx::CommandPhase phase) = 0;
    // Where the frame round the screen is, in scene points; empty when there is none.
    virtual vx::Rect screenFrameBox() const { return {}; }
};

// The console view of a scene: the first child of the scene that is one.
inline ConsoleView* findConsoleView(vx::Node* scene) {
    if (!scene) return nullptr;
    if (auto* v = dynamic_cast<ConsoleView*>(scene)) return v;
    for (auto& c : scene->getChildren())
        if (auto* v = dynamic_cast<ConsoleView*>(c.get())) return v;
    return nullptr;
}

}  // namespace brick
