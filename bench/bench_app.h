// Shared set-up of the benchmarks: the headless application as the runner and the tests set it
// up, scene launchers that bring each scene to its busiest moment, and a frame timer.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/director.h"

namespace bench {

// Headless at the given screen size (content scale 1920 / height), empty texture and animation
// caches, fresh in-memory store, recorded audio; textures kept at the given share of their size
// (by default the headless runner's).
void setUpHeadless(float width = 1080, float height = 1920, float storageScale = -1);
void tearDown();

void stepFrames(int n);
void runScene(vx::ScenePtr scene);
// Presses and releases a console button by its name, as the runner does.
void pressButton(const std::string& name);
void releaseButton(const std::string& name);

// What a scene holds now: nodes of the running scene, running actions, scheduled timers.
struct Load {
    size_t nodes = 0, actions = 0, timers = 0;
};
Load currentLoad();

// Allocations made through operator new so far, on every thread.
uint64_t allocationCount();

// Seconds one stepFrame() takes.
inline double timedStep() {
    auto t0 = std::chrono::steady_clock::now();
    vx::Director::getInstance()->stepFrame();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// A busy window of frames: before it, prepare() (untimed) brings the scene to the moment;
// before each frame, between() (untimed) delivers input. The benchmark's time per iteration is
// the slowest single frame of the window; the counters give the mean frame, its allocations and
// the peak load. A frame that replaces the running scene (a game over building the next game)
// is not a frame of play: it is counted apart (scene_changes, scene_change_max_us and
// scene_change_median_us).
struct Window {
    int frames = 1;
    std::function<void()> prepare;
    std::function<void(int frame)> between;
    // The moving pieces of the game (tanks and bullets, cars, bricks...), reported at their peak.
    std::function<size_t()> pieces;
};
void runWindows(benchmark::State& state, const Window& window);

}  // namespace bench
