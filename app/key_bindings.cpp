/*
 * Decides which keys and pad buttons press which console button. playerControls() starts from
 * defaultControls(), lays the stored choices over it and removes conflicts; consoleKeyBindings()
 * turns the result, with the program's own keys, into the bindings for the window. assignInput()
 * edits a Controls in memory alone, so a change lasts once savePlayerControls() has written it and
 * takes effect when the bindings are built again. The help lines read the stored controls anew at
 * each call, so they follow what was saved.
 */
#include "app/key_bindings.h"

#include <strings.h>

#include <algorithm>
#include <optional>
#include <span>

#include "app/console_overlays.h"
#include "save/game_table.h"
#include "save/player_settings.h"

namespace app {

namespace {

using B = brick::ConsoleButton;
constexpr int id(B b) { return static_cast<int>(b); }

// Letter case is ignored, so "f1" in a store still meets the own key "F1".
bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The program's own keys and pad buttons: they cannot be given to a console button.
struct OwnInput {
    const char* name;
    int command;       // 0: full screen or the afterglow (the window's own)
    const char* what;  // for the player, when one is refused
};
constexpr OwnInput kOwnKeys[] = {
    {"F1", kKeysPageCommand, "opens the keys page"},     {"?", kKeysPageCommand, "opens the keys page"},
    {"/", kKeysPageCommand, "opens the keys page"},      {"Tab", kMenuPageCommand, "opens the menu"},
    {"F2", kSettingsPageCommand, "opens the settings"},  {"F3", kRecordsPageCommand, "opens the records"},
    {"F4", kReplaysPageCommand, "opens the replays"},    {"Y", kYesCommand, "answers yes to \"Quit?\""},
    {"N", kNoCommand, "answers no to \"Quit?\""},       {"AC Back", id(B::Back), "is the phone's back key"},
    {"F11", 0, "switches full screen"},                  {"G", 0, "switches the afterglow"},
};
// Each row needs a real command: consoleKeyBindings() passes these on without the test for 0 it
// makes for keys.
constexpr OwnInput kOwnPadButtons[] = {
    {"b", kNoCommand, "answers no to \"Quit?\""},
    {"y", kMenuPageCommand, "opens the menu"},
};

const OwnInput* ownNamed(std::span<const OwnInput> own, const std::string& name) {
    for (const OwnInput& o : own)
        if (sameName(o.name, name)) return &o;
    return nullptr;
}

std::vector<std::string>& inputsOf(ButtonControls& c, bool pad) { return pad ? c.padButtons : c.keys; }

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, name); });
}

std::string inputCaption(const std::string& name, bool pad) { return pad ? "pad " + name : keyCaption(name); }

}  // namespace

// The order carries meaning: playerControls() lets the earlier button keep a doubled key, and
// assignInput() replaces the first name of a list. The help functions dereference their search for
// a button without a check, so the buttons they name must stay listed here.
Controls defaultControls() {
    return {
        {B::Left, {"Left", "A"}, {"dpleft"}},    {B::Right, {"Right", "D"}, {"dpright"}},
        {B::Up, {"Up", "W"}, {"dpup"}},          {B::Down, {"Down", "S"}, {"dpdown"}},
        {B::Action, {"Space"}, {"a"}},           {B::SP, {"Return", "Keypad Enter", "P"}, {"start"}},
        {B::Reset, {"R"}, {}},                   {B::Music, {"M"}, {}},
        {B::OnOff, {"O"}, {}},                   {B::Like, {"L"}, {}},
        {B::Back, {"Escape", "Backspace"}, {"back"}},
    };
}

