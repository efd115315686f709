/*
 * Holds the running scene, the scenes stacked under it and an overlay, and advances them by a
 * fixed interval per frame. Frames and input handlers raise depth_ while they call out. A scene
 * dropped meanwhile leaves the stage at once but waits in retired_, and an end() asked for inside
 * a callback is carried out after it returns. A callback can therefore replace the scene it
 * belongs to without that scene being released under it.
 */
#include "engine/director.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/events.h"
#include "engine/renderer.h"
#include "engine/texture.h"

namespace vx {

namespace {
Director* g_director = nullptr;
}

std::shared_ptr<Scene> Scene::create() { return std::make_shared<Scene>(); }

Scene::Scene() {
    setAnchorPoint({0, 0});
    // The size is read once, so a later setVisibleSize() does not resize scenes that already
    // exist.
    setContentSize(Director::getInstance()->getVisibleSize());
}

Director* Director::getInstance() {
    // Never destroyed: nodes and timers may be released during process exit.
    if (!g_director) g_director = new Director;
    return g_director;
}

Director* Director::peekInstance() { return g_director; }

void Director::retire(ScenePtr scene) {
    if (!scene) return;
    // Scenes waiting in stack_ had their onExit() in pushScene(), so only one still on the stage
    // gets it here.
    if (scene->isRunning()) scene->onExit();
    touches_.cancelAll();
    retired_.push_back(std::move(scene));
    if (depth_ == 0) releaseRetired();
}

void Director::releaseRetired() {
    // Destroying a scene may run code that replaces scenes again; loop until quiet.
    while (!retired_.empty()) {
        // Scenes retired during cleanup go into the emptied list, not into the batch being walked.
        auto batch = std::move(retired_);
        retired_.clear();
        for (auto& s : batch) s->cleanup();
        batch.clear();
    }
}

void Director::runWithScene(ScenePtr scene) {
    if (!scene) return;
    if (running_) { replaceScene(std::move(scene)); return; }
    running_ = std::move(scene);
    Node::notePictureChange();
    running_->onEnter();
}

void Director::replaceScene(ScenePtr scene) {
    if (!scene || ended_) return;
    if (!running_) { runWithScene(std::move(scene)); return; }
    if (scene == running_) return;
    ScenePtr old = running_;
    running_ = std::move(scene);
    Node::notePictureChange();
    // running_ already names the new scene here, so code run by the old scene's onExit() that asks
    // for the running scene gets the new one.
    retire(std::move(old));
    running_->onEnter();
}

void Director::pushScene(ScenePtr scene) {
    if (!scene || ended_) return;
    if (running_) {
        running_->onExit();
        // The covered scene is kept without cleanup(), so that popScene() can enter it again.
        stack_.push_back(running_);
    }
    running_ = std::move(scene);
    Node::notePictureChange();
    running_->onEnter();
}

void Director::popScene() {
    if (!running_) return;
    if (stack_.empty()) { end(); return; }
    ScenePtr old = running_;
    running_ = stack_.back();
    stack_.pop_back();
    Node::notePictureChange();
    retire(std::move(old));
    running_->onEnter();
}

void Director::end() {
    if (ended_ || endRequested_) return;
    endRequested_ = true;
    // At depth 0 no frame or handler is under way to pick up the request, so it is carried out
    // here.
    if (depth_ == 0) finishEnd();
}

void Director::quit() {
    if (ended_ || endRequested_) return;
    // If applicationWillQuit() calls end() itself, the end() below finds the request already made
    // and returns.
    if (auto* app = Application::getInstance()) app->applicationWillQuit();
    end();
}

void Director::finishEnd() {
    if (ended_) return;
    // Set before any callback runs, so a nested call returns at the top and the end handler is not
    // called twice.
    ended_ = true;
    EventLog::instance().record("end", "");
    ScenePtr old = running_;
    running_.reset();
    Node::notePictureChange();
    retire(std::move(old));
    for (auto& s : stack_) retire(s);
    stack_.clear();
    if (depth_ == 0) releaseRetired();
    if (endHandler_) endHandler_();
}

int64_t Director::framesUntilWork() const {
    if (!animating_ || ended_) return Scheduler::kNoFrame;
    if (exitRequested_.load() || endRequested_ || TextureCache::instance().hasPendingLoads()) return 1;
    // If the next action change is 12 frames ahead and the next timer 5, the result is 5: four
    // frames only count.
    return std::min(actions_.framesUntilChange(interval_), scheduler_.framesUntilDue(interval_));
}

bool Director::stepFrame() {
    // The exchange reads and clears the flag in one step, so a request is consumed once. It comes
    // before the animating_ test, so a stopped loop still quits when stepped.
    if (exitRequested_.exchange(false)) quit();
    if (!animating_ || ended_) return false;
    ++depth_;
    ++frames_;
    // The count moves before the callbacks run: at an interval of 1/60, getTime() already gives
    // 1/60 during the first frame.
    EventLog::instance().setFrame(frames_);
    double dt = interval_;
    scheduler_.beginFrame();
    actions_.update(dt);
    scheduler_.update(dt);
    TextureCache::instance().processCompletions();
    --depth_;
    if (endRequested_) finishEnd();
    if (depth_ == 0) releaseRetired();
    return true;
}

void Director::drawScene(Renderer& renderer) {
    if (running_) running_->visit(renderer, Affine{});
    renderer.sceneDrawn();
    if (overlay_) overlay_->visit(renderer, Affine{});
}

void Director::setOverlay(NodePtr overlay, bool modal) {
    if (overlay_ == overlay && overlayModal_ == modal) return;
    if (overlay_ && overlay_ != overlay) overlay_->onExit();
    // Worked out before the move below empties the parameter. Changing only the modal flag neither
    // exits nor re-enters the overlay.
    const bool entering = overlay && overlay != overlay_;
    overlay_ = std::move(overlay);
    overlayModal_ = modal;
    if (entering) overlay_->onEnter();  // its buttons take touches once it is on the stage
    Node::notePictureChange();
}

void Director::handleInput(const std::function<void()>& handler) {
    if (ended_) return;
    ++depth_;
    handler();
    --depth_;
    if (depth_ > 0) return;  // a handler inside a handler: the outer one finishes
    if (endRequested_) finishEnd();
    releaseRetired();
}

void Director::touchBegan(int id, Vec2 p) {
    handleInput([&] {
        if (isOverlayModal()) touches_.touchBegan(id, p, overlay_.get());
        else if (!touches_.touchBegan(id, p, running_.get()) && touchBesideButtons_) touchBesideButtons_(p);
    });
}

void Director::touchMoved(int id, Vec2 p) {
    handleInput([&] { touches_.touchMoved(id, p); });
}

void Director::touchEnded(int id, Vec2 p) {
    handleInput([&] { touches_.touchEnded(id, p); });
}

void Director::touchCancelled(int id) {
    handleInput([&] { touches_.touchCancelled(id); });
}

void Director::keyPressed(KeyCode key) {
    handleInput([&] { keys_.keyPressed(key); });
}

void Director::keyReleased(KeyCode key) {
    handleInput([&] { keys_.keyReleased(key); });
}

void Director::reset() {
    clearOverlay();
    ScenePtr old = running_;
    running_.reset();
    if (old) retire(std::move(old));
    for (auto& s : stack_) retire(s);
    stack_.clear();
    releaseRetired();
    actions_.clear();
    scheduler_.clear();
    touches_.clear();
    keys_.clear();
    // The count and flags are reset after the scenes are torn down, so an end() called by their
    // teardown does not carry over into the new run.
    frames_ = 0;
    ended_ = false;
    endRequested_ = false;
    exitRequested_.store(false);
    animating_ = true;
    depth_ = 0;
    endHandler_ = nullptr;
    EventLog::instance().setFrame(0);
}

}  // namespace vx
