/*
 * Turns running time into effects on a node. The caller starts an action with its target, then
 * passes stepTo the total seconds since that start, not the time since the last step. Compound
 * actions subtract the start of their current child or run to get its local time, then move that
 * start on by the child's duration, so one late step can finish several children in order.
 * nextChangeAfter follows the same rules without changing state, so the action manager can count
 * the frames that bring no change.
 */
#include "engine/action.h"

#include <algorithm>

#include "engine/animation.h"
#include "engine/node.h"
#include "engine/sprite.h"

namespace vx {

std::shared_ptr<DelayTime> DelayTime::create(float seconds) {
    auto a = std::make_shared<DelayTime>();
    // A negative length would read as endless to compound actions, so it becomes 0.
    a->d_ = seconds < 0 ? 0 : seconds;
    return a;
}

void DelayTime::stepTo(double t) {
    if (t >= d_ - kEps) done_ = true;
}

std::shared_ptr<CallFunc> CallFunc::create(std::function<void()> fn) {
    auto a = std::make_shared<CallFunc>();
    a->fn_ = std::move(fn);
    return a;
}

void CallFunc::stepTo(double) {
    if (done_) return;
    // Set before the call, so a nested step cannot call twice; startWithTarget clears it, which
    // lets a repeat call again.
    done_ = true;
    // The call may stop this action or destroy its target; copy what we need first.
    auto fn = fn_;
    if (fn) fn();
}

void Show::stepTo(double) {
    if (done_) return;
    done_ = true;
    if (target_) target_->setVisible(true);
}

void Hide::stepTo(double) {
    if (done_) return;
    done_ = true;
    if (target_) target_->setVisible(false);
}

void RemoveSelf::stepTo(double) {
    if (done_) return;
    done_ = true;
    if (target_) target_->removeFromParent();
}

std::shared_ptr<Sequence> Sequence::create(std::vector<ActionPtr> actions) {
    auto a = std::make_shared<Sequence>();
    for (auto& x : actions)
        if (x) a->actions_.push_back(std::move(x));
    return a;
}

// Children are started only when reached, because starting one can already act: Animate shows its
// first frame at once.
void Sequence::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    current_ = 0;
    currentStart_ = 0;
    currentStarted_ = false;
}

double Sequence::duration() const {
    double d = 0;
    for (auto& a : actions_) {
        double ad = a->duration();
        // One endless child makes the whole sequence endless.
        if (ad < 0) return -1;
        d += ad;
    }
    return d;
}

// Children are cloned too, since each holds its own target and progress.
ActionPtr Sequence::clone() const {
    std::vector<ActionPtr> copies;
    for (auto& a : actions_) copies.push_back(a->clone());
    return create(std::move(copies));
}

void Sequence::stepTo(double t) {
    // Keep ourselves alive: a child's call may remove this action from its manager.
    auto self = shared_from_this();
    while (current_ < actions_.size() && !stopped_) {
        auto child = actions_[current_];
        if (!currentStarted_) {
            child->startWithTarget(target_);
            currentStarted_ = true;
        }
        double local = t - currentStart_;
        double d = child->duration();
        // The child is stepped to exactly d, and the next one starts there rather than at t. With
        // two 0.25 s delays stepped every 0.1 s, the first ends at t = 0.3, the second starts at
        // 0.25 and ends at 0.5, not 0.55.
        if (d >= 0 && local >= d - kEps) {
            child->stepTo(d);
            if (stopped_) return;
            currentStart_ += d;
            ++current_;
            currentStarted_ = false;
            continue;
        }
        child->stepTo(local);
        return;
    }
    if (current_ >= actions_.size()) done_ = true;
}

// The current child's next change, or its end (where the next child starts).
double Sequence::nextChangeAfter(double t) const {
    if (done_ || current_ >= actions_.size()) return kNever;
    const Action& child = *actions_[current_];
    // A child not yet started cannot tell its next change, so ask for the very next step.
    if (!currentStarted_) return t;
    const double d = child.duration();
    double next = child.nextChangeAfter(t - currentStart_);
    if (d >= 0) next = std::min(next, d);
    return currentStart_ + next;
}

std::shared_ptr<Repeat> Repeat::create(ActionPtr inner, int times) {
    auto a = std::make_shared<Repeat>();
    a->inner_ = std::move(inner);
    a->times_ = times < 1 ? 1 : times;
    return a;
}

void Repeat::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    count_ = 0;
    iterStart_ = 0;
    inner_->startWithTarget(target);
}

