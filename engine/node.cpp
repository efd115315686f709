/*
 * Keeps the scene tree and walks it for drawing. A parent owns its children through shared
 * pointers, while parent_ is a plain back pointer that removal and destruction must clear. Changes
 * to the tree or the geometry go through noteChange, which renews the version numbers that let
 * visit reuse a subtree the renderer has kept. Actions and timers live in the director's action
 * manager and scheduler, keyed by the node's address; entering the running scene resumes them,
 * leaving pauses them, and cleanup or destruction drops them.
 */
#include "engine/node.h"

#include <algorithm>
#include <cmath>

#include "engine/director.h"
#include "engine/renderer.h"

namespace vx {

namespace {
// One counter serves all nodes, so a later insertion gets a larger number whichever parent it goes
// to; it breaks ties between equal z.
uint64_t nextArrival() {
    static uint64_t n = 0;
    return ++n;
}
}  // namespace

std::shared_ptr<Node> Node::create() { return std::make_shared<Node>(); }

Node::Node() : subtreeVersion_(++lastSubtreeVersion_) {}

void Node::noteChange() {
    notePictureChange();
    // One new number, larger than those given before, is stamped on this node and each ancestor,
    // so a drawing kept under an older version no longer matches.
    const uint64_t version = ++lastSubtreeVersion_;
    for (Node* n = this; n; n = n->parent_) n->subtreeVersion_ = version;
}

Node::~Node() {
    // Children outlive us only if someone else holds them; they must not point back here.
    for (auto& c : children_) c->parent_ = nullptr;
    // Both managers were handed this node as a raw pointer and must drop it before the memory
    // goes. The director itself may already be gone, hence the peek.
    if (auto* d = Director::peekInstance()) {
        d->getActionManager().forgetTarget(this);
        d->getScheduler().unscheduleAllForTarget(this);
    }
}

void Node::setLocalZOrder(int z) {
    if (z_ == z) return;
    z_ = z;
    // The parent's list is just marked here; the sort waits until getChildren, so many z changes
    // cost one sort.
    if (parent_) parent_->childrenDirty_ = true;
    noteChange();
}

void Node::insertChild(NodePtr child, int z) {
    if (!child || child.get() == this) return;
    // Moving between parents skips cleanup, so actions and callbacks survive: onExit pauses them
    // and onEnter resumes them under a running parent. The by-value pointer keeps the child alive
    // in between.
    if (child->parent_) child->removeFromParent(false);
    child->parent_ = this;
    child->z_ = z;
    noteChange();
    child->arrival_ = nextArrival();
    // A list in drawing order stays so: the newest child goes after every child of its z.
    if (childrenDirty_) {
        children_.push_back(child);
    } else {
        // With z values 0, 0, 5, a new child of z 0 goes to index 2, just before the 5. The search
        // needs a sorted list, which is why a dirty one is appended to instead.
        auto pos = std::upper_bound(children_.begin(), children_.end(), z,
                                    [](int z, const NodePtr& c) { return z < c->z_; });
        children_.insert(pos, child);
    }
    // Comes last, so that onEnter finds the child already linked to its parent and present in the
    // list.
    if (running_) child->onEnter();
}

void Node::addChild(NodePtr child) {
    // Read before the move below, which empties child.
    int z = child ? child->z_ : 0;
    insertChild(std::move(child), z);
}
void Node::addChild(NodePtr child, int z) { insertChild(std::move(child), z); }
void Node::addChild(NodePtr child, int z, int tag) {
    if (child) child->tag_ = tag;
    insertChild(std::move(child), z);
}
void Node::addChild(NodePtr child, int z, const std::string& name) {
    if (child) child->name_ = name;
    insertChild(std::move(child), z);
}

void Node::sortChildrenIfNeeded() const {
    if (!childrenDirty_) return;
    std::stable_sort(children_.begin(), children_.end(), [](const NodePtr& a, const NodePtr& b) {
        // A z change keeps the arrival number, so a child set from 5 to 0 takes its place among
        // the zeros by when it was added, not by when its z changed.
        if (a->z_ != b->z_) return a->z_ < b->z_;
        return a->arrival_ < b->arrival_;
    });
    childrenDirty_ = false;
}

// Returns the live list: adding or removing children invalidates a loop over it, so code that
// triggers callbacks copies the list first.
const std::vector<NodePtr>& Node::getChildren() const {
    sortChildrenIfNeeded();
    return children_;
}

Node* Node::getChildByTag(int tag) const {
    // Searches direct children in drawing order, so among duplicates the lowest z wins, then the
    // earliest added.
    for (auto& c : getChildren())
        if (c->tag_ == tag) return c.get();
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (auto& c : getChildren())
        if (c->name_ == name) return c.get();
    return nullptr;
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->parent_ != this) return;
    auto it = std::find_if(children_.begin(), children_.end(), [&](const NodePtr& p) { return p.get() == child; });
    if (it == children_.end()) return;
    NodePtr keep = *it;  // alive until we are done with it
    // The child leaves the scene and is cleaned up while parent_ is still set, so overrides of
    // onExit and cleanup can still reach the parent.
    if (keep->running_) keep->onExit();
    if (cleanup) keep->cleanup();
    keep->parent_ = nullptr;
    // onExit or cleanup may have changed our child list; look the child up again.
    it = std::find(children_.begin(), children_.end(), keep);
    if (it != children_.end()) children_.erase(it);
    // Reported from the parent, since the detached child no longer leads up to these ancestors.
    noteChange();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

int Node::removeAllChildrenWithName(const std::string& name, bool cleanup) {
    int n = 0;
    // The search restarts after each removal, because removeChild changes the list and may run
    // overrides that change it further.
    while (Node* c = getChildByName(name)) { removeChild(c, cleanup); ++n; }
    return n;
}

int Node::removeAllChildrenWithTag(int tag, bool cleanup) {
    int n = 0;
    while (Node* c = getChildByTag(tag)) { removeChild(c, cleanup); ++n; }
    return n;
}

void Node::removeAllChildren(bool cleanup) {
    // A copy, because removeChild erases from children_. A child that an override has already
    // detached fails the parent check there and is skipped.
    auto kids = children_;
    for (auto& c : kids) removeChild(c.get(), cleanup);
}

void Node::removeFromParent(bool cleanup) {
    // If the parent held the last reference, this node is destroyed before the call returns, so
    // nothing may touch it afterwards.
    if (parent_) parent_->removeChild(this, cleanup);
}

size_t Node::countNodes() const {
    size_t n = 1;
    for (auto& c : children_) n += c->countNodes();
    return n;
}

// Null when no director exists; the callers here then do nothing or return an empty result.
static ActionManager* actions() {
    auto* d = Director::peekInstance();
    return d ? &d->getActionManager() : nullptr;
}
static Scheduler* scheduler() {
    auto* d = Director::peekInstance();
    return d ? &d->getScheduler() : nullptr;
}

Action* Node::runAction(ActionPtr action) {
    if (!action) return nullptr;
    Action* raw = action.get();
    // On a node that is not running the action is added paused, and onEnter starts it.
    if (auto* am = actions()) am->addAction(std::move(action), this, !running_);
    return raw;
}
void Node::stopAllActions() { if (auto* am = actions()) am->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* a) { if (auto* am = actions()) am->removeAction(a); }
void Node::stopActionByTag(int tag) { if (auto* am = actions()) am->removeActionByTag(tag, this); }
void Node::stopAllActionsByTag(int tag) { if (auto* am = actions()) am->removeAllActionsByTag(tag, this); }
Action* Node::getActionByTag(int tag) const {
    auto* am = actions();
    return am ? am->getActionByTag(tag, const_cast<Node*>(this)) : nullptr;
}
size_t Node::getNumberOfRunningActions() const {
    auto* am = actions();
    return am ? am->getNumberOfRunningActionsInTarget(const_cast<Node*>(this)) : 0;
}

void Node::schedule(TimerCallback cb, float interval, const std::string& key) {
    schedule(std::move(cb), interval, Scheduler::kRepeatForever, 0, key);
}
void Node::schedule(TimerCallback cb, float interval, unsigned repeat, float delay, const std::string& key) {
    if (auto* s = scheduler()) s->schedule(std::move(cb), this, interval, repeat, delay, !running_, key);
}
void Node::scheduleOnce(TimerCallback cb, float delay, const std::string& key) {
    schedule(std::move(cb), 0, 0, delay, key);
}
void Node::unschedule(const std::string& key) { if (auto* s = scheduler()) s->unschedule(key, this); }
bool Node::isScheduled(const std::string& key) const {
    auto* s = scheduler();
    return s && s->isScheduled(key, const_cast<Node*>(this));
}
void Node::unscheduleAllCallbacks() { if (auto* s = scheduler()) s->unscheduleAllForTarget(this); }
void Node::scheduleUpdate() { if (auto* s = scheduler()) s->scheduleUpdate(this, !running_); }
void Node::unscheduleUpdate() { if (auto* s = scheduler()) s->unscheduleUpdate(this); }
void Node::update(float) {}

void Node::onEnter() {
    // Set before the children are visited: a child added by a callback meanwhile is entered by
    // insertChild, and the running_ test below keeps it from entering twice.
    running_ = true;
    if (auto* am = actions()) am->resumeTarget(this);
    if (auto* s = scheduler()) s->resumeTarget(this);
    auto kids = children_;
    for (auto& c : kids)
        if (c->parent_ == this && !c->running_) c->onEnter();
}

void Node::onExit() {
    running_ = false;
    if (auto* am = actions()) am->pauseTarget(this);
    if (auto* s = scheduler()) s->pauseTarget(this);
    // A copy, since an onExit override may change the list; children that have moved away or
    // already exited are skipped.
    auto kids = children_;
    for (auto& c : kids)
        if (c->parent_ == this && c->running_) c->onExit();
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    auto kids = children_;
    for (auto& c : kids) c->cleanup();
}

Affine Node::getNodeToParentTransform() const {
    // translate(pos) * rotate * scale * translate(-anchor in points)
    float ax = anchor_.x * size_.width, ay = anchor_.y * size_.height;
    float rad = -rotation_ * 3.14159265358979f / 180.0f;  // clockwise on screen
    // Unturned (most nodes): the cosine and sine of a zero angle (its sign kept).
    float c = 1, s = rad;
    if (rotation_ != 0) {
        c = std::cos(rad);
        s = std::sin(rad);
    }
    Affine t;
    t.a = c * scaleX_;
    t.b = s * scaleX_;
    t.c = -s * scaleY_;
    t.d = c * scaleY_;
    // Places the anchor at pos_. For size 100 by 50, anchor (0.5, 0.5), scale 2, no rotation and
    // position (200, 100), tx is 200 - 2 * 50 = 100 and ty is 100 - 2 * 25 = 50, so the local
    // centre (50, 25) lands on (200, 100).
    t.tx = pos_.x - (t.a * ax + t.c * ay);
    t.ty = pos_.y - (t.b * ax + t.d * ay);
    return t;
}

Affine Node::getNodeToWorldTransform() const {
    Affine t = getNodeToParentTransform();
    // Each ancestor multiplies from the left, so a point passes through the nearest parent first
    // and the root last.
    for (Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
    return t;
}

Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyRect({0, 0, size_.width, size_.height});
}

Rect Node::getWorldBoundingBox() const {
    return getNodeToWorldTransform().applyRect({0, 0, size_.width, size_.height});
}

Vec2 Node::convertToNodeSpace(Vec2 world) const { return getNodeToWorldTransform().inverse().apply(world); }
Vec2 Node::convertToWorldSpace(Vec2 local) const { return getNodeToWorldTransform().apply(local); }

bool Node::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->parent_)
        if (!n->visible_) return false;
    return true;
}

