// The engine step of one frame (actions, per-frame updates and timers, load completions, and the
// game rules they run) at the busiest moment of each scene, headless. The reported time is the
// slowest frame of each window (see bench_app.h); mean_us is the mean frame.
#include <benchmark/benchmark.h>

#include "bench/bench_app.h"
#include "bench/scenes.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::setUpHeadless();
    // Decode every picture once, so that no window waits for the loader.
    for (auto& scenario : bench::busiestScenarios()) {
        scenario.window.prepare();
        bench::stepFrames(scenario.window.frames);
    }
    for (auto& scenario : bench::busiestScenarios()) {
        benchmark::RegisterBenchmark(("step/" + scenario.name).c_str(),
                                     [window = scenario.window](benchmark::State& state) {
                                         vx::Director::getInstance()->reset();
                                         bench::runWindows(state, window);
                                     })
            ->UseManualTime()
            ->Iterations(1000)  // windows: enough for a stable slowest frame, in seconds
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    bench::tearDown();
    benchmark::Shutdown();
    return 0;
}
