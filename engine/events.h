// What a player would see or hear happen, recorded in order: sounds and music started and
// stopped, calls to the host, URLs opened, log lines, the application's end. The headless
// runner prints them with its dumps; tests read them. Recording is off unless enabled.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vx {

struct RecordedEvent {
    std::string type;   // "effect", "effect_stop", "effects_stop_all", "music", "music_stop",
                        // "profile_effect", "host", "url", "log", "end", ...
    std::string value;  // file name, host call with argument, log line, ...
    int64_t frame = 0;  // frame at which it happened
    bool operator==(const RecordedEvent&) const = default;
};

class EventLog {
public:
    static EventLog& instance() {
        static EventLog* log = new EventLog;  // never destroyed: workers may record at exit
        return *log;
    }
    void setEnabled(bool on) { std::lock_guard<std::mutex> l(m_); enabled_ = on; }
    bool enabled() const { std::lock_guard<std::mutex> l(m_); return enabled_; }
    void setFrame(int64_t f) { std::lock_guard<std::mutex> l(m_); frame_ = f; }
    void record(std::string type, std::string value) {
        std::lock_guard<std::mutex> l(m_);
        if (!enabled_) return;
        events_.push_back({std::move(type), std::move(value), frame_});
    }
    // Everything recorded since the last take.
    std::vector<RecordedEvent> take() {
        std::lock_guard<std::mutex> l(m_);
        std::vector<RecordedEvent> out;
        out.swap(events_);
        return out;
    }
    void clear() { std::lock_guard<std::mutex> l(m_); events_.clear(); }

private:
    mutable std::mutex m_;
    bool enabled_ = false;
    int64_t frame_ = 0;
    std::vector<RecordedEvent> events_;
};

}  // namespace vx
