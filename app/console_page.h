// A page of the console's own menu (settings, records, ...): a title, rows of a label and a
// value, and a note under them. ConsoleOverlays draws it in the console's style, moves the
// highlight (up and down, a touch on a row), changes a row's value (left and right, a touch on
// its arrows), chooses a row (action, S/P, a touch) and closes it (back, its own key again, a
// touch outside it). A page only says what it shows and what its rows do.
//
// Adding a page: a class with these three or four functions, and its row in the menu
// (app/menu_page.cpp); its name and key are in app/console_pages.cpp.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/command.h"
#include "engine/sdl/input_bindings.h"

namespace app {

struct PageRow {
    std::string label;  // on the left
    std::string value;  // on the right (drawn "< value >" when the row can be changed)
    // Action, S/P or a touch on the row; unset: the row cannot be chosen.
    std::function<void()> choose;
    // Left (-1) and right (+1), or a touch on an arrow; unset: the value cannot be changed.
    std::function<void(int step)> change;
    bool canBeHighlighted() const { return choose || change; }
};

// What the program around the pages lets them reach; a driver without a window leaves the
// window's parts unset (the pages still keep the choices in the store).
struct PageServices {
    // The window's afterglow follows the stored switch.
    std::function<void(bool on)> afterglowSwitched;
    // The window takes its keys and pad buttons again (from app::consoleKeyBindings()).
    std::function<void()> bindingsChanged;
    // The next key or pad button goes to `heard` (once) instead of its command; nullptr: none.
    std::function<void(std::function<void(const vx::sdl::HeardInput&)> heard)> listenForInput;
    // The sound's volume changed (the store holds it; the players follow).
    std::function<void()> volumeChanged;
    // The replays page: the data folder that keeps the recordings of the last runs ("": none),
    // a recording played in place of the player's run, saved elsewhere (the page downloads it),
    // and one asked for from the player's files (the page's file picker).
    std::string replaysFolder;
    std::function<void(const std::string& file)> playReplay;
    std::function<void(const std::string& file)> saveReplay;
    std::function<void()> openReplayFile;
    // Where the program can vibrate (the page on a phone): the switch changed. Unset: there is
    // no vibration, and the settings show no switch for it.
    std::function<void(bool on)> vibrationSwitched;
};

class ConsolePage;

// What a page may ask of the pages around it.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual PageServices& services() = 0;
    // Opens the page of this name (app/console_pages.h) in place of this one.
    virtual void openPage(const std::string& name) = 0;
    virtual void closePage() = 0;
    // The page's rows or note changed outside a command (a key heard, say): draw it again.
    virtual void redrawPage() = 0;
};

class ConsolePage {
public:
    virtual ~ConsolePage() = default;
    // The page's name in scripts and dumps ("settings").
    virtual std::string name() const = 0;
    virtual std::string title() const = 0;  // "SETTINGS"
    virtual std::vector<PageRow> rows() = 0;
    // A line under the rows ("" for none): what just happened, what to press.
    virtual std::string note() const { return ""; }
    // Sees each command before the page's own moves do; true when it took it.
    virtual bool take(const vx::Command&) { return false; }
};

}  // namespace app