// A stored list replaces the button's whole default list rather than adding to it; a button absent
// from the store keeps its defaults, and a stored empty list leaves it without inputs.
Controls playerControls() {
    Controls controls = defaultControls();
    const brick::ButtonInputs keys = brick::getKeyBindings(), pads = brick::getPadBindings();
    for (ButtonControls& c : controls) {
        const std::string name = brick::nameOf(c.button);
        if (auto it = keys.find(name); it != keys.end()) c.keys = it->second;
        if (auto it = pads.find(name); it != pads.end()) c.padButtons = it->second;
    }
    // A store written by hand may give the program's own keys, or one key to two buttons: the
    // program keeps its own, and the first button its key.
    std::vector<std::string> seenKeys, seenPads;
    // Example: the store gives D to Up. Right comes earlier in the list and has D by default, so
    // Right keeps it and Up is left with no key. A name repeated within one list is dropped the
    // same way.
    for (ButtonControls& c : controls)
        for (bool pad : {false, true}) {
            // Keys and pad buttons are tracked apart, since names compare without case and the
            // pad's "a" would otherwise clash with the key "A".
            std::vector<std::string>& seen = pad ? seenPads : seenKeys;
            const std::span<const OwnInput> own = pad ? std::span<const OwnInput>(kOwnPadButtons) : kOwnKeys;
            std::erase_if(inputsOf(c, pad), [&](const std::string& name) {
                if (ownNamed(own, name) || holds(seen, name)) return true;
                seen.push_back(name);
                return false;
            });
        }
    return controls;
}

// Writes the differences from the defaults, so untouched buttons go on following defaultControls()
// should it change.
void savePlayerControls(const Controls& controls) {
    const Controls defaults = defaultControls();
    brick::ButtonInputs keys, pads;
    for (const ButtonControls& c : controls) {
        auto d = std::find_if(defaults.begin(), defaults.end(), [&](const ButtonControls& b) { return b.button == c.button; });
        if (d == defaults.end()) continue;
        if (c.keys != d->keys) keys[brick::nameOf(c.button)] = c.keys;
        if (c.padButtons != d->padButtons) pads[brick::nameOf(c.button)] = c.padButtons;
    }
    brick::saveKeyBindings(keys);
    brick::savePadBindings(pads);
}

vx::sdl::InputBindings consoleKeyBindings() { return consoleKeyBindings(playerControls()); }

vx::sdl::InputBindings consoleKeyBindings(const Controls& controls) {
    vx::sdl::InputBindings bindings;
    for (const ButtonControls& c : controls) {
        for (const std::string& key : c.keys) bindings.keys.push_back({key, id(c.button)});
        for (const std::string& pad : c.padButtons) bindings.padButtons.push_back({pad, id(c.button)});
    }
    for (const OwnInput& own : kOwnKeys) {
        // Command 0 keys are sorted by name: F11 goes to full screen and whatever else has 0 to
        // the afterglow, so a window key of another kind would need its own branch.
        if (own.command) bindings.keys.push_back({own.name, own.command});
        else if (sameName(own.name, "F11")) bindings.fullscreenKeys.push_back(own.name);
        else bindings.afterglowKeys.push_back(own.name);
    }
    for (const OwnInput& own : kOwnPadButtons) bindings.padButtons.push_back({own.name, own.command});
    // The stick is wired to the directions here whatever the player's controls say; assigning
    // inputs does not move it.
    bindings.stickLeft = id(B::Left);
    bindings.stickRight = id(B::Right);
    bindings.stickUp = id(B::Up);
    bindings.stickDown = id(B::Down);
    return bindings;
}

