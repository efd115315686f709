// The scene-graph node: identity (name, tag), drawing order (z, then order added), geometry
// (anchor, position, content size, scale, rotation), visibility, children, and the node's
// actions and scheduled callbacks. Nodes are shared: a parent holds its children.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/action.h"
#include "engine/scheduler.h"
#include "engine/types.h"

namespace vx {

class Renderer;
using NodePtr = std::shared_ptr<class Node>;

class Node : public std::enable_shared_from_this<Node> {
public:
    static constexpr int kInvalidTag = -1;

    static std::shared_ptr<Node> create();
    Node();
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // identity
    const std::string& getName() const { return name_; }
    void setName(const std::string& n) { name_ = n; }
    int getTag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // drawing order
    int getLocalZOrder() const { return z_; }
    void setLocalZOrder(int z);

    // Changes whenever anything that is drawn may have changed (geometry, visibility, picture,
    // text, the tree, the running scene), on any node: a backend may skip drawing while it
    // stays the same. Main thread only, like the nodes themselves.
    static uint64_t pictureVersion() { return pictureVersion_; }
    static void notePictureChange() { ++pictureVersion_; }
    // Changes whenever anything this node or a node under it draws may have changed (geometry,
    // visibility, picture, text, children added, removed or reordered): while it and the node's
    // place stay the same, the subtree draws what it drew last time. Never the same for two nodes.
    uint64_t subtreeVersion() const { return subtreeVersion_; }

    // geometry
    Vec2 getAnchorPoint() const { return anchor_; }
    void setAnchorPoint(Vec2 a) { if (anchor_ != a) { anchor_ = a; noteChange(); } }
    Vec2 getPosition() const { return pos_; }
    float getPositionX() const { return pos_.x; }
    float getPositionY() const { return pos_.y; }
    void setPosition(Vec2 p) { if (pos_ != p) { pos_ = p; noteChange(); } }
    void setPosition(float x, float y) { setPosition(Vec2{x, y}); }
    void setPositionX(float x) { setPosition(Vec2{x, pos_.y}); }
    void setPositionY(float y) { setPosition(Vec2{pos_.x, y}); }
    Size getContentSize() const { return size_; }
    void setContentSize(Size s) { if (size_ != s) { size_ = s; noteChange(); } }
    float getScale() const { return scaleX_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    void setScale(float s) { setScaleX(s); setScaleY(s); }
    void setScaleX(float s) { if (scaleX_ != s) { scaleX_ = s; noteChange(); } }
    void setScaleY(float s) { if (scaleY_ != s) { scaleY_ = s; noteChange(); } }
    // Degrees, clockwise on the screen.
    float getRotation() const { return rotation_; }
    void setRotation(float deg) { if (rotation_ != deg) { rotation_ = deg; noteChange(); } }
    bool isVisible() const { return visible_; }
    void setVisible(bool v) { if (visible_ != v) { visible_ = v; noteChange(); } }
    // Draw-only zoom around the centre (a pressed button); does not change the bounds.
    float getDrawZoom() const { return drawZoom_; }
    void setDrawZoom(float z) { if (drawZoom_ != z) { drawZoom_ = z; noteChange(); } }

    // children
    Node* getParent() const { return parent_; }
    virtual void addChild(NodePtr child);
    virtual void addChild(NodePtr child, int z);
    virtual void addChild(NodePtr child, int z, int tag);
    virtual void addChild(NodePtr child, int z, const std::string& name);
    // In drawing order: z ascending, equal z in the order added.
    const std::vector<NodePtr>& getChildren() const;
    size_t getChildrenCount() const { return children_.size(); }
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    template <class T>
    T* getChildByName(const std::string& name) const { return dynamic_cast<T*>(getChildByName(name)); }
    // Removing with cleanup stops the child's actions and callbacks (and its subtree's).
    void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    // Every child with that name / tag; returns how many were removed.
    int removeAllChildrenWithName(const std::string& name, bool cleanup = true);
    int removeAllChildrenWithTag(int tag, bool cleanup = true);
    void removeAllChildren(bool cleanup = true);
    void removeFromParent(bool cleanup = true);
    // Number of nodes in this subtree, this one included.
    size_t countNodes() const;

    // actions
    Action* runAction(ActionPtr action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // scheduled callbacks
    void schedule(TimerCallback cb, float interval, const std::string& key);
    void schedule(TimerCallback cb, float interval, unsigned repeat, float delay, const std::string& key);
    void scheduleOnce(TimerCallback cb, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    void unscheduleAllCallbacks();
    void scheduleUpdate();
    void unscheduleUpdate();
    virtual void update(float dt);
    // True when update() never changes what is drawn or when anything else happens (it only
    // counts): a window with nothing else to do may then sleep through frames and step them later.
    virtual bool updateIsQuiet() const { return false; }

    // lifecycle: a node is running while it is on the running scene
    virtual void onEnter();
    virtual void onExit();
    bool isRunning() const { return running_; }
    // Stops actions and callbacks of this node and its subtree.
    virtual void cleanup();

    // transforms
    Affine getNodeToParentTransform() const;
    Affine getNodeToWorldTransform() const;
    Rect getBoundingBox() const;  // in the parent's space
    Rect getWorldBoundingBox() const;
    Vec2 convertToNodeSpace(Vec2 world) const;
    Vec2 convertToWorldSpace(Vec2 local) const;
    // Visible here and in every ancestor.
    bool isVisibleInTree() const;

    // drawing: backends walk the tree and call draw() on each visible node in order.
    virtual void draw(Renderer& renderer, const Affine& world) const;
    void visit(Renderer& renderer, const Affine& parentWorld) const;

protected:
    // What this node draws may have changed: the picture's version and the subtree versions of
    // this node and of every node above it change.
    void noteChange();
    void insertChild(NodePtr child, int z);
    void sortChildrenIfNeeded() const;

private:
    std::string name_;
    int tag_ = kInvalidTag;
    int z_ = 0;
    uint64_t arrival_ = 0;
    Vec2 anchor_{0, 0};
    Vec2 pos_{0, 0};
    Size size_{0, 0};
    float scaleX_ = 1, scaleY_ = 1, rotation_ = 0, drawZoom_ = 1;
    bool visible_ = true;
    bool running_ = false;
    Node* parent_ = nullptr;
    mutable std::vector<NodePtr> children_;
    mutable bool childrenDirty_ = false;
    uint64_t subtreeVersion_;
    static inline uint64_t pictureVersion_ = 0;
    static inline uint64_t lastSubtreeVersion_ = 0;
};

}  // namespace vx
