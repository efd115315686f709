/*
 * Drives the application with random button commands and watches that its state stays sound. Each
 * turn of the loop is one frame of a sixtieth of a second: due releases go out first, then new
 * presses, then the director steps, and at intervals the invariants are checked. The held map and
 * the command router describe the current run, so both are emptied whenever the application ends
 * and is launched again. All random choices here, the answer to "Quit?" included, draw on one
 * seeded generator, so adding or moving a draw changes everything a given seed plays afterwards.
 */
#include "app/monkey.h"

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "app/app_delegate.h"
#include "app/headless_runner.h"
#include "app/runner_script.h"
#include "app/services.h"
#include "board/cuti.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/host/desktop_host.h"
#include "engine/store/key_value_store.h"
#include "frame/console_view.h"
#include "save/user_data_controller.h"

namespace runner {

namespace {

// Bounds a healthy scene stays under, whatever is pressed.
constexpr size_t kMaxNodes = 4000;
constexpr size_t kMaxActions = 4000;
constexpr size_t kMaxTimers = 500;

struct Breach {
    std::string what;
};

// The whole text must be one finite number: "12" passes, while "12 " fails because a character is
// left after the value.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    std::istringstream in(s);
    double v;
    return static_cast<bool>(in >> v) && in.peek() == std::char_traits<char>::eof() && std::isfinite(v);
}

// The panel shows numbers ("0%" and "N/50" are the construction and car games' fourth values).
bool isPanelText(const std::string& key, const std::string& s) {
    if (isNumber(s)) return true;
    // "50%" is tested as "50"; the size check keeps a lone "%" out.
    if (key == "speed" && s.size() > 1 && s.back() == '%') return isNumber(s.substr(0, s.size() - 1));
    if (key == "goal") {
        // "3/50" is split into "3" and "50". With nothing on one side of the slash that half is
        // empty, which isNumber refuses.
        auto slash = s.find('/');
        return slash != std::string::npos && isNumber(s.substr(0, slash)) && isNumber(s.substr(slash + 1));
    }
    return false;
}

// Gives the first breach it meets, or nullopt. The scene is tested first because the later checks
// use it.
std::optional<Breach> checkInvariants() {
    auto* d = vx::Director::getInstance();
    vx::Scene* scene = d->getRunningScene();
    if (!scene) return Breach{"no running scene"};
    if (size_t n = scene->countNodes(); n > kMaxNodes) return Breach{"node count " + std::to_string(n)};
    if (size_t n = d->getActionManager().totalActions(); n > kMaxActions)
        return Breach{"running actions " + std::to_string(n)};
    if (size_t n = d->getScheduler().totalTimers(); n > kMaxTimers) return Breach{"scheduled timers " + std::to_string(n)};
    auto* view = brick::findConsoleView(scene);
    if (!view) return Breach{"running scene has no console"};
    for (const char* key : {"score", "hiscore", "level", "speed", "goal"}) {
        vx::Label* label = view->panelValueLabel(key);
        // A label that is absent or hidden is passed over, since a panel need not show all five
        // values.
        if (label && label->isVisibleInTree() && !isPanelText(key, label->getString()))
            return Breach{std::string("panel ") + key + " shows \"" + label->getString() + "\""};
    }
    // Reads the records of all games in the table, not just the one being played. An empty text,
    // which is also the default for a missing record, counts as no record.
    for (const brick::GameInfo& game : brick::kGames) {
        const brick::GameType type = game.type;
        std::string text = vx::deviceStore().getString(brick::UserDataController::recordKey(type), "");
        if (!text.empty() && !brick::UserDataController::isValidRecord(type, text))
            return Breach{"saved record does not parse: " + text};
    }
    return std::nullopt;
}

}  // namespace

