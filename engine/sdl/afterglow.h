// An LCD's afterglow for the window: where a cell of ink stops being drawn, it fades out over a
// short time instead of vanishing at once; where one is drawn, it shows at once. It only changes
// what the window shows: the scene, and every readout of it, are untouched.
//
// A picture of ink is a grid of cells (a lit dot is one cell; a picture of a whole board is its
// columns x rows): each cell of it that holds ink is lit where it is drawn, and a cell is known
// by its place on the output. The renderer tells it each ink picture it blits; at the end of the
// frame it gives the fades, each a cell of the picture last drawn there with the share of ink
// left, which the renderer draws over the frame as drawing calls of their own (so only the
// fading cells are drawn again, frame by frame). The renderer holds none while the afterglow is
// off, so off costs nothing.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sdl/ink_grid.h"

namespace vx {
class Texture2D;
}

namespace vx::sdl {

class Afterglow {
public:
    static constexpr double kFadeSeconds = 0.12;
    static constexpr double kFrameSeconds = 1.0 / 60;

    // A cell of ink as it was drawn: the picture's blit (its uploaded copy, source and place on
    // the output) and the cell's own part of that place.
    struct Cell {
        SDL_Rect at{};  // the cell's output pixels: what names the cell from frame to frame
        std::shared_ptr<void> keep;  // the uploaded copy stays while a fade may draw it
        SDL_Texture* texture = nullptr;
        uint64_t textureId = 0;
        SDL_Rect source{};  // the picture's
        SDL_Rect bounds{};  // the picture's output pixels
        int flip = SDL_FLIP_NONE;
        bool inPart = false;  // the copy holds only this part of the picture (decoded on demand)
        SDL_Rect held{};
    };
    struct Fade {
        Cell cell;
        double since = 0;  // when it went dark
        Uint8 alpha = 255;  // the ink left at this frame
    };

    // gridOf: how the picture of a file is divided into cells (none: not ink). clock: seconds.
    Afterglow(std::function<InkGrid(const std::string& file)> gridOf, std::function<double()> clock);

    // A picture uploaded (its stored pixels still held): which of its cells hold ink is read now.
    void uploaded(const Texture2D& texture, uint64_t textureId);
    // A picture blitted this frame, from `source` of its uploaded copy to `bounds` on the output.
    void drawn(const Texture2D& texture, SDL_Texture* uploaded, uint64_t textureId, const SDL_Rect& source,
               const SDL_Rect& bounds, int flip);
    // Ends the frame: the fades to draw over it (the cells of ink drawn before and not now).
    const std::vector<Fade>& endFrame();
    // Forgets every picture and fade (switched off, or the device lost its textures).
    void clear();
    bool fading() const { return !fades_.empty(); }
    // When the first of the fades ends (on the clock; infinity when none fades).
    double firstFadeEnd() const;

private:
    // The grid of an uploaded picture (asked once).
    InkGrid gridOf(const Texture2D& texture, uint64_t textureId);
    // Which cells of a picture hold ink, row by row from the top (empty: all of them).
    const std::vector<bool>& inkCells(const Texture2D& texture, uint64_t textureId, InkGrid grid);
    bool drawnNow(const SDL_Rect& at) const;

    std::function<InkGrid(const std::string&)> gridOf_;
    std::function<double()> clock_;
    std::unordered_map<uint64_t, InkGrid> grids_;  // by upload
    std::unordered_map<uint64_t, std::vector<bool>> inkCells_;
    std::vector<Cell> last_, now_;  // sorted by place after endFrame
    std::vector<Fade> fades_;
    double lastFrame_ = 0;
};

}  // namespace vx::sdl
