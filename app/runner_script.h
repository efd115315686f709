// The script of the headless runner and of the window: one event per line, "FRAME ACTION TARGET",
// where ACTION is press, release, tap (press at FRAME, release one frame later) or cancel (the
// press ends without acting as a release, as a touch that slides off its button) and TARGET a
// console button or the back key, by the names of buttonNames(), a page of the console by the
// names of app::pageTable() (its key's press), or the window's lifecycle, by the names of
// lifecycleNames(). Blank lines and '#' comments are allowed. A malformed line is an
// error that names its line number.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/console_command.h"

namespace runner {

// The window's lifecycle as a script gives it: its close button ("close"), the application
// hidden or minimised ("background") and back again ("foreground"). They act when pressed.
enum class Lifecycle { Close, Background, Foreground };

struct LifecycleName {
    const char* name;
    Lifecycle event;
};
std::span<const LifecycleName> lifecycleNames();
const char* nameOf(Lifecycle event);

struct ScriptEvent {
    int64_t frame = 0;
    bool press = true;  // false: release (or cancel)
    brick::ConsoleButton target = brick::ConsoleButton::Left;
    int line = 0;
    std::optional<Lifecycle> lifecycle;  // set: the event is this, not a button's
    bool cancel = false;                 // the press ends cancelled (press is false)
    int pageCommand = 0;                 // not 0: the event is this page key's (app::pageTable())
    bool operator==(const ScriptEvent&) const = default;
};

inline constexpr int64_t kMaxScriptFrame = int64_t{1} << 40;

// Events sorted by frame (stable: same-frame events keep their order in the file; the release
// of a tap comes one frame after its press). nullopt and *error on the first bad line.
std::optional<std::vector<ScriptEvent>> parseScript(std::string_view text, std::string* error);

// Reads and parses a script file ("-": standard input). nullopt and *error ("cannot read script
// \"FILE\"", or the bad line) when it cannot be read or is malformed; a directory cannot be read.
// *text (when given) receives the file's text.
std::optional<std::vector<ScriptEvent>> loadScript(const std::string& file, std::string* error,
                                                   std::string* text = nullptr);

// The commands of an event. The system hears only releases of the back key: a release of it is
// a whole press, and its press and cancel give nothing. A lifecycle event gives none.
std::vector<vx::Command> commandsOf(const ScriptEvent& event);
// Whether a command's source is a script's target (commandsOf gives them), not a key or pad.
bool isScriptSource(int source);

}  // namespace runner
