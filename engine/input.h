// Touches and keys. Touches arrive in scene coordinates, each with its own id, and go to the
// topmost touch-enabled button under the finger; that button keeps the touch until it ends. On a
// button that stands for a command the touch is that command instead: its beginning a press, its
// end on the button a release, any other end a cancel, from the touch's own source.
// Keyboard listeners belong to a node and hear keys only while the node is on the running scene.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/command.h"
#include "engine/types.h"

namespace vx {

class Node;
class Button;
class Scene;

// The keys the keyboard listeners hear (the program's other keys are commands).
enum class KeyCode { Unknown, Back, Escape };

class TouchDispatcher {
public:
    // Return true when a button took the touch.
    bool touchBegan(int id, Vec2 scenePoint, Node* root);
    void touchMoved(int id, Vec2 scenePoint);
    void touchEnded(int id, Vec2 scenePoint);
    void touchCancelled(int id);
    void cancelAll();
    // Forgets every touch without a word (a new run).
    void clear() { owners_.clear(); }
    // Where the commands of touches go; nullptr: such touches do nothing.
    void setCommandHandler(CommandHandler handler) { commands_ = std::move(handler); }
    // The button that would take a touch at this point.
    static Button* buttonAt(Vec2 scenePoint, Node* root);
    size_t activeTouches() const { return owners_.size(); }

private:
    // A command button's touch as its command; false for a button of its own.
    bool sendCommand(int id, Button& button, CommandPhase phase);
    std::map<int, std::weak_ptr<Button>> owners_;
    CommandHandler commands_;
};

struct KeyboardListener {
    std::function<void(KeyCode)> onKeyPressed;
    std::function<void(KeyCode)> onKeyReleased;
};

class KeyboardDispatcher {
public:
    // The listener lives as long as the owner node; returns an id.
    int add(Node* owner, KeyboardListener listener);
    void remove(int id);
    void removeAllFor(Node* owner);
    void keyPressed(KeyCode key);
    void keyReleased(KeyCode key);
    void clear() { listeners_.clear(); }

private:
    struct Entry {
        int id;
        Node* owner;
        std::weak_ptr<Node> weak;
        KeyboardListener listener;
    };
    void dispatch(KeyCode key, bool pressed);
    std::vector<Entry> listeners_;
    int nextId_ = 1;
};

}  // namespace vx
