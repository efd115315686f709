// Frame animations: a list of sprite frames shown for a delay each, and a process-wide cache of
// animations by name, so that an animation is built (and its pictures loaded) once.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sprite.h"

namespace vx {

class Animation {
public:
    static std::shared_ptr<Animation> create(std::vector<SpriteFramePtr> frames, float delayPerUnit);
    const std::vector<SpriteFramePtr>& getFrames() const { return frames_; }
    float getDelayPerUnit() const { return delay_; }
    double getDuration() const { return static_cast<double>(delay_) * static_cast<double>(frames_.size()); }

private:
    std::vector<SpriteFramePtr> frames_;
    float delay_ = 0;
};

using AnimationPtr = std::shared_ptr<Animation>;

class AnimationCache {
public:
    static AnimationCache& instance();
    void addAnimation(AnimationPtr animation, const std::string& name) { cache_[name] = std::move(animation); }
    AnimationPtr getAnimation(const std::string& name) const {
        auto it = cache_.find(name);
        return it == cache_.end() ? nullptr : it->second;
    }
    void removeAnimation(const std::string& name) { cache_.erase(name); }
    void clear() { cache_.clear(); }
    size_t count() const { return cache_.size(); }

private:
    std::map<std::string, AnimationPtr> cache_;
};

}  // namespace vx
