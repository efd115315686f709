// A worker that nobody waits for (start and detach). In a build without threads (the browser,
// VEXMO_NO_THREADS) the work runs at once on the caller's thread instead.
#pragma once
#include <functional>
#include <thread>
#include <utility>

namespace vx {

// The headless runner runs workers inline, so that a scripted run (and its log lines) is exact.
inline bool& workersInline() {
    static bool inlineWork = false;
    return inlineWork;
}

inline void runDetached(std::function<void()> work) {
#ifdef VEXMO_NO_THREADS
    work();
#else
    if (workersInline()) work();
    else std::thread(std::move(work)).detach();
#endif
}

}  // namespace vx
