/*
 * Routes touches to buttons and keys to listeners tied to nodes. touchBegan searches the node tree
 * once and stores the button it finds in owners_ under the touch's id; later calls for that id
 * consult only this entry. Buttons with a command are served through commands_, the others through
 * deliver. Both dispatchers keep weak references, so an entry may outlive its button or node and
 * is then passed over.
 */
#include "engine/input.h"

#include <algorithm>

#include "engine/button.h"
#include "engine/director.h"
#include "engine/node.h"

namespace vx {

namespace {
void collectHit(Node* node, Vec2 p, Button*& hit) {
    // A hidden node takes its whole subtree out of the search.
    if (!node->isVisible()) return;
    // Draw order: negative z children, the node, the rest; the last hit is the topmost.
    const auto& kids = node->getChildren();
    size_t i = 0;
    // Relies on the children being sorted by z: with -1, 0, 2 the loop stops at index 1, and the
    // last loop resumes there.
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) collectHit(kids[i].get(), p, hit);
    if (auto* b = dynamic_cast<Button*>(node))
        if (b->isTouchEnabled() && b->isRunning() && b->hitTest(p)) hit = b;
    for (; i < kids.size(); ++i) collectHit(kids[i].get(), p, hit);
}
}  // namespace

Button* TouchDispatcher::buttonAt(Vec2 p, Node* root) {
    if (!root) return nullptr;
    Button* hit = nullptr;
    collectHit(root, p, hit);
    return hit;
}

bool TouchDispatcher::sendCommand(int id, Button& button, CommandPhase phase) {
    // False tells the caller to use deliver. A command button returns true even with no handler
    // set, so it never falls back to deliver.
    if (!button.command()) return false;
    if (commands_) commands_(Command{*button.command(), phase, kTouchSourceBase + id});
    return true;
}

bool TouchDispatcher::touchBegan(int id, Vec2 p, Node* root) {
    // An id still owned gets its cancel before its entry is replaced.
    if (owners_.count(id)) touchCancelled(id);
    Button* b = buttonAt(p, root);
    if (!b) return false;
    auto sp = std::static_pointer_cast<Button>(b->shared_from_this());
    owners_[id] = sp;
    if (!sendCommand(id, *sp, CommandPhase::Press)) sp->deliver(TouchPhase::Began);
    return true;
}

void TouchDispatcher::touchMoved(int id, Vec2) {
    auto it = owners_.find(id);
    if (it == owners_.end()) return;
    if (auto b = it->second.lock()) {
        if (b->isRunning() && !b->command()) b->deliver(TouchPhase::Moved);
    }
}

void TouchDispatcher::touchEnded(int id, Vec2 p) {
    auto it = owners_.find(id);
    if (it == owners_.end()) return;
    auto b = it->second.lock();
    // Erased before the button hears of it, so a callback that cancels this id again finds
    // nothing.
    owners_.erase(it);
    if (!b || !b->isRunning()) return;
    const bool onIt = b->hitTest(p) && b->isVisibleInTree();
    if (!sendCommand(id, *b, onIt ? CommandPhase::Release : CommandPhase::Cancel))
        b->deliver(onIt ? TouchPhase::Ended : TouchPhase::Canceled);
}

void TouchDispatcher::touchCancelled(int id) {
    auto it = owners_.find(id);
    if (it == owners_.end()) return;
    auto b = it->second.lock();
    owners_.erase(it);
    if (!b || !b->isRunning()) return;
    if (!sendCommand(id, *b, CommandPhase::Cancel)) b->deliver(TouchPhase::Canceled);
}

void TouchDispatcher::cancelAll() {
    // touchCancelled erases from owners_, so the loop walks a copy.
    auto ids = owners_;
    for (auto& [id, w] : ids) touchCancelled(id);
}

int KeyboardDispatcher::add(Node* owner, KeyboardListener listener) {
    int id = nextId_++;
    listeners_.push_back({id, owner, owner ? owner->weak_from_this() : std::weak_ptr<Node>(), std::move(listener)});
    return id;
}

void KeyboardDispatcher::remove(int id) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [&](auto& e) { return e.id == id; }),
                     listeners_.end());
}

void KeyboardDispatcher::removeAllFor(Node* owner) {
    // Compares the raw pointer without following it, so this works even when the weak reference
    // has expired.
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [&](auto& e) { return e.owner == owner; }),
        listeners_.end());
}

void KeyboardDispatcher::dispatch(KeyCode key, bool pressed) {
    // Callbacks may add or remove listeners; one added meanwhile first hears the next key.
    auto copy = listeners_;
    for (auto& e : copy) {
        auto node = e.weak.lock();
        if (!node || !node->isRunning()) continue;
        // A listener removed by an earlier one in this dispatch hears nothing.
        if (std::none_of(listeners_.begin(), listeners_.end(), [&](auto& x) { return x.id == e.id; })) continue;
        auto& fn = pressed ? e.listener.onKeyPressed : e.listener.onKeyReleased;
        if (fn) fn(key);
    }
}

void KeyboardDispatcher::keyPressed(KeyCode key) { dispatch(key, true); }
void KeyboardDispatcher::keyReleased(KeyCode key) { dispatch(key, false); }

}  // namespace vx