int runMonkey(const Options& options, std::ostream& out, std::ostream& err) {
    app::installHeadlessServices(options);
    unsigned seed = options.seed ? *options.seed : 1;
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
    // Needs n of at least 1: with 0, n - 1 would wrap round to the largest size_t.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };

    // Now and then the player says yes to "Quit?": the application ends and starts again.
    vx::setHostBridge(std::make_unique<vx::DesktopHost>([&](std::function<void(bool)> answer) { answer(chance(0.25)); }));

    auto* d = vx::Director::getInstance();
    const auto targets = brick::buttonNames();
    brick::CommandRouter commands;
    // Rounded to the nearest whole frame: 2.5 seconds give 150.
    const int64_t total = static_cast<int64_t>(std::llround(options.monkeySeconds * 60));
    std::map<brick::ConsoleButton, int64_t> held;  // button -> frame of its release
    std::map<std::string, int64_t> framesInScene;
    int runs = 0;
    int64_t frames = 0, sceneChanges = 0;
    std::string lastScene;

    // Begins a run on a reset director. Dropping the held buttons and the old router keeps a
    // release owed by the last run from reaching the new one. The generator, the frame count and
    // the scene totals carry on.
    auto startRun = [&] {
        d->reset();
        vx::EventLog::instance().clear();
        launchApplication(options);
        held.clear();
        commands = brick::CommandRouter{};
        ++runs;
    };
    startRun();

    auto send = [&](brick::ConsoleButton button, vx::CommandPhase phase) {
        commands.send(brick::ButtonCommand{button, phase, static_cast<int>(button)});
    };

    for (; frames < total; ++frames) {
        // The name is taken before the step, so a frame counts for the scene it began in, and a
        // breach report names that scene too.
        auto* view = brick::findConsoleView(d->getRunningScene());
        std::string name = view ? view->consoleSceneName() : "";
        if (name != lastScene) { ++sceneChanges; lastScene = name; }
        framesInScene[name]++;

        // Releases that are due.
        for (auto it = held.begin(); it != held.end();) {
            // A button pressed at frame 10 with a hold of 1 is released at frame 11, after one
            // step. Releasing before pressing lets the same button go down again in this frame.
            if (it->second <= frames) {
                // Now and then the press ends without its release (the finger slides off).
                send(it->first, chance(0.05) ? vx::CommandPhase::Cancel : vx::CommandPhase::Release);
                it = held.erase(it);
            } else {
                ++it;
            }
        }
        // New presses: a couple a second, held from one frame to a few seconds. The home scene
        // gets S/P often so that every game is launched; games get the back key now and then.
        if (chance(0.06)) {
            brick::ConsoleButton t = targets[pick(targets.size())].button;
            if (name == "home" && chance(0.3)) t = brick::ConsoleButton::SP;
            if (name != "home" && chance(0.02)) t = brick::ConsoleButton::Back;
            if (t == brick::ConsoleButton::Back) {
                // A back press and its release go out within one frame, so the back key never
                // enters the held map.
                const int presses = chance(0.3) ? 2 : 1;  // now and then a quick second press
                for (int i = 0; i < presses; ++i) {
                    send(t, vx::CommandPhase::Press);
                    send(t, vx::CommandPhase::Release);
                }
            } else if (!held.count(t)) {
                // The router may not take a press. Only when its count grows is a release put in
                // the map.
                const size_t before = commands.heldCount();
                send(t, vx::CommandPhase::Press);
                if (commands.heldCount() > before) {
                    // pick(20) gives 0 to 19, so most holds last 1 to 20 frames; the others last
                    // up to 300, which is five seconds.
                    int64_t hold = chance(0.7) ? 1 + static_cast<int64_t>(pick(20)) : 1 + static_cast<int64_t>(pick(300));
                    held[t] = frames + hold;
                }
            }
        }
        // The commands just sent may already have ended the application, so this is tested before
        // the step as well as after it. The continue still advances the frame count, so restarts
        // cannot prolong the soak.
        if (d->isEnded()) {
            startRun();
            continue;
        }
        d->stepFrame();
        if (d->isEnded()) {
            startRun();
            continue;
        }
        // Twice a second of virtual time, beginning with frame 0 after its step.
        if (frames % 30 == 0) {
            if (auto breach = checkInvariants()) {
                err << "monkey: breach at frame " << frames << " (run " << runs << ", seed " << seed
                    << ", scene \"" << name << "\"): " << breach->what << "\n";
                out << dumpState() << "\n";
                return 1;
            }
        }
        // The event log is not read here; keep it from growing.
        if (frames % 600 == 0) vx::EventLog::instance().clear();
    }
    out << "{\"monkey\":{\"seed\":" << seed << ",\"seconds\":" << frames / 60.0 << ",\"frames\":" << frames
        << ",\"runs\":" << runs << ",\"scene_changes\":" << sceneChanges << ",\"frames_in_scene\":{";
    bool first = true;
    for (auto& [scene, n] : framesInScene) {
        out << (first ? "" : ",") << "\"" << scene << "\":" << n;
        first = false;
    }
    out << "}}}\n";
    vx::closeDeviceStore();
    return 0;
}

}  // namespace runner
