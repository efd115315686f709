/*
 * Turns script text into a list of events ordered by frame, and later turns each event into
 * commands. loadScript fetches the text from a file or standard input and hands it to parseScript,
 * which cuts it into lines and words and looks the target up as a button, a page or a lifecycle
 * name. commandsOf gives the commands source numbers from a reserved range, by which
 * isScriptSource tells them from other input.
 */
#include "app/runner_script.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/console_pages.h"

namespace runner {

namespace {
constexpr LifecycleName kLifecycleNames[] = {
    {"close", Lifecycle::Close},
    {"background", Lifecycle::Background},
    {"foreground", Lifecycle::Foreground},
};
}  // namespace

std::span<const LifecycleName> lifecycleNames() { return kLifecycleNames; }

const char* nameOf(Lifecycle event) {
    for (const LifecycleName& l : kLifecycleNames)
        if (l.event == event) return l.name;
    // An event that is not in the table gives an empty name, so callers never get a null pointer.
    return "";
}

namespace {
// Carriage returns count as blanks, so a script with CRLF line ends parses like one with plain
// newlines.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        // After trailing blanks j equals i, and no empty word is added.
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
    // A text that ends in a newline gives one more, empty line at pos == size(), which is skipped
    // as blank. After the last line pos becomes size() + 1, which ends the loop.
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
        // The whole word must be a number: "12x" parses as 12 but stops before its end, and "-1"
        // parses but is below zero.
        if (ec != std::errc() || end != w[0].data() + w[0].size() || frame < 0 || frame > kMaxScriptFrame)
            return bad("bad frame number \"" + w[0] + "\"");
        const std::string& action = w[1];
        if (action != "press" && action != "release" && action != "tap" && action != "cancel")
            return bad("unknown action \"" + action + "\" (press, release, tap or cancel)");
        // Left only fills the field: a page or lifecycle event keeps it, so readers must check
        // those two fields before target.
        ScriptEvent e{frame, action == "press" || action == "tap", brick::ConsoleButton::Left, lineNo, std::nullopt};
        e.cancel = action == "cancel";
        // Button names are tried first, then pages, then lifecycle names; a name found in two of
        // them means the earlier one.
        if (const auto button = brick::buttonNamed(w[2])) {
            e.target = *button;
        } else if (const app::PageName* page = app::pageNamed(w[2])) {
            e.pageCommand = page->command;
        } else {
            auto l = std::find_if(std::begin(kLifecycleNames), std::end(kLifecycleNames),
                                  [&](const LifecycleName& n) { return w[2] == n.name; });
            if (l == std::end(kLifecycleNames)) return bad("unknown target \"" + w[2] + "\"");
            if (e.cancel) return bad("\"" + w[2] + "\" cannot be cancelled");
            e.lifecycle = l->event;
        }
        events.push_back(e);
        if (action == "tap") {
            e.frame = frame + 1;
            e.press = false;
            events.push_back(e);
        }
    }
    // Taps put later frames ahead of the next line's. A tap at 10 followed by a press at 10 is
    // stored as 10, 11, 10 and must become 10, 10, 11, since the feeder stops at the first event
    // not yet due.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
    return events;
}

std::optional<std::vector<ScriptEvent>> loadScript(const std::string& file, std::string* error, std::string* all) {
    std::ostringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(file, std::ios::binary);
        // A directory opens as a stream that reads nothing: it must not run as an empty script.
        std::error_code ec;
        if (!in || std::filesystem::is_directory(file, ec)) {
            if (error) *error = "cannot read script \"" + file + "\"";
            return std::nullopt;
        }
        text << in.rdbuf();
    }
    // Filled before parsing, so the caller has the text even when a line is bad.
    if (all) *all = text.str();
    return parseScript(text.str(), error);
}

namespace {
// Each target holds its own press; these numbers are apart from the window's keys and pads.
constexpr int kScriptSourceBase = 3000;
constexpr int kScriptSources = 1000;
}  // namespace

bool isScriptSource(int source) { return source >= kScriptSourceBase && source < kScriptSourceBase + kScriptSources; }

std::vector<vx::Command> commandsOf(const ScriptEvent& e) {
    if (e.lifecycle) return {};
    const vx::CommandPhase phase =
        e.press ? vx::CommandPhase::Press : (e.cancel ? vx::CommandPhase::Cancel : vx::CommandPhase::Release);
    // Press and release of one target share a source number, so a release matches its own press.
    // The number passes isScriptSource only while the command is below kScriptSources.
    if (e.pageCommand) return {{e.pageCommand, phase, kScriptSourceBase + e.pageCommand}};
    const int source = kScriptSourceBase + static_cast<int>(e.target);
    // A tap of Back at frame 10 thus gives nothing at 10, and both press and release at 11.
    if (e.target == brick::ConsoleButton::Back) {
        if (e.press || e.cancel) return {};
        return {brick::ButtonCommand{e.target, vx::CommandPhase::Press, source}.toCommand(),
                brick::ButtonCommand{e.target, vx::CommandPhase::Release, source}.toCommand()};
    }
    return {brick::ButtonCommand{e.target, phase, source}.toCommand()};
}

}  // namespace runner
