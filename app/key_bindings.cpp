#include "app/key_bindings.h"

#include "app/console_overlays.h"
#include "frame/console_command.h"
#include "save/game_table.h"

namespace app {

vx::sdl::InputBindings consoleKeyBindings() {
    using B = brick::ConsoleButton;
    auto id = [](B b) { return static_cast<int>(b); };
    vx::sdl::InputBindings bindings;
    bindings.keys = {
        {"Left", id(B::Left)},     {"Right", id(B::Right)},       {"Up", id(B::Up)},   {"Down", id(B::Down)},
        {"A", id(B::Left)},        {"D", id(B::Right)},           {"W", id(B::Up)},    {"S", id(B::Down)},
        {"Space", id(B::Action)},  {"Return", id(B::SP)},         {"Keypad Enter", id(B::SP)},
        {"P", id(B::SP)},          {"R", id(B::Reset)},           {"M", id(B::Music)}, {"O", id(B::OnOff)},
        {"L", id(B::Like)},        {"Escape", id(B::Back)},       {"Backspace", id(B::Back)},
        {"AC Back", id(B::Back)},  // Android's back key
        // The program's pages: the keys page, the menu and its pages, and the quit question's answers.
        {"F1", kKeysPageCommand},  {"?", kKeysPageCommand},      {"/", kKeysPageCommand},
        {"Tab", kMenuPageCommand}, {"F2", kSettingsPageCommand}, {"F3", kRecordsPageCommand},
        {"F4", kReplaysPageCommand},
        {"Y", kYesCommand},        {"N", kNoCommand},
    };
    bindings.fullscreenKeys = {"F11"};
    bindings.afterglowKeys = {"G"};
    bindings.padButtons = {
        {"dpleft", id(B::Left)}, {"dpright", id(B::Right)}, {"dpup", id(B::Up)}, {"dpdown", id(B::Down)},
        {"a", id(B::Action)},    {"start", id(B::SP)},      {"back", id(B::Back)},
        {"b", kNoCommand},       {"y", kMenuPageCommand},
    };
    bindings.stickLeft = id(B::Left);
    bindings.stickRight = id(B::Right);
    bindings.stickUp = id(B::Up);
    bindings.stickDown = id(B::Down);
    return bindings;
}

std::vector<std::pair<std::string, std::string>> keyHelpLines() {
    return {
        {"Arrows or W A S D", "direction pad"},
        {"Space", "action button"},
        {"Enter or P", "S/P: start, pause"},
        {"R", "RESET"},
        {"M", "MUSIC: sound on, off"},
        {"O", "ON/OFF: to the selector"},
        {"L", "like"},
        {"Escape or Backspace", "back"},
        {"G", "LCD afterglow"},
        {"F11", "full screen"},
        {"F1 or ?", "this page"},
        {"Tab / F2 / F3", "menu / settings / records"},
        {"Pad: d-pad, left stick", "direction pad"},
        {"Pad: A / Start / Back", "action / S/P / back"},
        {"Pad: Y", "menu"},
        {"\"Quit?\": Y / N", "yes / no"},
        {"\"Quit?\": arrows", "choose (No at first)"},
        {"\"Quit?\": Enter, Space", "answer the choice"},
    };
}

std::string keysOfButton(std::string_view button) {
    if (button == "Left, Right") return "Left, Right or A, D";
    if (button == "Up") return "Up or W";
    if (button == "Down") return "Down or S";
    if (button == "action") return "Space";
    return std::string(button);
}

std::vector<std::pair<std::string, std::string>> gameHelpLines(const std::string& sceneName) {
    std::vector<std::pair<std::string, std::string>> lines;
    const brick::GameInfo* game = brick::findGameNamed(sceneName);
    if (!game) return lines;
    lines.emplace_back(std::string("In the ") + game->title + ":", "");
    for (const brick::ButtonUse& b : game->buttons) lines.emplace_back(keysOfButton(b.button), b.use);
    return lines;
}

}  // namespace app
