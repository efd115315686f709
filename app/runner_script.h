// The headless runner's script: one event per line, "FRAME ACTION TARGET", where ACTION is
// press, release or tap (press at FRAME, release one frame later). Blank lines and '#' comments
// are allowed. A malformed line is an error that names its line number.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

struct ScriptEvent {
    int64_t frame = 0;
    bool press = true;  // false: release
    std::string target;
    int line = 0;
    bool operator==(const ScriptEvent&) const = default;
};

inline constexpr int64_t kMaxScriptFrame = int64_t{1} << 40;

// The buttons a script may name, in a fixed order (their index gives the touch id).
const std::vector<std::string>& scriptTargets();
bool isScriptTarget(const std::string& name);

// Events sorted by frame (stable: same-frame events keep their order in the file; the release
// of a tap comes one frame after its press). nullopt and *error on the first bad line.
std::optional<std::vector<ScriptEvent>> parseScript(std::string_view text, std::string* error);

}  // namespace runner
