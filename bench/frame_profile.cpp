// Prints, for each scenario, the median time of every frame of its window over many windows,
// with the load before the frame: which frame of a busy moment is the busiest, and why.
// Usage: bench_frames [scenario name] [windows]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/scenes.h"
#include "engine/events.h"

int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    int windows = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    bench::setUpHeadless();
    for (auto& scenario : bench::busiestScenarios()) {
        if (!only.empty() && scenario.name != only) continue;
        const auto& w = scenario.window;
        std::vector<std::vector<double>> times(static_cast<size_t>(w.frames));
        std::vector<bench::Load> loads(static_cast<size_t>(w.frames));
        // Windows in which the frame replaced the running scene (a game over, a new game).
        std::vector<int> replaced(static_cast<size_t>(w.frames));
        vx::Director::getInstance()->reset();
        for (int i = 0; i <= windows; ++i) {
            if (w.prepare) w.prepare();
            for (int f = 0; f < w.frames; ++f) {
                if (w.between) w.between(f);
                loads[static_cast<size_t>(f)] = bench::currentLoad();
                auto* before = vx::Director::getInstance()->getRunningScene();
                double s = bench::timedStep();
                if (i == 0) continue;  // the first window decodes
                times[static_cast<size_t>(f)].push_back(s);
                if (vx::Director::getInstance()->getRunningScene() != before) ++replaced[static_cast<size_t>(f)];
            }
            vx::EventLog::instance().clear();
        }
        std::printf("%s: frame, median us, max us, nodes, actions, timers, windows that replaced the scene\n",
                    scenario.name.c_str());
        for (int f = 0; f < w.frames; ++f) {
            auto& t = times[static_cast<size_t>(f)];
            std::sort(t.begin(), t.end());
            const auto& l = loads[static_cast<size_t>(f)];
            std::printf("  %3d %9.2f %9.2f %5zu %5zu %5zu %5d\n", f, t[t.size() / 2] * 1e6, t.back() * 1e6, l.nodes,
                        l.actions, l.timers, replaced[static_cast<size_t>(f)]);
        }
    }
    bench::tearDown();
    return 0;
}
