#include "engine/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace vx {
namespace {
struct LogState {
    std::mutex mutex;
    // Held while sinks run, so that a sink removed by removeLogSink is never called afterwards.
    std::recursive_mutex sinkMutex;
    bool toStderr = false;
    int nextId = 1;
    std::vector<std::pair<int, LogSink>> sinks;
};
LogState& state() {
    static LogState* s = new LogState;  // never destroyed: detached workers may log at exit
    return *s;
}
}  // namespace

void logTag(const char* tag, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line(buf);
    std::string t(tag ? tag : "");
    auto& s = state();
    std::lock_guard<std::recursive_mutex> sinkLock(s.sinkMutex);
    std::vector<std::pair<int, LogSink>> sinks;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // The engine's own lines are errors (a missing file, a damaged store): always shown.
        if (s.toStderr || t == "engine") std::fprintf(stderr, "D/%s: %s\n", t.c_str(), line.c_str());
        sinks = s.sinks;
    }
    for (auto& [id, sink] : sinks) sink(t, line);
}

void setLogToStderr(bool on) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().toStderr = on;
}

int addLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(state().mutex);
    int id = state().nextId++;
    state().sinks.emplace_back(id, std::move(sink));
    return id;
}

void removeLogSink(int id) {
    std::lock_guard<std::recursive_mutex> sinkLock(state().sinkMutex);
    std::lock_guard<std::mutex> lock(state().mutex);
    auto& v = state().sinks;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->first == id) { v.erase(it); return; }
}

}  // namespace vx
