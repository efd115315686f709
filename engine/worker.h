// A worker that nobody waits for (start and detach). In a build without threads (the browser,
// VEXMO_NO_THREADS) the work runs at once on the caller's thread instead.
#pragma once
#include <functional>
#include <thread>
#include <utility>

namespace vx {

inline void runDetached(std::function<void()> work) {
#ifdef VEXMO_NO_THREADS
    work();
#else
    std::thread(std::move(work)).detach();
#endif
}

}  // namespace vx
