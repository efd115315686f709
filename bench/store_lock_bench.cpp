// What another program holding the database's write lock costs the game: the wall time of
// starting the breaker (its first 10 frames) and of one press of Up in it (a new level: the
// record saved, the scene built again; 10 frames), with the lock free and held, for a store
// that puts each write on disk before it returns (the browser's, and every store's before it
// had a thread) and for the store with its thread (the window's and the runner's). Then the time a
// store takes to close with a write waiting behind the held lock. Each figure is the median
// of RUNS runs (default 3); compare within a run, as ratios.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/game_registry.h"
#include "bench/bench_app.h"
#include "engine/store/key_value_store.h"
#include "engine/store/typed_store.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double start = 0, up = 0, close = 0;
};

// One run in a fresh data directory: the breaker started, Up pressed, the store closed.
Figures runOnce(bool storeThread, bool lockHeld) {
    std::string pattern = (fs::temp_directory_path() / "vexmo-lock-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    const fs::path dir = pattern;
    vx::openDeviceStore(dir.string())->setInt("CURRENT_GAME", 3);  // the file exists
    sqlite3* other = nullptr;
    sqlite3_open((dir / "vexmo.db").c_str(), &other);
    if (lockHeld) sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);

    bench::setUpHeadless();
    vx::store::setWritesBeforeReturningForTests(!storeThread);
    vx::setDeviceStore(vx::openDeviceStore(dir.string()));
    vx::store::setWritesBeforeReturningForTests(false);
    Figures f;
    f.start = millisecondsOf([] {
        bench::runScene(createGameScene(3, 0, 0));
        bench::stepFrames(10);
    });
    bench::stepFrames(120);  // the intro is over: the game waits for its start
    f.up = millisecondsOf([] {
        bench::pressButton("up");
        bench::stepFrames(1);
        bench::releaseButton("up");
        bench::stepFrames(9);
    });
    bench::tearDown();
    vx::deviceStore().setInt("CURRENT_GAME", 3);
    f.close = millisecondsOf([] { vx::setDeviceStore(vx::makeMemoryStore()); });
    sqlite3_close(other);
    fs::remove_all(dir);
    return f;
}

}  // namespace

int main() {
    const int runs = std::max(1, std::getenv("RUNS") ? std::atoi(std::getenv("RUNS")) : 3);
    std::printf("%-28s %-5s %12s %12s %12s\n", "store", "lock", "start ms", "Up ms", "close ms");
    for (bool storeThread : {false, true}) {
        Figures free;
        for (bool held : {false, true}) {
            std::vector<double> start, up, close;
            for (int i = 0; i < runs; ++i) {
                Figures f = runOnce(storeThread, held);
                start.push_back(f.start);
                up.push_back(f.up);
                close.push_back(f.close);
            }
            Figures m{median(start), median(up), median(close)};
            if (!held) free = m;
            std::printf("%-28s %-5s %12.1f %12.1f %12.1f", storeThread ? "store's thread" : "on disk before return",
                        held ? "held" : "free", m.start, m.up, m.close);
            if (held) std::printf("   held/free: start %.1fx, Up %.1fx", m.start / free.start, m.up / free.up);
            std::printf("\n");
        }
    }
    return 0;
}
