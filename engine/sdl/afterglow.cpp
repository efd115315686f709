#include "engine/sdl/afterglow.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/texture.h"

namespace vx::sdl {

namespace {
auto keyOf(SDL_Texture* t, const SDL_Rect& s, const SDL_Rect& a) {
    return std::make_tuple(t, s.x, s.y, s.w, s.h, a.x, a.y, a.w, a.h);
}
}  // namespace

Afterglow::Afterglow(std::function<bool(const std::string&)> isInk, std::function<double()> clock)
    : isInk_(std::move(isInk)), clock_(std::move(clock)) {
    lastFrame_ = clock_();
}

bool Afterglow::before(const Mark& a, const Mark& b) {
    return keyOf(a.texture, a.source, a.at) < keyOf(b.texture, b.source, b.at);
}

bool Afterglow::same(const Mark& a, const Mark& b) {
    return keyOf(a.texture, a.source, a.at) == keyOf(b.texture, b.source, b.at);
}

bool Afterglow::drawnNow(const Mark& m) const {
    auto it = std::lower_bound(now_.begin(), now_.end(), m, before);
    return it != now_.end() && same(*it, m);
}

void Afterglow::drawn(const Texture2D& texture, SDL_Texture* uploaded, const SDL_Rect& source,
                      const SDL_FRect& target, SDL_RendererFlip flip) {
    if (!isInk_(texture.getPath())) return;
    Mark m;
    m.keep = texture.backendHandle;
    m.texture = uploaded;
    m.source = source;
    m.at = {static_cast<int>(std::lround(target.x)), static_cast<int>(std::lround(target.y)),
            static_cast<int>(std::lround(target.w)), static_cast<int>(std::lround(target.h))};
    m.target = target;
    m.flip = flip;
    now_.push_back(std::move(m));
}

bool Afterglow::endFrame(SDL_Renderer* renderer) {
    const double now = clock_();
    std::sort(now_.begin(), now_.end(), before);
    now_.erase(std::unique(now_.begin(), now_.end(), same), now_.end());
    // A picture drawn again is lit at once; one that is over is gone.
    std::erase_if(fades_, [&](const Fade& f) { return now - f.since >= kFadeSeconds || drawnNow(f.mark); });
    // Ink that was lit at the last picture and is not now went dark since: the window draws
    // at the first frame after a change, so at most a frame ago (the last picture may be older).
    const double wentDark = std::max(lastFrame_, now - kFrameSeconds);
    for (Mark& m : last_)
        if (!drawnNow(m)) fades_.push_back({std::move(m), wentDark});
    std::erase_if(fades_, [&](const Fade& f) { return now - f.since >= kFadeSeconds; });
    for (const Fade& f : fades_) {
        const double left = 1.0 - (now - f.since) / kFadeSeconds;
        SDL_SetTextureAlphaMod(f.mark.texture, static_cast<Uint8>(std::lround(255 * std::clamp(left, 0.0, 1.0))));
        SDL_RenderCopyExF(renderer, f.mark.texture, &f.mark.source, &f.mark.target, 0, nullptr, f.mark.flip);
        SDL_SetTextureAlphaMod(f.mark.texture, 255);
    }
    last_.swap(now_);
    now_.clear();
    lastFrame_ = now;
    return !fades_.empty();
}

void Afterglow::clear() {
    last_.clear();
    now_.clear();
    fades_.clear();
    lastFrame_ = clock_();
}

}  // namespace vx::sdl
