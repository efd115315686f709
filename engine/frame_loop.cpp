#include "engine/frame_loop.h"

#include <algorithm>
#include <limits>

#include "engine/director.h"

namespace vx {

namespace {
// The most quiet frames slept through at once.
constexpr int64_t kMostQuietFrames = 1000;
}  // namespace

FrameLoop::FrameLoop(LoopPlatform& platform)
    : platform_(platform), clock_(Director::getInstance()->getAnimationInterval()) {}

bool FrameLoop::ended() const { return Director::getInstance()->isEnded() || platform_.quitRequested(); }

bool FrameLoop::finished() const {
    const int64_t frame = Director::getInstance()->getTotalFrames();
    return ended() || (maxFrames_ && frame >= *maxFrames_);
}

int64_t FrameLoop::hookAllows(int64_t frame) const {
    if (!hook_) return std::numeric_limits<int64_t>::max();
    return horizon_ ? std::max<int64_t>(horizon_(frame) - frame, 1) : 1;
}

void FrameLoop::start(std::optional<int64_t> maxFrames) {
    maxFrames_ = maxFrames;
    clock_.setInterval(Director::getInstance()->getAnimationInterval());
    clock_.restart(platform_.now());
}

void FrameLoop::run(std::optional<int64_t> maxFrames) {
    start(maxFrames);
    while (!finished()) {
        const std::optional<LoopWait> wait = pass();
        if (!wait) break;
        switch (wait->kind) {
        case LoopWait::Kind::Quiet: platform_.sleepUntilEvent(wait->seconds); break;
        case LoopWait::Kind::UntilDue: platform_.waitForDueFrame(wait->seconds); break;
        case LoopWait::Kind::Idle: platform_.waitForEvent(wait->seconds); break;
        }
        resume(*wait);
    }
}

std::optional<LoopWait> FrameLoop::pass() {
    auto* d = Director::getInstance();
    if (hook_) hook_(d->getTotalFrames());
    // The question holds the loop: that time is not played.
    if (platform_.askPendingQuestions()) clock_.restart(platform_.now());
    platform_.pollEvents();
    if (ended()) return std::nullopt;
    clock_.setInterval(d->getAnimationInterval() / pace_);
    const bool held = platform_.isAsking() || (hold_ && hold_());
    if (!d->isAnimating() || !platform_.isShown() || held) {
        // Standing still: nothing advances. This step only notices the host's exit request.
        if (!held) d->stepFrame();
        platform_.present(true);
        return LoopWait{LoopWait::Kind::Idle, kLongestWait, 0};
    }
    int due = clock_.takeDueFrames(platform_.now(), FrameClock::kMaxCatchUp * pace_);
    // A late loop catches up, but never past a frame the hook must see (a script's press, a
    // board read): the frames after it stay due for the next pass.
    const int64_t hookSees = hookAllows(d->getTotalFrames());
    if (due > hookSees) {
        clock_.giveBack(due - static_cast<int>(hookSees));
        due = static_cast<int>(hookSees);
    }
    auto reachedLimit = [&] { return maxFrames_ && d->getTotalFrames() >= *maxFrames_; };
    for (int i = 0; i < due && !d->isEnded() && !reachedLimit(); ++i) d->stepFrame();
    if (d->isEnded()) return std::nullopt;
    // An unchanged picture is neither drawn nor presented.
    platform_.present(true);
    if (auto quiet = quietWait()) return quiet;
    return LoopWait{LoopWait::Kind::UntilDue, clock_.secondsUntilDue(platform_.now()), 0};
}

// When the coming frames change nothing (no action, timer, load, drawing animation or hook
// work), the wait lasts until the first that may, or an event.
std::optional<LoopWait> FrameLoop::quietWait() {
    if (!sleepsThroughQuietFrames_ || platform_.changesWithoutFrames()) return std::nullopt;
    auto* d = Director::getInstance();
    const int64_t frame = d->getTotalFrames();
    int64_t quiet = std::min(d->framesUntilWork(), hookAllows(frame));
    if (maxFrames_) quiet = std::min(quiet, *maxFrames_ - frame);
    if (quiet < 2) return std::nullopt;
    const auto most = static_cast<int>(std::min(quiet, kMostQuietFrames));
    const double until =
        std::min(clock_.secondsUntilDue(platform_.now()) + (most - 1) * clock_.interval(), kLongestWait);
    return LoopWait{LoopWait::Kind::Quiet, until, most};
}

void FrameLoop::resume(const LoopWait& wait) {
    switch (wait.kind) {
    case LoopWait::Kind::UntilDue: return;
    case LoopWait::Kind::Idle: clock_.restart(platform_.now()); return;
    case LoopWait::Kind::Quiet: {
        auto* d = Director::getInstance();
        const int due = clock_.takeDueFrames(platform_.now(), wait.quietFrames);
        for (int i = 0; i < due && !d->isEnded(); ++i) d->stepFrame();
        return;
    }
    }
}

bool FrameLoop::runFrames(int64_t& frame, int64_t frames, Batch batch) {
    auto* d = Director::getInstance();
    for (;;) {
        if (frame >= frames && !batch.hookSeesTheLast) return !d->isEnded();
        if (hook_) hook_(frame);
        platform_.askPendingQuestions();
        platform_.pollEvents();
        if (ended()) return false;
        if (frame >= frames) return true;
        if (!batch.holds || !hold_ || !hold_()) d->stepFrame();
        ++frame;
        platform_.present(false);
        if (d->isEnded()) return false;
    }
}

}  // namespace vx
