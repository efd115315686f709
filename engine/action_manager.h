// Runs the actions of every node, one frame at a time. A node's actions pause while the node is
// not on the running scene and are dropped when the node is cleaned up or destroyed.
//
// When a timed action begins (one rule, whichever node runs it and whenever it is run):
// - an action is at its time 0 when it is run: the instant actions at its head (a call, show,
//   hide, ...) take effect at once, in the frame in which it is run, when its node is running;
// - it first advances at the next frame, to one frame interval, and by one interval a frame
//   after that; so an action run during frame n, by anything (a button, a timer, another action,
//   a node before or after it in the frame's walk), never advances in frame n itself, and a
//   delay d run at frame n ends at the first frame n + k with k intervals >= d.
// An action run on a paused node (not yet on the running scene) waits: its head takes effect at
// the first frame it advances.
// A frame walks the lists in place (no copies): an action removed while its node's list is being
// walked leaves an empty slot that is swept up after the walk.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/action.h"

namespace vx {

class Node;

class ActionManager {
public:
    void addAction(ActionPtr action, Node* target, bool paused);
    void removeAllActionsFromTarget(Node* target);
    void removeAction(Action* action);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    Action* getActionByTag(int tag, Node* target) const;
    size_t getNumberOfRunningActionsInTarget(Node* target) const;
    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    // Forgets a target without touching the node (called from the node's destructor).
    void forgetTarget(Node* target);

    // Advances every unpaused action by one frame of dt seconds.
    void update(double dt);
    void clear();
    size_t totalActions() const;
    // Between two frames of dt seconds: the first frame ahead (1: the next one) in which an
    // action of a node that is not paused does anything; kNoFrame when none will.
    static constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::max();
    int64_t framesUntilChange(double dt) const;

private:
    struct Running {
        ActionPtr action;
        int64_t frames = 0;  // frames advanced since the start
        uint64_t runFrame = 0;  // the frame during which it was run (not advanced in that frame)
    };
    struct Entry {
        Node* target = nullptr;
        std::weak_ptr<Node> weak;
        std::vector<Running> actions;  // an empty slot: removed while the list was walked
        size_t live = 0;               // slots that hold an action
        bool paused = false;
        bool dead = false;
        bool walking = false;  // update() is stepping this list now
        bool holes = false;    // empty slots to sweep after the walk
        uint64_t order = 0;
    };
    Entry* find(Node* target) const;
    void eraseIfEmpty(Node* target);
    // Takes one running action out (stopped); during a walk of its list it leaves a hole.
    // Returns the position of the next one.
    std::vector<Running>::iterator takeOut(Entry& e, std::vector<Running>::iterator it);
    void stepEntry(Entry& e, double dt);

    // Steps a just-run action to its time 0 (its instant head); removes it if that finished it.
    void startNow(Entry& e, const ActionPtr& action);

    std::unordered_map<Node*, std::shared_ptr<Entry>> entries_;
    uint64_t frame_ = 0;  // frames begun by update()
    std::vector<std::shared_ptr<Entry>> ordered_;  // in order of first action, for a stable run order
    uint64_t nextOrder_ = 0;
    bool orderDirty_ = false;
};

}  // namespace vx
