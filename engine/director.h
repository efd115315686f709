// The director runs the scenes and the frame loop: the running scene, replacing and popping it,
// ending the application; the visible size, content scale factor and frame interval; stopping and
// starting the drawing loop (while stopped, no frame is stepped: no action or timer advances).
// One frame step runs the actions, then the per-frame updates and timers, then the completions
// of asynchronous loads, then draws. Time is the frame count times the frame interval.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/action_manager.h"
#include "engine/input.h"
#include "engine/node.h"
#include "engine/scheduler.h"

namespace vx {

class Renderer;

class Scene : public Node {
public:
    static std::shared_ptr<Scene> create();
    Scene();
};

using ScenePtr = std::shared_ptr<Scene>;

class Director {
public:
    static Director* getInstance();
    // The director if it exists (nodes destroyed at exit must not create one).
    static Director* peekInstance();

    // view and sizes
    void setVisibleSize(Size s) { visibleSize_ = s; }
    Size getVisibleSize() const { return visibleSize_; }
    Vec2 getVisibleOrigin() const { return {0, 0}; }
    Size getWinSize() const { return visibleSize_; }
    void setContentScaleFactor(float f) { contentScale_ = f > 0 ? f : 1; }
    float getContentScaleFactor() const { return contentScale_; }
    void setAnimationInterval(float seconds) { interval_ = seconds > 0 ? seconds : interval_; }
    float getAnimationInterval() const { return interval_; }
    void setDisplayStats(bool on) { displayStats_ = on; }
    bool isDisplayStats() const { return displayStats_; }

    // scenes
    void runWithScene(ScenePtr scene);
    // Takes effect at once: the old scene leaves the stage (its actions, timers and buttons stop)
    // and is destroyed after the current callback has returned, at the end of the frame or event.
    void replaceScene(ScenePtr scene);
    void pushScene(ScenePtr scene);
    void popScene();
    Scene* getRunningScene() const { return running_.get(); }
    ScenePtr getRunningScenePtr() const { return running_; }
    // Ends the application after the current frame or event.
    void end();
    // The player leaves: the application's applicationWillQuit() runs now, then end().
    void quit();
    bool isEnded() const { return ended_; }
    // Safe from any thread (the host's exit call): a quit() at the next frame.
    void requestEndFromAnyThread() { exitRequested_.store(true); }

    // An overlay drawn above the running scene, whatever scene runs (a question, a help page, a
    // hint). A modal one takes every touch (the scene gets none); another takes none.
    void setOverlay(NodePtr overlay, bool modal);
    void clearOverlay() { setOverlay(nullptr, false); }
    Node* getOverlay() const { return overlay_.get(); }
    bool isOverlayModal() const { return overlay_ && overlayModal_; }

    // drawing loop
    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }

    // One frame. Returns false (and does nothing) while the loop is stopped or after the end.
    bool stepFrame();
    // The first frame ahead (1: the next one) that may change anything: run an action, fire a
    // timer, complete a load, end. The frames before it only count; a backend with nothing else
    // to do may sleep through them and step them later, before it hands on any input.
    int64_t framesUntilWork() const;
    // Draws the running scene with a renderer (the backend calls this after stepFrame). While
    // Node::pictureVersion() stays the same, the picture it draws does too.
    void drawScene(Renderer& renderer);
    int64_t getTotalFrames() const { return frames_; }
    double getTime() const { return static_cast<double>(frames_) * interval_; }

    // input (delivered between frames)
    // Runs an input handler: a scene it replaces is destroyed after it returns, an end it asks
    // for happens then (every touch and key below goes through here).
    void handleInput(const std::function<void()>& handler);
    void touchBegan(int id, Vec2 p);
    void touchMoved(int id, Vec2 p);
    void touchEnded(int id, Vec2 p);
    void touchCancelled(int id);
    // Told of a touch that begins on none of the running scene's buttons (none under a modal
    // overlay), at its scene point; nullptr: nobody.
    void setTouchBesideButtons(std::function<void(Vec2)> listener) { touchBesideButtons_ = std::move(listener); }
    // Where a touch on a button that stands for a command goes, as that command (the program's
    // router); nullptr: such touches do nothing. Kept across reset().
    void setTouchCommandHandler(CommandHandler handler) { touches_.setCommandHandler(std::move(handler)); }
    void keyPressed(KeyCode key);
    void keyReleased(KeyCode key);

    ActionManager& getActionManager() { return actions_; }
    Scheduler& getScheduler() { return scheduler_; }
    TouchDispatcher& getTouchDispatcher() { return touches_; }
    KeyboardDispatcher& getKeyboardDispatcher() { return keys_; }

    // Called once when the application ends (by end() or the host's exit).
    void setEndHandler(std::function<void()> fn) { endHandler_ = std::move(fn); }
    // Drops every scene, action and timer and starts again at frame 0 (a new run of the
    // application in the same process; also used between tests).
    void reset();

private:
    Director() = default;
    void retire(ScenePtr scene);
    void releaseRetired();
    void finishEnd();

    Size visibleSize_{1080, 1920};
    float contentScale_ = 1;
    float interval_ = 1.0f / 60;
    bool displayStats_ = false;
    bool animating_ = true;
    bool ended_ = false;
    bool endRequested_ = false;
    std::atomic<bool> exitRequested_{false};
    int depth_ = 0;  // > 0 while a frame or an event is being handled
    int64_t frames_ = 0;
    ScenePtr running_;
    NodePtr overlay_;
    bool overlayModal_ = false;
    std::function<void(Vec2)> touchBesideButtons_;
    std::vector<ScenePtr> stack_;
    std::vector<ScenePtr> retired_;
    ActionManager actions_;
    Scheduler scheduler_;
    TouchDispatcher touches_;
    KeyboardDispatcher keys_;
    std::function<void()> endHandler_;
};

}  // namespace vx
