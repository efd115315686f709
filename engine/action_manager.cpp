#include "engine/action_manager.h"

#include <algorithm>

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
    it->second->actions.push_back({std::move(action), 0});
}

void ActionManager::eraseIfEmpty(Node* target) {
    auto it = entries_.find(target);
    if (it == entries_.end() || !it->second->actions.empty()) return;
    it->second->dead = true;
    entries_.erase(it);
    orderDirty_ = true;
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    auto* e = find(target);
    if (!e) return;
    for (auto& r : e->actions) r.action->markStopped();
    e->actions.clear();
    eraseIfEmpty(target);
}

void ActionManager::forgetTarget(Node* target) { removeAllActionsFromTarget(target); }

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    auto* e = find(action->getTarget());
    if (!e) return;
    for (auto it = e->actions.begin(); it != e->actions.end(); ++it) {
        if (it->action.get() == action) {
            it->action->markStopped();
            e->actions.erase(it);
            break;
        }
    }
    eraseIfEmpty(action->getTarget());
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    auto* e = find(target);
    if (!e) return;
    for (auto it = e->actions.begin(); it != e->actions.end(); ++it) {
        if (it->action->getTag() == tag) {
            it->action->markStopped();
            e->actions.erase(it);
            break;
        }
    }
    eraseIfEmpty(target);
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    auto* e = find(target);
    if (!e) return;
    auto& v = e->actions;
    for (auto& r : v)
        if (r.action->getTag() == tag) r.action->markStopped();
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Running& r) { return r.action->getTag() == tag; }),
            v.end());
    eraseIfEmpty(target);
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
    auto* e = find(target);
    if (!e) return nullptr;
    for (auto& r : e->actions)
        if (r.action->getTag() == tag) return r.action.get();
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(Node* target) const {
    auto* e = find(target);
    return e ? e->actions.size() : 0;
}

void ActionManager::pauseTarget(Node* target) {
    if (auto* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
    if (auto* e = find(target)) e->paused = false;
}

void ActionManager::update(double dt) {
    if (orderDirty_) {
        ordered_.erase(std::remove_if(ordered_.begin(), ordered_.end(), [](auto& e) { return e->dead; }),
                       ordered_.end());
        orderDirty_ = false;
    }
    // Work on a snapshot: callbacks may add or remove actions and nodes.
    std::vector<std::shared_ptr<Entry>> snapshot = ordered_;
    for (auto& e : snapshot) {
        if (e->dead || e->paused) continue;
        std::shared_ptr<Node> keepAlive = e->weak.lock();
        if (!keepAlive) continue;
        std::vector<ActionPtr> actions;
        actions.reserve(e->actions.size());
        for (auto& r : e->actions) actions.push_back(r.action);
        for (auto& a : actions) {
            if (e->dead || e->paused) break;
            if (a->isStopped()) continue;
            auto it = std::find_if(e->actions.begin(), e->actions.end(),
                                   [&](const Running& r) { return r.action == a; });
            if (it == e->actions.end()) continue;
            int64_t frames = ++it->frames;
            a->stepTo(static_cast<double>(frames) * dt);
            if (a->isDone() && !a->isStopped()) removeAction(a.get());
        }
    }
}

void ActionManager::clear() {
    for (auto& e : ordered_) {
        for (auto& r : e->actions) r.action->markStopped();
        e->actions.clear();
        e->dead = true;
    }
    entries_.clear();
    ordered_.clear();
}

size_t ActionManager::totalActions() const {
    size_t n = 0;
    for (auto& [k, e] : entries_) n += e->actions.size();
    return n;
}

}  // namespace vx
