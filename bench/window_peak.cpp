// The window build's cost at 540x960 with every animation preloaded and drawn: the program's
// window path (offscreen video, dummy audio), the home scene cycling through the five games'
// letters and demos, then one game. Prints the peak resident memory, the CPU used and the wall
// time. "paced" runs the interactive loop at 60 Hz with the renderer a window picks (CPU share
// of one core at 60 Hz); "batch" runs as fast as possible with the software renderer.
// Usage: bench_window [paced|batch] [frames] [game to launch at the end, -1 none]
#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/runner_options.h"
#include "app/window_main.h"
#include "bench/bench_app.h"
#include "engine/sdl/window_backend.h"
#include "engine/texture.h"

namespace {

long peakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The renderer of the program's window (the first window SDL made).
std::string rendererName() {
    SDL_Window* window = SDL_GetWindowFromID(1);
    SDL_Renderer* r = window ? SDL_GetRenderer(window) : nullptr;
    SDL_RendererInfo info{};
    if (!r || SDL_GetRendererInfo(r, &info) != 0 || !info.name) return "";
    return info.name;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool paced = argc < 2 || std::string(argv[1]) != "batch";
    const int64_t frames = argc > 2 ? std::atoll(argv[2]) : 900;
    const int game = argc > 3 ? std::atoi(argv[3]) : 1;

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vexmo_bench_window_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    runner::Options o;
    o.width = 540;
    o.height = 960;
    o.seed = 1;
    o.frames = frames;
    o.dataDir = (dir / "store").string();
    if (!paced) o.screenshot = (dir / "last.png").string();

    // After the intro: the next game's letter every 40 frames (each game twice), then S/P on
    // the chosen game for the rest of the run.
    const int64_t firstPress = 150, lastPress = 150 + 40 * 10;
    std::string renderer;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& w, int64_t frame) {
        (void)w;
        if (renderer.empty()) renderer = rendererName();
        if (frame < firstPress || frame > lastPress + 1) return;
        int64_t k = frame - firstPress;
        bool launch = frame >= lastPress && game >= 0;
        const char* button = launch ? "sp" : "right";
        if (k % 40 == 0) bench::pressButton(button);
        if (k % 40 == 1) bench::releaseButton(button);
    };
    auto t0 = std::chrono::steady_clock::now();
    int status = runWindow(o, hooks);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds();
    std::printf("{\"mode\":\"%s\",\"renderer\":\"%s\",\"frames\":%lld,\"status\":%d,\"wall_s\":%.3f,\"cpu_s\":%.3f,"
                "\"cpu_share_of_one_core_pct\":%.1f,\"peak_rss_kb\":%ld,\"textures\":%zu,\"texture_bytes\":%zu}\n",
                paced ? "paced" : "batch", renderer.c_str(), static_cast<long long>(frames), status, wall, cpu,
                wall > 0 ? cpu / wall * 100 : 0, peakResidentKb(), vx::TextureCache::instance().count(),
                vx::TextureCache::instance().storedBytes());
    fs::remove_all(dir);
    return status;
}