double Repeat::duration() const {
    double d = inner_->duration();
    return d < 0 ? -1 : d * times_;
}

void Repeat::stepTo(double t) {
    auto self = shared_from_this();
    double d = inner_->duration();
    while (count_ < times_ && !stopped_) {
        double local = t - iterStart_;
        if (d >= 0 && local >= d - kEps) {
            inner_->stepTo(d);
            if (stopped_) return;
            ++count_;
            iterStart_ += d;
            // Restarted only when a run remains, so after the last one an animation keeps its
            // final frame instead of jumping to its first.
            if (count_ < times_) inner_->startWithTarget(target_);
            if (d <= kEps) continue;  // instant inner action: run all repeats now
            continue;
        }
        inner_->stepTo(local);
        return;
    }
    if (count_ >= times_) done_ = true;
}

double Repeat::nextChangeAfter(double t) const {
    if (done_ || count_ >= times_) return kNever;
    const double d = inner_->duration();
    // An instant inner action acts at the next step, where all remaining runs happen together.
    if (d >= 0 && d <= kEps) return t;
    double next = inner_->nextChangeAfter(t - iterStart_);
    // The end of a run counts as a change even if the inner action has none left, because the next
    // run starts there.
    if (d >= 0) next = std::min(next, d);
    return iterStart_ + next;
}

std::shared_ptr<RepeatForever> RepeatForever::create(ActionPtr inner) {
    auto a = std::make_shared<RepeatForever>();
    a->inner_ = std::move(inner);
    return a;
}

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    iterStart_ = 0;
    inner_->startWithTarget(target);
}

void RepeatForever::stepTo(double t) {
    auto self = shared_from_this();
    double d = inner_->duration();
    // An instant inner action runs once per frame; a timed one as often as its time allows.
    for (int guard = 0; !stopped_ && guard < 100000; ++guard) {
        double local = t - iterStart_;
        if (d >= 0 && local >= d - kEps) {
            inner_->stepTo(d);
            if (stopped_) return;
            iterStart_ += d;
            inner_->startWithTarget(target_);
            // Moving the start to t and leaving gives one run per step; with d = 0 the loop would
            // otherwise go on until the guard ends it.
            if (d <= kEps) { iterStart_ = t; return; }
            continue;
        }
        inner_->stepTo(local);
        return;
    }
}

double RepeatForever::nextChangeAfter(double t) const {
    const double d = inner_->duration();
    if (d >= 0 && d <= kEps) return t;  // an instant inner action runs at every step
    double next = inner_->nextChangeAfter(t - iterStart_);
    if (d >= 0) next = std::min(next, d);
    return iterStart_ + next;
}

std::shared_ptr<Animate> Animate::create(std::shared_ptr<Animation> animation) {
    auto a = std::make_shared<Animate>();
    a->animation_ = std::move(animation);
    return a;
}

double Animate::duration() const { return animation_ ? animation_->getDuration() : 0; }

void Animate::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    shownFrame_ = -1;
    // Shows frame 0 right away; the -1 above makes it count as new even when a repeat starts over.
    stepTo(0);
}

// The next frame's start, or the end.
double Animate::nextChangeAfter(double t) const {
    if (done_) return kNever;
    const double delay = animation_ ? animation_->getDelayPerUnit() : 0;
    if (delay <= 0) return t;
    // With frame 2 shown and a delay of 0.1, the next change is at 0.3, or at the end if that is
    // sooner.
    return std::min(static_cast<double>(shownFrame_ + 1) * delay, duration());
}

void Animate::stepTo(double t) {
    if (!animation_ || animation_->getFrames().empty()) { done_ = true; return; }
    const auto& frames = animation_->getFrames();
    double delay = animation_->getDelayPerUnit();
    // kEps keeps a time on a frame boundary from rounding down to the frame before: 0.3 / 0.1 can
    // come out just under 3.
    int idx = delay > 0 ? static_cast<int>((t + kEps) / delay) : 0;
    // At the end time the index can pass the last frame, so it is held there.
    if (idx >= static_cast<int>(frames.size())) idx = static_cast<int>(frames.size()) - 1;
    if (idx != shownFrame_) {
        shownFrame_ = idx;
        if (auto* sprite = dynamic_cast<Sprite*>(target_)) sprite->setSpriteFrame(frames[idx]);
    }
    if (t >= duration() - kEps) done_ = true;
}

}  // namespace vx
