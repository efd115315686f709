// Timed actions run on a node: delay, call, sequence, repeat, show/hide, frame animation.
// Time is measured in whole frames of the frame interval: an action is at its time 0 when it is
// run (its instant head, such as the call that starts a sequence, takes effect then), it first
// advances at the next frame, and a delay ends on the first frame at which it has run out; the
// order of the nodes in a frame never changes this (engine/action_manager.h says it in full).
// Compound actions carry the remainder, so repeats do not drift.
#pragma once
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace vx {

class Node;
class Animation;

class Action : public std::enable_shared_from_this<Action> {
public:
    virtual ~Action() = default;
    int getTag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    Node* getTarget() const { return target_; }

    // Called by the action manager (and by compound actions for their children).
    virtual void startWithTarget(Node* target) { target_ = target; done_ = false; }
    // Advances to t seconds after the start (t grows monotonically).
    virtual void stepTo(double t) = 0;
    virtual bool isDone() const { return done_; }
    // Length in seconds; forever-actions report a negative value.
    virtual double duration() const = 0;
    virtual std::shared_ptr<Action> clone() const = 0;
    // Stepped to t seconds so far: the first time after it at which a step would do anything
    // (call, show, change a frame, end); kNever when nothing is left to do. t itself means "at
    // the next step", which is what an action that does not know says.
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    virtual double nextChangeAfter(double t) const { return t; }

    // Set when the action is removed from its manager: compound actions stop stepping at once.
    void markStopped() { stopped_ = true; }
    bool isStopped() const { return stopped_; }

protected:
    static constexpr double kEps = 1e-6;
    Node* target_ = nullptr;
    bool done_ = false;
    bool stopped_ = false;
    int tag_ = -1;
};

using ActionPtr = std::shared_ptr<Action>;

class DelayTime : public Action {
public:
    static std::shared_ptr<DelayTime> create(float seconds);
    void stepTo(double t) override;
    double duration() const override { return d_; }
    ActionPtr clone() const override { return create(static_cast<float>(d_)); }
    double nextChangeAfter(double) const override { return done_ ? kNever : d_; }
private:
    double d_ = 0;
};

class CallFunc : public Action {
public:
    static std::shared_ptr<CallFunc> create(std::function<void()> fn);
    void stepTo(double t) override;
    double duration() const override { return 0; }
    ActionPtr clone() const override { return create(fn_); }
    double nextChangeAfter(double) const override { return done_ ? kNever : 0; }
private:
    std::function<void()> fn_;
};

class Show : public Action {
public:
    static std::shared_ptr<Show> create() { return std::make_shared<Show>(); }
    void stepTo(double t) override;
    double duration() const override { return 0; }
    ActionPtr clone() const override { return create(); }
    double nextChangeAfter(double) const override { return done_ ? kNever : 0; }
};

class Hide : public Action {
public:
    static std::shared_ptr<Hide> create() { return std::make_shared<Hide>(); }
    void stepTo(double t) override;
    double duration() const override { return 0; }
    ActionPtr clone() const override { return create(); }
    double nextChangeAfter(double) const override { return done_ ? kNever : 0; }
};

// Removes its target from the parent (with cleanup).
class RemoveSelf : public Action {
public:
    static std::shared_ptr<RemoveSelf> create() { return std::make_shared<RemoveSelf>(); }
    void stepTo(double t) override;
    double duration() const override { return 0; }
    ActionPtr clone() const override { return create(); }
    double nextChangeAfter(double) const override { return done_ ? kNever : 0; }
};

class Sequence : public Action {
public:
    static std::shared_ptr<Sequence> create(std::vector<ActionPtr> actions);
    template <class... A>
    static std::shared_ptr<Sequence> create(ActionPtr first, A... rest) {
        return create(std::vector<ActionPtr>{std::move(first), std::move(rest)...});
    }
    void startWithTarget(Node* target) override;
    void stepTo(double t) override;
    double duration() const override;
    ActionPtr clone() const override;
    double nextChangeAfter(double t) const override;
private:
    std::vector<ActionPtr> actions_;
    size_t current_ = 0;
    double currentStart_ = 0;
    bool currentStarted_ = false;
};

// Repeats an action n times.
class Repeat : public Action {
public:
    static std::shared_ptr<Repeat> create(ActionPtr inner, int times);
    void startWithTarget(Node* target) override;
    void stepTo(double t) override;
    double duration() const override;
    ActionPtr clone() const override { return create(inner_->clone(), times_); }
    double nextChangeAfter(double t) const override;
protected:
    ActionPtr inner_;
    int times_ = 1;
    int count_ = 0;
    double iterStart_ = 0;
};

class RepeatForever : public Action {
public:
    static std::shared_ptr<RepeatForever> create(ActionPtr inner);
    void startWithTarget(Node* target) override;
    void stepTo(double t) override;
    bool isDone() const override { return false; }
    double duration() const override { return -1; }
    ActionPtr clone() const override { return create(inner_->clone()); }
    Action* getInnerAction() const { return inner_.get(); }
    double nextChangeAfter(double t) const override;
private:
    ActionPtr inner_;
    double iterStart_ = 0;
};

// Plays an animation's frames on a sprite target, once.
class Animate : public Action {
public:
    static std::shared_ptr<Animate> create(std::shared_ptr<Animation> animation);
    void startWithTarget(Node* target) override;
    void stepTo(double t) override;
    double duration() const override;
    ActionPtr clone() const override { return create(animation_); }
    const std::shared_ptr<Animation>& getAnimation() const { return animation_; }
    double nextChangeAfter(double t) const override;
private:
    std::shared_ptr<Animation> animation_;
    int shownFrame_ = -1;
};

}  // namespace vx
