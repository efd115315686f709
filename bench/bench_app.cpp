#include "bench/bench_app.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/services.h"
#include "engine/animation.h"
#include "engine/events.h"
#include "engine/log.h"
#include "engine/texture.h"
#include "frame/console_command.h"

namespace bench {

void setUpHeadless(float width, float height, float storageScale) {
    auto* d = vx::Director::getInstance();
    d->reset();
    d->setVisibleSize({width, height});
    d->setContentScaleFactor(1920.0f / height);
    d->setAnimationInterval(1.0f / 60);
    vx::setLogToStderr(false);
    // The runner's platform; recording stays on as in the runner, the log is cleared between
    // windows.
    app::installHeadlessPlatform(runner::Options{});
    vx::EventLog::instance().clear();
    // Cached animations hold their textures: both go, so that a new storage scale takes.
    vx::AnimationCache::instance().clear();
    auto& cache = vx::TextureCache::instance();
    cache.removeAllTextures();
    if (storageScale > 0) cache.setStorageScale(storageScale);
}

void tearDown() {
    vx::Director::getInstance()->reset();
    vx::EventLog::instance().clear();
}

void stepFrames(int n) {
    for (int i = 0; i < n; ++i) vx::Director::getInstance()->stepFrame();
}

void runScene(vx::ScenePtr scene) {
    auto* d = vx::Director::getInstance();
    if (d->getRunningScene()) d->replaceScene(std::move(scene));
    else d->runWithScene(std::move(scene));
}

namespace {

// Each button holds its own press, as a key does.
brick::CommandRouter& commands() {
    static brick::CommandRouter router;
    return router;
}

void sendCommand(const std::string& name, vx::CommandPhase phase) {
    if (auto button = brick::buttonNamed(name))
        commands().send(brick::ButtonCommand{*button, phase, static_cast<int>(*button)});
}

}  // namespace

void pressButton(const std::string& name) { sendCommand(name, vx::CommandPhase::Press); }

void releaseButton(const std::string& name) { sendCommand(name, vx::CommandPhase::Release); }

Load currentLoad() {
    auto* d = vx::Director::getInstance();
    Load load;
    if (auto* scene = d->getRunningScene()) load.nodes = scene->countNodes();
    load.actions = d->getActionManager().totalActions();
    load.timers = d->getScheduler().totalTimers();
    return load;
}

void runWindows(benchmark::State& state, const Window& window) {
    double total = 0, slowestChange = 0;
    std::vector<double> changeTimes;
    int64_t frames = 0, changes = 0, redraws = 0;
    uint64_t allocations = 0;
    Load peak;
    size_t peakPieces = 0;
    auto* d = vx::Director::getInstance();
    for (auto _ : state) {
        if (window.prepare) window.prepare();
        double slowest = 0;
        for (int f = 0; f < window.frames; ++f) {
            if (window.between) window.between(f);
            Load load = currentLoad();
            peak.nodes = std::max(peak.nodes, load.nodes);
            peak.actions = std::max(peak.actions, load.actions);
            peak.timers = std::max(peak.timers, load.timers);
            if (window.pieces) peakPieces = std::max(peakPieces, window.pieces());
            vx::Scene* before = d->getRunningScene();
            uint64_t allocationsBefore = allocationCount();
            uint64_t pictureBefore = vx::Node::pictureVersion();
            double s = timedStep();
            if (d->getRunningScene() != before) {
                // A game over that builds the next game: a scene change, not a frame of play.
                slowestChange = std::max(slowestChange, s);
                changeTimes.push_back(s);
                ++changes;
                continue;
            }
            allocations += allocationCount() - allocationsBefore;
            if (vx::Node::pictureVersion() != pictureBefore) ++redraws;
            slowest = std::max(slowest, s);
            total += s;
            ++frames;
        }
        state.SetIterationTime(slowest);
        // The event log would grow without end; the runner's reader empties it the same way.
        vx::EventLog::instance().clear();
    }
    constexpr double kBudget = 1.0 / 60;
    state.counters["mean_us"] = frames ? total / frames * 1e6 : 0;
    state.counters["mean_budget_pct"] = frames ? total / frames / kBudget * 100 : 0;
    // Frames after which the picture differs: the ones a backend must draw.
    state.counters["redraw_pct"] = frames ? static_cast<double>(redraws) / frames * 100 : 0;
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocations) / frames : 0;
    state.counters["nodes"] = static_cast<double>(peak.nodes);
    state.counters["actions"] = static_cast<double>(peak.actions);
    state.counters["timers"] = static_cast<double>(peak.timers);
    if (window.pieces) state.counters["pieces"] = static_cast<double>(peakPieces);
    if (changes) {
        state.counters["scene_changes"] = static_cast<double>(changes);
        state.counters["scene_change_max_us"] = slowestChange * 1e6;
        // The slowest is one frame on a shared machine; the median says what such a frame costs.
        std::sort(changeTimes.begin(), changeTimes.end());
        state.counters["scene_change_median_us"] = changeTimes[changeTimes.size() / 2] * 1e6;
    }
}

}  // namespace bench
