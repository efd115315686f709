#include "app/runner_script.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace runner {

const std::vector<std::string>& scriptTargets() {
    static const std::vector<std::string> targets{"left",  "right", "up",    "down", "action", "onoff",
                                                  "music", "reset", "sp",    "like", "back"};
    return targets;
}

bool isScriptTarget(const std::string& name) {
    const auto& t = scriptTargets();
    return std::find(t.begin(), t.end(), name) != t.end();
}

namespace {
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.emplace_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string fail(int lineNo, const std::string& what) {
    return "script line " + std::to_string(lineNo) + ": " + what;
}
}  // namespace

std::optional<std::vector<ScriptEvent>> parseScript(std::string_view text, std::string* error) {
    std::vector<ScriptEvent> events;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto w = words(line);
        if (w.empty()) continue;
        auto bad = [&](const std::string& what) {
            if (error) *error = fail(lineNo, what);
            return std::nullopt;
        };
        if (w.size() != 3) return bad("expected \"FRAME ACTION TARGET\"");
        int64_t frame = -1;
        auto [end, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), frame);
        if (ec != std::errc() || end != w[0].data() + w[0].size() || frame < 0 || frame > kMaxScriptFrame)
            return bad("bad frame number \"" + w[0] + "\"");
        const std::string& action = w[1];
        if (action != "press" && action != "release" && action != "tap")
            return bad("unknown action \"" + action + "\" (press, release or tap)");
        if (!isScriptTarget(w[2])) return bad("unknown target \"" + w[2] + "\"");
        if (action == "tap") {
            events.push_back({frame, true, w[2], lineNo});
            events.push_back({frame + 1, false, w[2], lineNo});
        } else {
            events.push_back({frame, action == "press", w[2], lineNo});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return events;
}

}  // namespace runner
