#include "engine/host/host_bridge.h"

#include <mutex>

#include "engine/host/desktop_host.h"
#include "engine/log.h"

namespace vx {
namespace {
struct HostState {
    std::unique_ptr<HostBridge> bridge;
    std::mutex mutex;  // guards the handler; exitApplication may come from any thread
    std::function<void()> exitHandler;
};
HostState& state() {
    static HostState* s = new HostState;  // never destroyed: a late host call may come at exit
    return *s;
}
}  // namespace

HostBridge::~HostBridge() = default;

HostBridge& hostBridge() {
    auto& s = state();
    if (!s.bridge) s.bridge = std::make_unique<DesktopHost>();
    return *s.bridge;
}

void setHostBridge(std::unique_ptr<HostBridge> bridge) { state().bridge = std::move(bridge); }

void setExitApplicationHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().exitHandler = std::move(handler);
}

void exitApplication() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        handler = state().exitHandler;
    }
    // Called outside the lock: the handler may set a new handler or log.
    if (handler) {
        logTag("host", "exitApplication");
        handler();
    } else {
        logTag("engine", "exitApplication: nothing to end, ignored");
    }
}

}  // namespace vx
