/*
 * Builds animations from lists of frames and hands out the single cache, which is created on its
 * first use.
 */
#include "engine/animation.h"

namespace vx {

std::shared_ptr<Animation> Animation::create(std::vector<SpriteFramePtr> frames, float delayPerUnit) {
    auto a = std::make_shared<Animation>();
    // Null frames are dropped, so getDuration() does not count them.
    for (auto& f : frames)
        if (f) a->frames_.push_back(std::move(f));
    a->delay_ = delayPerUnit;
    return a;
}

AnimationCache& AnimationCache::instance() {
    static AnimationCache cache;
    return cache;
}

}  // namespace vx
