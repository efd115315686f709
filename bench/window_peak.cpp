// The window build's cost with every animation drawn: the program's window path (offscreen
// video, dummy audio) at 540x960 or the size given, the home scene cycling through the five
// games' letters and demos after the intro (every frame of each is drawn), then one game. Prints
// the peak resident memory (VmHWM) as it was before the batch run's screenshot, and with it, the
// CPU used and the wall time. "paced" runs the interactive loop at 60 Hz with the renderer a
// window picks (CPU share of one core at 60 Hz); "batch" runs as fast as possible with the
// software renderer.
// Usage: bench_window [paced|batch] [frames, default 1300] [game launched after the cycle, -1 none]
//                     [window size, default 540x960]
// With BENCH_START_NS set to the launch time (date +%s%N), first_frame_s counts from then;
// otherwise from main().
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

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t start = std::getenv("BENCH_START_NS") ? std::atoll(std::getenv("BENCH_START_NS")) : nowNs();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const bool paced = argc < 2 || std::string(argv[1]) != "batch";
    const int64_t frames = argc > 2 ? std::atoll(argv[2]) : 1300;
    const int game = argc > 3 ? std::atoi(argv[3]) : 1;
    int width = 540, height = 960;
    if (argc > 4 && (std::sscanf(argv[4], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)) {
        std::fprintf(stderr, "bench_window: the size is WIDTHxHEIGHT, not \"%s\"\n", argv[4]);
        return 2;
    }

    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vexmo_bench_window_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    runner::Options o;
    o.width = width;
    o.height = height;
    o.seed = 1;
    o.frames = frames;
    o.dataDir = (dir / "store").string();
    if (!paced) o.screenshot = (dir / "last.png").string();

    // After the intro (it ends at frame 330) each game stays 180 frames (3 s: every frame of its
    // letter and of its demo is drawn), then the next game's letter; after the fifth, S/P
    // launches the chosen game (the selector moves on `game` more times first).
    const int64_t intro = 360, dwell = 180;
    const int64_t cycleEnd = intro + dwell * 5;
    std::string renderer;
    double firstFrame = -1;
    long windowPeakKb = 0;  // read before every frame: the screenshot at the end is left out
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& w, int64_t frame) {
        (void)w;
        if (renderer.empty()) renderer = rendererName();
        windowPeakKb = peakResidentKb();
        // Called before each frame: at frame 1 the first one has been drawn and presented.
        if (frame >= 1 && firstFrame < 0) firstFrame = static_cast<double>(nowNs() - start) * 1e-9;
        if (frame < intro) return;
        const char* button = nullptr;
        int64_t k = 0;
        if (frame < cycleEnd) {
            k = (frame - intro) % dwell;
            button = "right";
            if (k > 1 || frame < intro + dwell) return;  // the first game is shown already
        } else if (game >= 0) {
            k = (frame - cycleEnd) % 10;
            int64_t step = (frame - cycleEnd) / 10;
            if (step > game) return;
            button = step < game ? "right" : "sp";
        } else {
            return;
        }
        if (k == 0) bench::pressButton(button);
        if (k == 1) bench::releaseButton(button);
    };
    auto t0 = std::chrono::steady_clock::now();
    int status = runWindow(o, hooks);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds();
    std::printf("{\"mode\":\"%s\",\"size\":\"%dx%d\",\"renderer\":\"%s\",\"frames\":%lld,\"status\":%d,\"wall_s\":%.3f,\"cpu_s\":%.3f,"
                "\"cpu_share_of_one_core_pct\":%.1f,\"first_frame_s\":%.3f,\"peak_rss_kb\":%ld,\"peak_with_screenshot_kb\":%ld,\"textures\":%zu,\"texture_bytes\":%zu}\n",
                paced ? "paced" : "batch", width, height, renderer.c_str(), static_cast<long long>(frames), status, wall, cpu,
                wall > 0 ? cpu / wall * 100 : 0, firstFrame, windowPeakKb, peakResidentKb(), vx::TextureCache::instance().count(),
                vx::TextureCache::instance().storedBytes());
    fs::remove_all(dir);
    return status;
}
