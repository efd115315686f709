// An LCD's afterglow for the window: where a picture of ink (a lit cell) stops being drawn, it
// fades out over a short time instead of vanishing at once; where one is drawn, it shows at
// once. It only changes what the window shows: the scene, and every readout of it, are untouched.
//
// The renderer tells it each ink picture it blits; at the end of the frame it draws the fading
// ones over the frame and says whether one still runs (then the next frame must be drawn too).
// The renderer holds none while the afterglow is off, so off costs nothing.
#pragma once
#include <SDL.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {
class Texture2D;
}

namespace vx::sdl {

class Afterglow {
public:
    static constexpr double kFadeSeconds = 0.12;
    static constexpr double kFrameSeconds = 1.0 / 60;

    // isInk: whether the picture of a file glows. clock: the time in seconds.
    Afterglow(std::function<bool(const std::string& file)> isInk, std::function<double()> clock);

    // A picture blitted this frame (from `source` of its uploaded copy to `target` on the output).
    void drawn(const Texture2D& texture, SDL_Texture* uploaded, const SDL_Rect& source, const SDL_FRect& target,
               SDL_RendererFlip flip);
    // Draws the fades of the ink pictures that were drawn before and not this frame; true while
    // one runs.
    bool endFrame(SDL_Renderer* renderer);
    // Forgets every picture and fade (switched off, or the device lost its textures).
    void clear();
    bool fading() const { return !fades_.empty(); }

private:
    struct Mark {
        std::shared_ptr<void> keep;  // the uploaded copy stays while a fade may draw it
        SDL_Texture* texture = nullptr;
        SDL_Rect source{};
        SDL_Rect at{};  // the target, rounded: the same cell from frame to frame
        SDL_FRect target{};
        SDL_RendererFlip flip = SDL_FLIP_NONE;
    };
    struct Fade {
        Mark mark;
        double since = 0;  // when it went dark
    };
    static bool before(const Mark& a, const Mark& b);
    static bool same(const Mark& a, const Mark& b);
    bool drawnNow(const Mark& m) const;

    std::function<bool(const std::string&)> isInk_;
    std::function<double()> clock_;
    std::vector<Mark> last_, now_;  // sorted after endFrame
    std::vector<Fade> fades_;
    double lastFrame_ = 0;
};

}  // namespace vx::sdl
