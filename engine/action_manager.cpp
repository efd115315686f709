#include "engine/action_manager.h"

#include <algorithm>
#include <cmath>

#include "engine/node.h"

namespace vx {

ActionManager::Entry* ActionManager::find(Node* target) const {
    auto it = entries_.find(target);
    return it == entries_.end() ? nullptr : it->second.get();
}

void ActionManager::addAction(ActionPtr action, Node* target, bool paused) {
    if (!action || !target) return;
    auto it = entries_.find(target);
    if (it == entries_.end()) {
        auto e = std::make_shared<Entry>();
        e->target = target;
        e->weak = target->weak_from_this();
        e->paused = paused;
        e->order = nextOrder_++;
        it = entries_.emplace(target, e).first;
        ordered_.push_back(e);
    }
    action->startWithTarget(target);
    std::shared_ptr<Entry> e = it->second;  // held: the head's calls may remove the entry
    e->actions.push_back({action, 0, frame_});
    ++e->live;
    if (!e->paused) startNow(*e, action);
}

void ActionManager::startNow(Entry& e, const ActionPtr& action) {
    std::shared_ptr<Node> keepAlive = e.weak.lock();
    if (!keepAlive) return;
    action->stepTo(0);
    if (!action->isDone() || action->isStopped() || e.dead) return;
    auto it = std::find_if(e.actions.begin(), e.actions.end(), [&](const Running& r) { return r.action == action; });
    if (it == e.actions.end()) return;
    takeOut(e, it);
    eraseIfEmpty(e.target);
}

std::vector<ActionManager::Running>::iterator ActionManager::takeOut(Entry& e, std::vector<Running>::iterator it) {
    it->action->markStopped();
    --e.live;
    if (!e.walking) return e.actions.erase(it);
    it->action.reset();
    e.holes = true;
    return it + 1;
}

void ActionManager::eraseIfEmpty(Node* target) {
    auto it = entries_.find(target);
    if (it == entries_.end() || it->second->live > 0) return;
    // The node's next action gets a new entry, at the end of the run order, even when its list
    // is being walked now (the walk sees the entry dead and stops).
    Entry& e = *it->second;
    e.actions.clear();
    e.holes = false;
    e.dead = true;
    entries_.erase(it);
    orderDirty_ = true;
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    auto* e = find(target);
    if (!e) return;
    for (auto& r : e->actions)
        if (r.action) r.action->markStopped();
    e->live = 0;
    eraseIfEmpty(target);
}

void ActionManager::forgetTarget(Node* target) { removeAllActionsFromTarget(target); }

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    Node* target = action->getTarget();
    auto* e = find(target);
    if (!e) return;
    auto it = std::find_if(e->actions.begin(), e->actions.end(), [&](const Running& r) { return r.action.get() == action; });
    if (it != e->actions.end()) takeOut(*e, it);
    eraseIfEmpty(target);
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    auto* e = find(target);
    if (!e) return;
    auto it = std::find_if(e->actions.begin(), e->actions.end(),
                           [&](const Running& r) { return r.action && r.action->getTag() == tag; });
    if (it != e->actions.end()) takeOut(*e, it);
    eraseIfEmpty(target);
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    auto* e = find(target);
    if (!e) return;
    for (auto it = e->actions.begin(); it != e->actions.end();) {
        if (it->action && it->action->getTag() == tag) it = takeOut(*e, it);
        else ++it;
    }
    eraseIfEmpty(target);
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
    auto* e = find(target);
    if (!e) return nullptr;
    for (auto& r : e->actions)
        if (r.action && r.action->getTag() == tag) return r.action.get();
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(Node* target) const {
    auto* e = find(target);
    return e ? e->live : 0;
}

void ActionManager::pauseTarget(Node* target) {
    if (auto* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (auto* e = find(target)) e->paused = false;
}

void ActionManager::stepEntry(Entry& e, double dt) {
    e.walking = true;
    // Actions run during this frame (earlier in the walk, or by this walk) start at the next one.
    const size_t count = e.actions.size();
    for (size_t i = 0; i < count && i < e.actions.size(); ++i) {
        if (e.dead || e.paused) break;
        // Held here: the step may remove the action (or all of them) and drop the list's copy.
        ActionPtr a = e.actions[i].action;
        if (!a || a->isStopped() || e.actions[i].runFrame == frame_) continue;
        int64_t frames = ++e.actions[i].frames;
        a->stepTo(static_cast<double>(frames) * dt);
        if (a->isDone() && !a->isStopped() && !e.dead) {
            auto it = e.actions.begin() + static_cast<std::ptrdiff_t>(i);
            if (it->action == a) {
                takeOut(e, it);
                eraseIfEmpty(e.target);
            }
        }
    }
    e.walking = false;
    if (e.holes) {
        e.actions.erase(std::remove_if(e.actions.begin(), e.actions.end(), [](auto& r) { return !r.action; }),
                        e.actions.end());
        e.holes = false;
    }
}

void ActionManager::update(double dt) {
    ++frame_;
    if (orderDirty_) {
        ordered_.erase(std::remove_if(ordered_.begin(), ordered_.end(), [](auto& e) { return e->dead; }),
                       ordered_.end());
        orderDirty_ = false;
    }
    // Nodes that get their first action during this frame start at the next one. Callbacks may
    // add entries (the vector may move) or clear everything, so each entry is held while it runs.
    const size_t count = ordered_.size();
    for (size_t i = 0; i < count && i < ordered_.size(); ++i) {
        std::shared_ptr<Entry> e = ordered_[i];
        if (e->dead || e->paused) continue;
        std::shared_ptr<Node> keepAlive = e->weak.lock();
        if (!keepAlive) continue;
        stepEntry(*e, dt);
    }
}

void ActionManager::clear() {
    for (auto& e : ordered_) {
        for (auto& r : e->actions)
            if (r.action) r.action->markStopped();
        e->actions.clear();
        e->live = 0;
        e->dead = true;
    }
    entries_.clear();
    ordered_.clear();
}

int64_t ActionManager::framesUntilChange(double dt) const {
    if (dt <= 0) return 1;
    // An action at frame n of its run has been stepped to n * dt; it acts at the first frame whose
    // time reaches its next change (less kEps, as the actions compare). Rounding errs early.
    constexpr double kEps = 2e-6;
    int64_t first = kNoFrame;
    for (auto& [target, e] : entries_) {
        if (e->dead || e->paused) continue;
        for (const Running& r : e->actions) {
            if (!r.action || r.action->isStopped()) continue;
            const double next = r.action->nextChangeAfter(static_cast<double>(r.frames) * dt);
            if (next == Action::kNever) continue;
            auto ahead = std::max<int64_t>(static_cast<int64_t>(std::ceil((next - kEps) / dt)) - r.frames, 1);
            while (ahead > 1 && static_cast<double>(r.frames + ahead - 1) * dt >= next - kEps) --ahead;
            first = std::min(first, ahead);
        }
    }
    return first;
}

size_t ActionManager::totalActions() const {
    size_t n = 0;
    for (auto& [k, e] : entries_) n += e->live;
    return n;
}

}  // namespace vx
