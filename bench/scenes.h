// Each scene at its busiest moment, as a window of frames for the benchmarks: the home selector
// with its letter and demo animations, and each game in full flight.
#pragma once
#include <string>
#include <vector>

#include "bench/bench_app.h"

namespace bench {

struct Scenario {
    std::string name;
    Window window;
};

// The scenarios of every scene that exists. Each expects setUpHeadless() (or a window's
// equivalent) to have run; prepare() builds or refreshes the scene as needed.
std::vector<Scenario> busiestScenarios();

// What the running scene is ("home", "construction", ...; "" without a console).
std::string runningSceneName();

}  // namespace bench