// The first value returned tells whether controls changed, the second is the text for the player
// (empty for a button not in the list or an input without a name). Each refusal returns before the
// first edit, so it leaves controls as they were. A new name takes the place of the button's first
// one, and the others stay.
Assignment assignInput(Controls& controls, brick::ConsoleButton button, const vx::sdl::HeardInput& input) {
    const bool pad = input.padButton;
    const std::string given = inputCaption(input.name, pad), to = buttonCaption(button);
    auto mine = std::find_if(controls.begin(), controls.end(), [&](const ButtonControls& c) { return c.button == button; });
    if (mine == controls.end() || input.name.empty()) return {false, ""};
    const std::span<const OwnInput> own = pad ? std::span<const OwnInput>(kOwnPadButtons) : kOwnKeys;
    if (const OwnInput* o = ownNamed(own, input.name))
        return {false, given + " " + o->what + ": it stays so"};
    std::vector<std::string>& myInputs = inputsOf(*mine, pad);
    if (holds(myInputs, input.name)) return {false, given + " already presses " + to};
    auto theirs = std::find_if(controls.begin(), controls.end(),
                               [&](ButtonControls& c) { return holds(inputsOf(c, pad), input.name); });
    const std::optional<std::string> old = myInputs.empty() ? std::nullopt : std::optional(myInputs.front());
    if (theirs != controls.end()) {
        std::vector<std::string>& theirInputs = inputsOf(*theirs, pad);
        const std::string them = buttonCaption(theirs->button);
        auto at = std::find_if(theirInputs.begin(), theirInputs.end(),
                               [&](const std::string& n) { return sameName(n, input.name); });
        // A button without a key has nothing to give in exchange, so it may not take another's
        // last key. Pad buttons may be taken: with the defaults, pad "a" given to RESET leaves
        // ACTION with none.
        if (!old && !pad && theirInputs.size() == 1)
            return {false, given + " is the only key of " + them + ": it stays so"};
        // The two trade places: with the defaults, R given to ACTION puts Space in RESET's list
        // and R in ACTION's. If the other button already holds the old name, the taken one is
        // erased instead, so its list gets no double.
        if (old && !holds(theirInputs, *old)) *at = *old;
        else theirInputs.erase(at);
        if (old) myInputs.front() = input.name;
        else myInputs.push_back(input.name);
        return {true, old ? given + " now presses " + to + "; " + inputCaption(*old, pad) + " went to " + them +
                                " in its place"
                          : given + " now presses " + to + ", not " + them};
    }
    // No button held the name: with the defaults, Z given to LEFT turns Left, A into Z, A, and the
    // Left key no longer presses a button.
    if (old) myInputs.front() = input.name;
    else myInputs.push_back(input.name);
    return {true, old ? given + " now presses " + to + ", in place of " + inputCaption(*old, pad)
                      : given + " now presses " + to};
}

std::string buttonCaption(brick::ConsoleButton button) {
    switch (button) {
    case B::Left: return "LEFT";
    case B::Right: return "RIGHT";
    case B::Up: return "UP";
    case B::Down: return "DOWN";
    case B::Action: return "ACTION";
    case B::OnOff: return "ON/OFF";
    case B::Music: return "MUSIC";
    case B::Reset: return "RESET";
    case B::SP: return "S/P";
    case B::Like: return "LIKE";
    case B::Back: return "BACK";
    }
    return "";
}

std::string keyCaption(const std::string& sdlName) { return sameName(sdlName, "Return") ? "Enter" : sdlName; }

