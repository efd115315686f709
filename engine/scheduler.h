// Per-node callbacks: repeating timers with an interval (keyed by name) and per-frame updates.
// Timers count whole frames and carry their remainder, so an interval never drifts.
#pragma once
#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class Node;

using TimerCallback = std::function<void(float dt)>;

class Scheduler {
public:
    static constexpr unsigned kRepeatForever = 0xffffffffu;

    // Calls cb every interval seconds (0 = every frame), after an initial delay, repeat+1 times
    // in all (kRepeatForever: without end). Scheduling an existing key again replaces its interval.
    void schedule(TimerCallback cb, Node* target, float interval, unsigned repeat, float delay, bool paused,
                  const std::string& key);
    void unschedule(const std::string& key, Node* target);
    void unscheduleAllForTarget(Node* target);  // timers and the per-frame update
    bool isScheduled(const std::string& key, Node* target) const;

    void scheduleUpdate(Node* target, bool paused);
    void unscheduleUpdate(Node* target);

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    // Functions to run once on the main thread at the next frame (not bound to a node).
    void performInMainThread(std::function<void()> fn);

    // Marks the start of a frame (before the frame's actions run): a timer scheduled from then on,
    // during this frame, first counts at the next one.
    void beginFrame() { ++frame_; }
    void update(double dt);
    void clear();
    size_t totalTimers() const;
    // Between two frames of dt seconds: the first frame ahead (1: the next one) in which a timer
    // fires, a per-frame update that is not quiet runs or a main-thread function is called;
    // kNoFrame when none is scheduled.
    static constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::max();
    int64_t framesUntilDue(double dt) const;

private:
    struct Timer {
        Node* target = nullptr;
        std::weak_ptr<Node> weak;
        std::string key;
        TimerCallback cb;
        double interval = 0, delay = 0;
        unsigned repeat = kRepeatForever;
        int64_t frames = 0;      // frames counted while unpaused
        int64_t lastFireFrame = 0;
        int64_t createdFrame = 0;  // the frame during which it was scheduled
        uint64_t fired = 0;
        bool paused = false;
        bool dead = false;
    };
    struct Update {
        Node* target = nullptr;
        std::weak_ptr<Node> weak;
        bool paused = false;
        bool dead = false;
    };
    void compact();

    std::vector<std::shared_ptr<Update>> updates_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<std::function<void()>> mainThreadFns_;
    bool dirty_ = false;
    int64_t frame_ = 0;
};

}  // namespace vx
