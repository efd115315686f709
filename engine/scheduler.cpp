#include "engine/scheduler.h"

#include <algorithm>
#include <cmath>

#include "engine/node.h"

namespace vx {

void Scheduler::schedule(TimerCallback cb, Node* target, float interval, unsigned repeat, float delay,
                         bool paused, const std::string& key) {
    if (!target || !cb) return;
    for (auto& t : timers_) {
        if (!t->dead && t->target == target && t->key == key) {
            t->interval = interval < 0 ? 0 : interval;
            return;
        }
    }
    auto t = std::make_shared<Timer>();
    t->target = target;
    t->weak = target->weak_from_this();
    t->key = key;
    t->cb = std::move(cb);
    t->interval = interval < 0 ? 0 : interval;
    t->delay = delay < 0 ? 0 : delay;
    t->repeat = repeat;
    t->paused = paused;
    t->createdFrame = frame_;
    timers_.push_back(std::move(t));
}

void Scheduler::unschedule(const std::string& key, Node* target) {
    for (auto& t : timers_)
        if (!t->dead && t->target == target && t->key == key) { t->dead = true; dirty_ = true; }
}

void Scheduler::unscheduleAllForTarget(Node* target) {
    for (auto& t : timers_)
        if (!t->dead && t->target == target) { t->dead = true; dirty_ = true; }
    unscheduleUpdate(target);
}

bool Scheduler::isScheduled(const std::string& key, Node* target) const {
    for (auto& t : timers_)
        if (!t->dead && t->target == target && t->key == key) return true;
    return false;
}

void Scheduler::scheduleUpdate(Node* target, bool paused) {
    for (auto& u : updates_)
        if (!u->dead && u->target == target) return;
    auto u = std::make_shared<Update>();
    u->target = target;
    u->weak = target->weak_from_this();
    u->paused = paused;
    updates_.push_back(std::move(u));
}

void Scheduler::unscheduleUpdate(Node* target) {
    for (auto& u : updates_)
        if (!u->dead && u->target == target) { u->dead = true; dirty_ = true; }
}

void Scheduler::pauseTarget(Node* target) {
    for (auto& t : timers_)
        if (t->target == target) t->paused = true;
    for (auto& u : updates_)
        if (u->target == target) u->paused = true;
}

void Scheduler::resumeTarget(Node* target) {
    for (auto& t : timers_)
        if (t->target == target) t->paused = false;
    for (auto& u : updates_)
        if (u->target == target) u->paused = false;
}

void Scheduler::performInMainThread(std::function<void()> fn) { mainThreadFns_.push_back(std::move(fn)); }

void Scheduler::compact() {
    if (!dirty_) return;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [](auto& t) { return t->dead; }), timers_.end());
    updates_.erase(std::remove_if(updates_.begin(), updates_.end(), [](auto& u) { return u->dead; }),
                   updates_.end());
    dirty_ = false;
}

void Scheduler::update(double dt) {
    compact();
    // Per-frame updates first, then interval timers. Callbacks may schedule (the vectors may
    // move), unschedule (only marks them dead until the next compact) or destroy their own
    // targets, so each is held while it runs; what is added during the frame starts at the next.
    const size_t updateCount = updates_.size();
    for (size_t i = 0; i < updateCount && i < updates_.size(); ++i) {
        std::shared_ptr<Update> u = updates_[i];
        if (u->dead || u->paused) continue;
        auto keep = u->weak.lock();
        if (!keep) { u->dead = true; dirty_ = true; continue; }
        keep->update(static_cast<float>(dt));
    }
    constexpr double kEps = 1e-6;
    const size_t timerCount = timers_.size();
    for (size_t i = 0; i < timerCount && i < timers_.size(); ++i) {
        std::shared_ptr<Timer> t = timers_[i];
        if (t->dead || t->paused || t->createdFrame == frame_) continue;
        auto keep = t->weak.lock();
        if (!keep) { t->dead = true; dirty_ = true; continue; }
        int64_t frames = ++t->frames;
        double now = static_cast<double>(frames) * dt;
        // Time of the next call: delay + fired * interval (the first call comes after the
        // interval when there is no delay).
        double due = t->delay > 0 ? t->delay + static_cast<double>(t->fired) * t->interval
                                  : static_cast<double>(t->fired + 1) * t->interval;
        if (now < due - kEps) continue;
        float elapsed = static_cast<float>(static_cast<double>(frames - t->lastFireFrame) * dt);
        t->lastFireFrame = frames;
        ++t->fired;
        bool last = t->repeat != kRepeatForever && t->fired > t->repeat;
        if (last) { t->dead = true; dirty_ = true; }
        // Unscheduling only marks the timer dead, and t holds it: its callback stays valid.
        t->cb(elapsed);
        // An interval shorter than a frame fires once per frame; skip the backlog.
        if (!t->dead && t->interval > 0 && t->interval < dt) {
            double next = t->delay > 0 ? t->delay + static_cast<double>(t->fired) * t->interval
                                       : static_cast<double>(t->fired + 1) * t->interval;
            while (next < now - kEps) { ++t->fired; next += t->interval; }
        }
    }
    if (!mainThreadFns_.empty()) {
        auto fns = std::move(mainThreadFns_);
        mainThreadFns_.clear();
        for (auto& f : fns) f();
    }
}

void Scheduler::clear() {
    for (auto& t : timers_) t->dead = true;
    for (auto& u : updates_) u->dead = true;
    timers_.clear();
    updates_.clear();
    mainThreadFns_.clear();
    dirty_ = false;
}

int64_t Scheduler::framesUntilDue(double dt) const {
    if (!mainThreadFns_.empty()) return 1;
    for (auto& u : updates_) {
        if (u->dead || u->paused) continue;
        auto target = u->weak.lock();
        if (target && !target->updateIsQuiet()) return 1;
    }
    // As in update(): a timer fires in the first frame whose time (frames counted * dt) reaches
    // its due time; between frames every live timer counts at the next one. Rounding errs early.
    constexpr double kEps = 1e-6;
    if (dt <= 0) return 1;
    int64_t first = kNoFrame;
    for (auto& t : timers_) {
        if (t->dead || t->paused || t->weak.expired()) continue;
        const double due = t->delay > 0 ? t->delay + static_cast<double>(t->fired) * t->interval
                                        : static_cast<double>(t->fired + 1) * t->interval;
        auto ahead = std::max<int64_t>(static_cast<int64_t>(std::ceil((due - kEps) / dt)) - t->frames, 1);
        while (ahead > 1 && static_cast<double>(t->frames + ahead - 1) * dt >= due - kEps) --ahead;
        first = std::min(first, ahead);
    }
    return first;
}

size_t Scheduler::totalTimers() const {
    size_t n = 0;
    for (auto& t : timers_)
        if (!t->dead) ++n;
    for (auto& u : updates_)
        if (!u->dead) ++n;
    return n;
}

}  // namespace vx