namespace {

// "Enter or P": a button's keys for the keys page (the keypad's Enter goes with Enter).
std::string keysText(const ButtonControls& c) {
    std::string text;
    for (const std::string& key : c.keys) {
        // Without Return in the list the keypad's key is named, or the page would hide it: X,
        // Keypad Enter, P reads "X or Keypad Enter or P".
        if (sameName(key, "Keypad Enter") && holds(c.keys, "Return")) continue;
        if (!text.empty()) text += " or ";
        text += keyCaption(key);
    }
    return text.empty() ? "(no key)" : text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> keyHelpLines() {
    const Controls mine = playerControls(), defaults = defaultControls();
    auto control = [&](const Controls& from, B b) -> const ButtonControls& {
        return *std::find_if(from.begin(), from.end(), [&](const ButtonControls& c) { return c.button == b; });
    };
    auto isDefault = [&](std::initializer_list<B> buttons, bool pad) {
        return std::all_of(buttons.begin(), buttons.end(), [&](B b) {
            return pad ? control(mine, b).padButtons == control(defaults, b).padButtons
                       : control(mine, b).keys == control(defaults, b).keys;
        });
    };
    std::vector<std::pair<std::string, std::string>> lines;
    // The short line fits the default keys alone; one changed direction brings a line for each of
    // the four.
    if (isDefault({B::Left, B::Right, B::Up, B::Down}, false)) {
        lines.emplace_back("Arrows or W A S D", "direction pad");
    } else {
        for (B b : {B::Left, B::Right, B::Up, B::Down}) lines.emplace_back(keysText(control(mine, b)), "direction pad " + buttonCaption(b));
    }
    const std::pair<B, const char*> uses[] = {
        {B::Action, "action button"}, {B::SP, "S/P: start, pause"}, {B::Reset, "RESET"}, {B::Music, "MUSIC: sound on, off"},
        {B::OnOff, "ON/OFF: to the selector"}, {B::Like, "like"}, {B::Back, "back"},
    };
    for (const auto& [b, use] : uses) lines.emplace_back(keysText(control(mine, b)), use);
    // These names are written out, not read from kOwnKeys: a change to that table needs one here
    // too.
    lines.emplace_back("G", "LCD afterglow");
    lines.emplace_back("F11", "full screen");
    lines.emplace_back("F1 or ?", "this page");
    lines.emplace_back("Tab / F2 / F3", "menu / settings / records");
    const std::initializer_list<B> all = {B::Left, B::Right, B::Up, B::Down, B::Action, B::SP, B::Reset,
                                          B::Music, B::OnOff, B::Like, B::Back};
    if (isDefault(all, true)) {
        lines.emplace_back("Pad: d-pad, left stick", "direction pad");
        lines.emplace_back("Pad: A / Start / Back", "action / S/P / back");
    } else {
        // The stick keeps its line because consoleKeyBindings() binds it to the directions
        // regardless; buttons with no pad input get no line.
        lines.emplace_back("Pad: left stick", "direction pad");
        for (B b : all) {
            std::string names;
            for (const std::string& p : control(mine, b).padButtons) names += (names.empty() ? "" : " or ") + p;
            if (!names.empty()) lines.emplace_back("Pad: " + names, buttonCaption(b));
        }
    }
    lines.emplace_back("Pad: Y", "menu");
    lines.emplace_back("\"Quit?\": Y / N", "yes / no");
    lines.emplace_back("\"Quit?\": arrows", "choose (No at first)");
    lines.emplace_back("\"Quit?\": Enter, Space", "answer the choice");
    return lines;
}

std::string keysOfButton(std::string_view button) {
    const Controls mine = playerControls(), defaults = defaultControls();
    auto control = [](const Controls& from, B b) -> const ButtonControls& {
        return *std::find_if(from.begin(), from.end(), [&](const ButtonControls& c) { return c.button == b; });
    };
    // The pair is answered as one text: with Z in place of A for Left, it reads "Left or Z, Right
    // or D".
    if (button == "Left, Right") {
        const bool asTheyCame = control(mine, B::Left).keys == control(defaults, B::Left).keys &&
                                control(mine, B::Right).keys == control(defaults, B::Right).keys;
        if (asTheyCame) return "Left, Right or A, D";
        return keysText(control(mine, B::Left)) + ", " + keysText(control(mine, B::Right));
    }
    if (button == "Up") return keysText(control(mine, B::Up));
    if (button == "Down") return keysText(control(mine, B::Down));
    if (button == "action") return keysText(control(mine, B::Action));
    return std::string(button);
}

// An unknown scene gives no lines. Otherwise the title comes first with an empty second half, then
// the game's buttons, with the player's own keys where keysOfButton() knows the name and the
// table's text as it stands where it does not.
std::vector<std::pair<std::string, std::string>> gameHelpLines(const std::string& sceneName) {
    std::vector<std::pair<std::string, std::string>> lines;
    const brick::GameInfo* game = brick::findGameNamed(sceneName);
    if (!game) return lines;
    lines.emplace_back(std::string("In the ") + game->title + ":", "");
    for (const brick::ButtonUse& b : game->buttons) lines.emplace_back(keysOfButton(b.button), b.use);
    return lines;
}

}  // namespace app
