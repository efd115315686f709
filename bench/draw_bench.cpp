// Drawing one frame of each scene at its busiest moment with the window backend's renderer, at
// 1080x1920 (textures kept at full size, as a window of that size keeps them) and at the
// window's default 540x960 (textures at half size), on SDL's offscreen video driver: no display
// and no GPU needed. The time is one draw of the whole scene, flushed
// to the pixels (SDL may batch the draw calls until then); the scene is stepped, untimed, between
// two draws (a GL driver's queue is finished inside the timed part). "software" is SDL's software
// renderer; "default" is what a window would pick (an accelerated renderer if the machine has
// one, else the same software renderer); the label names the renderer. "software" draws as the
// window does, only what changed since the last draw (drawn_pct: the share of the scene drawn,
// whole_pct: the draws that drew all of it); "software_whole" draws every frame whole. A frame
// that replaces the scene (a game over building the next game) is timed with its step as well
// (scene_change_us: the median of those frames, step and drawing together).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_app.h"
#include "bench/scenes.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/sdl_renderer.h"

namespace {

struct Output {
    int width = 0, height = 0;
    SDL_Window* window = nullptr;
    vx::sdl::SdlRendererPtr renderer;
    std::unique_ptr<vx::sdl::SdlRenderer> painter;
    std::string name;
    // A GL renderer queues its work: the draw is timed until the driver has finished it.
    void (*finish)() = nullptr;

    bool open(int w, int h, bool software) {
        width = w;
        height = h;
        window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_HIDDEN);
        if (!window) return false;
        SDL_Renderer* r = software ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!r) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!r) return false;
        renderer = vx::sdl::SdlRendererPtr(r, SDL_DestroyRenderer);
        painter = std::make_unique<vx::sdl::SdlRenderer>(renderer);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(r, &info);
        name = info.name ? info.name : "";
        if (name.rfind("opengl", 0) == 0) finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
        return true;
    }
    void close() {
        painter.reset();  // its textures before the renderer
        renderer.reset();
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
    }
    // Seconds to draw the running scene and flush it; whole: every pixel drawn anew, as if the
    // output had lost its pixels (otherwise only what changed since the last draw, as the
    // window draws).
    double draw(bool whole = false) {
        auto t0 = std::chrono::steady_clock::now();
        if (whole) painter->invalidate();
        vx::Size size{static_cast<float>(width), static_cast<float>(height)};
        vx::sdl::Letterbox box{size, size};
        painter->beginFrame(box);
        vx::Director::getInstance()->drawScene(*painter);
        painter->endFrame();
        SDL_RenderFlush(renderer.get());
        if (finish) finish();
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count();
    }
};

enum class Path { Software, SoftwareWhole, Default };

void drawScenario(benchmark::State& state, const bench::Window& window, int height, Path path) {
    const bool software = path != Path::Default, whole = path == Path::SoftwareWhole;
    // The scene's layout and the textures' size follow the window's size, as in the program:
    // content scale 1920 / height, textures kept at the size they are drawn.
    static int laidOutFor = 0;
    if (laidOutFor != height) {
        bench::setUpHeadless(height * 9.0f / 16, static_cast<float>(height), std::min(1.0f, height / 1920.0f));
        laidOutFor = height;
    }
    Output out;
    if (!out.open(height * 9 / 16, height, software)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    auto* d = vx::Director::getInstance();
    d->reset();
    // One window untimed first: every picture it shows is uploaded before the timed draws.
    if (window.prepare) window.prepare();
    for (int f = 0; f < window.frames; ++f) {
        if (window.between) window.between(f);
        d->stepFrame();
        out.draw();
    }
    int frame = window.frames;
    double total = 0, present = 0, drawnShare = 0, slowest = 0;
    int64_t draws = 0, wholeDraws = 0;
    std::vector<double> sceneChanges;
    for (auto _ : state) {
        if (frame >= window.frames) {
            if (window.prepare) window.prepare();
            frame = 0;
            vx::EventLog::instance().clear();
        }
        if (window.between) window.between(frame);
        vx::Scene* before = d->getRunningScene();
        const auto stepStart = std::chrono::steady_clock::now();
        d->stepFrame();
        const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart).count();
        ++frame;
        double s = out.draw(whole);
        // A game over that builds the next game: that frame's step and drawing together.
        if (d->getRunningScene() != before) sceneChanges.push_back(step + s);
        state.SetIterationTime(s);
        total += s;
        slowest = std::max(slowest, s);
        ++draws;
        drawnShare += out.painter->lastDrawnShare();
        if (out.painter->lastDrawnShare() >= 1) ++wholeDraws;
        auto t0 = std::chrono::steady_clock::now();
        SDL_RenderPresent(out.renderer.get());
        present += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    constexpr double kBudget = 1.0 / 60;
    state.counters["budget_pct"] = draws ? total / static_cast<double>(draws) / kBudget * 100 : 0;
    state.counters["present_us"] = draws ? present / static_cast<double>(draws) * 1e6 : 0;
    state.counters["max_us"] = slowest * 1e6;
    // The share of the scene drawn, and of the draws that drew it whole.
    state.counters["drawn_pct"] = draws ? drawnShare / static_cast<double>(draws) * 100 : 0;
    state.counters["whole_pct"] = draws ? static_cast<double>(wholeDraws) / static_cast<double>(draws) * 100 : 0;
    if (!sceneChanges.empty()) {
        std::sort(sceneChanges.begin(), sceneChanges.end());
        state.counters["scene_change_us"] = sceneChanges[sceneChanges.size() / 2] * 1e6;
        state.counters["scene_change_max_us"] = sceneChanges.back() * 1e6;
        state.counters["scene_change_budget_pct"] = sceneChanges[sceneChanges.size() / 2] / kBudget * 100;
    }
    state.SetLabel(out.name);
    d->reset();
    out.close();
}

}  // namespace

int main(int argc, char** argv) {
    // An explicit choice wins; otherwise no display is needed.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The software renderer's picture reaches the window without a GL driver in between.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    benchmark::Initialize(&argc, argv);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_draw: no video: %s\n", SDL_GetError());
        return 1;
    }
    for (int height : {1920, 960}) {
        for (auto& scenario : bench::busiestScenarios()) {
            if (scenario.name == "home_intro") continue;  // the selector is the home scene's busiest picture
            for (auto [path, suffix] : {std::pair{Path::Software, "/software"},
                                        std::pair{Path::SoftwareWhole, "/software_whole"},
                                        std::pair{Path::Default, "/default"}}) {
                std::string name = "draw/" + std::to_string(height * 9 / 16) + "x" + std::to_string(height) + "/" +
                                   scenario.name + suffix;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [window = scenario.window, height, path = path](benchmark::State& state) {
                                                 drawScenario(state, window, height, path);
                                             })
                    ->UseManualTime()
                    ->Iterations(300)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    bench::tearDown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    benchmark::Shutdown();
    return 0;
}