void Node::draw(Renderer&, const Affine&) const {}

void Node::visit(Renderer& renderer, const Affine& parentWorld) const {
    if (!visible_) return;
    Affine world = parentWorld * getNodeToParentTransform();
    const auto& kids = getChildren();
    const bool subtree = !kids.empty();
    // Read before drawing: if something changes during the visit, the kept picture carries the old
    // version and will not match next time.
    const uint64_t version = subtreeVersion_;
    if (subtree) {
        if (renderer.drawKeptSubtree(*this, version, world)) return;
        renderer.subtreeBegins();
    }
    size_t i = 0;
    // Children with negative z are drawn before the node itself.
    for (; i < kids.size() && kids[i]->z_ < 0; ++i) kids[i]->visit(renderer, world);
    if (drawZoom_ != 1.0f) {
        float cx = size_.width * 0.5f, cy = size_.height * 0.5f;
        // The offset holds the centre still: at width 100 and zoom 1.2 it is 50 - 60 = -10, so the
        // edges go to -10 and 110. Children get the plain world transform and are not zoomed.
        Affine zoom{drawZoom_, 0, 0, drawZoom_, cx - drawZoom_ * cx, cy - drawZoom_ * cy};
        draw(renderer, world * zoom);
    } else {
        draw(renderer, world);
    }
    for (; i < kids.size(); ++i) kids[i]->visit(renderer, world);
    // Closes the bracket opened by subtreeBegins, with the same version and transform that
    // drawKeptSubtree was asked about.
    if (subtree) renderer.subtreeEnds(*this, version, world);
}

}  // namespace vx
