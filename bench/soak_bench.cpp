// An hour of play (216000 frames) per scene with random presses, as a player who never stops:
// the nodes of the running scene, the running actions, the scheduled timers and the mean frame
// must be the same in the last ten minutes as in the first ten. Each game restarts by itself at
// a game over; "all_scenes" also goes home and launches every game, as the monkey soak does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/scenes.h"
#include "engine/events.h"
#include "engine/texture.h"
#include "app/game_registry.h"
#include "home/home_scene.h"

namespace {

constexpr int64_t kHour = 60 * 60 * 60;
constexpr int64_t kTenMinutes = 10 * 60 * 60;

struct Span {
    bench::Load peak;
    double seconds = 0;
    int64_t frames = 0;
    void add(const bench::Load& l, double s) {
        peak.nodes = std::max(peak.nodes, l.nodes);
        peak.actions = std::max(peak.actions, l.actions);
        peak.timers = std::max(peak.timers, l.timers);
        seconds += s;
        ++frames;
    }
};

// Presses a couple of times a second, each held from one frame to a few seconds.
class RandomPlayer {
public:
    RandomPlayer(std::vector<std::string> targets, unsigned seed) : targets_(std::move(targets)), rng_(seed) {}

    void beforeFrame(int64_t frame) {
        for (auto it = held_.begin(); it != held_.end();) {
            if (it->second <= frame) {
                bench::releaseButton(it->first);
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
        if (!chance(0.06)) return;
        const std::string& t = targets_[pick(targets_.size())];
        if (held_.count(t)) return;
        bench::pressButton(t);
        held_[t] = frame + (chance(0.7) ? 1 + static_cast<int64_t>(pick(20)) : 1 + static_cast<int64_t>(pick(300)));
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::vector<std::string> targets_;
    std::mt19937 rng_;
    std::map<std::string, int64_t> held_;
};

void runHour(benchmark::State& state, const std::function<vx::ScenePtr()>& start, std::vector<std::string> targets) {
    for (auto _ : state) {
        bench::setUpHeadless();
        const size_t decodesBefore = vx::TextureCache::instance().decodeCount();
        bench::runScene(start());
        RandomPlayer player(std::move(targets), 1);
        auto* d = vx::Director::getInstance();
        Span first, last, all;
        double total = 0;
        for (int64_t f = 0; f < kHour; ++f) {
            player.beforeFrame(f);
            bench::Load load = bench::currentLoad();
            double s = bench::timedStep();
            total += s;
            all.add(load, s);
            if (f < kTenMinutes) first.add(load, s);
            if (f >= kHour - kTenMinutes) last.add(load, s);
            if (d->isEnded()) break;
            if (f % 600 == 0) vx::EventLog::instance().clear();
        }
        state.SetIterationTime(total);
        auto put = [&](const char* name, const Span& span) {
            std::string n(name);
            state.counters[n + "_nodes"] = static_cast<double>(span.peak.nodes);
            state.counters[n + "_actions"] = static_cast<double>(span.peak.actions);
            state.counters[n + "_timers"] = static_cast<double>(span.peak.timers);
            state.counters[n + "_mean_us"] = span.frames ? span.seconds / static_cast<double>(span.frames) * 1e6 : 0;
        };
        put("first10min", first);
        put("last10min", last);
        put("hour", all);
        state.counters["frames"] = static_cast<double>(all.frames);
        // Every picture decoded once: as many decodes as textures in the cache.
        state.counters["textures"] = static_cast<double>(vx::TextureCache::instance().count());
        state.counters["decodes"] = static_cast<double>(vx::TextureCache::instance().decodeCount() - decodesBefore);
        bench::tearDown();
    }
}

const std::vector<std::string> kPlayTargets{"left", "right", "up", "down", "action", "sp", "music", "reset"};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Soak {
        std::string name;
        std::function<vx::ScenePtr()> start;
        std::vector<std::string> targets;
    };
    std::vector<Soak> soaks{
        // The selector without S/P: choosing games, levels and speeds for an hour.
        {"home", [] { return createHomeFirstScene(); }, {"left", "right", "up", "down", "action", "music"}},
        {"construction", [] { return createGameScene(0, 9, 0); }, kPlayTargets},
        {"tank", [] { return createGameScene(1, 9, 0); }, kPlayTargets},
        {"car", [] { return createGameScene(2, 9, 0); }, kPlayTargets},
        {"breaker", [] { return createGameScene(3, 0, 9); }, kPlayTargets},
        {"shooter", [] { return createGameScene(4, 9, 0); }, kPlayTargets},
        // Every button, the back key's ON/OFF twin included: home, every game, and back.
        {"all_scenes", [] { return createHomeFirstScene(); },
         {"left", "right", "up", "down", "action", "sp", "sp", "sp", "music", "reset", "onoff"}},
    };
    for (auto& soak : soaks) {
        benchmark::RegisterBenchmark(("hour/" + soak.name).c_str(),
                                     [soak](benchmark::State& state) { runHour(state, soak.start, soak.targets); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
