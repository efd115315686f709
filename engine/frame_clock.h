// When frames are due on the real clock. Frames fall one interval apart; one that is up to a
// quarter interval early already counts, so the jitter of a vsync'd present does not make the
// loop alternate between zero and two frames. After a stall (a dragged window, a breakpoint) at
// most kMaxCatchUp frames are stepped and the rest of the backlog is dropped, so game timers
// never jump by more than a few frames.
#pragma once

namespace vx {

class FrameClock {
public:
    static constexpr int kMaxCatchUp = 3;

    explicit FrameClock(double interval) : interval_(interval > 0 ? interval : 1.0 / 60) {}
    void setInterval(double interval) { if (interval > 0) interval_ = interval; }
    double interval() const { return interval_; }
    // The next frame is due at once.
    void restart(double now) { next_ = now; }
    // Frames to step now (0 .. most); counts them as stepped. More than kMaxCatchUp only for a
    // sleep through frames known to change nothing.
    int takeDueFrames(double now, int most = kMaxCatchUp);
    // Frames taken but not stepped yet: due again at once, in their turn.
    void giveBack(int frames) { if (frames > 0) next_ -= frames * interval_; }
    // Time left until the next frame counts as due (0 when it already does).
    double secondsUntilDue(double now) const;

private:
    double slack() const { return interval_ * 0.25; }
    double interval_;
    double next_ = 0;
};

inline int FrameClock::takeDueFrames(double now, int most) {
    if (now + slack() < next_) return 0;
    double behind = now + slack() - next_;
    auto due = static_cast<long long>(behind / interval_) + 1;
    if (due > most) {
        next_ = now + interval_;
        return most;
    }
    next_ += static_cast<double>(due) * interval_;
    return static_cast<int>(due);
}

inline double FrameClock::secondsUntilDue(double now) const {
    double left = next_ - slack() - now;
    return left > 0 ? left : 0;
}

}  // namespace vx
