// The page's canvas as the software renderer's output (browser build). SDL's own window surface
// in the page has the canvas's size in page points, so on a screen of two or three pixels a point
// it filled a half or a third of the canvas, and the picture was scaled up. This draws on a
// surface of the canvas's own pixels and puts the parts drawn on the canvas itself.
#pragma once
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sdl/sdl_renderer.h"
#include "engine/sdl/shown_tiles.h"

namespace vx::sdl {

class PageCanvas {
public:
    // A surface of the canvas's pixels as they are now, with a software renderer drawing on it;
    // nullptr and *error when either cannot be made.
    static std::unique_ptr<PageCanvas> open(std::string* error);

    // The renderer owns the surface: it goes when the last holder of the renderer lets go.
    const SdlRendererPtr& renderer() const { return renderer_; }
    // The canvas no longer has the surface's size (the page resized it, or the screen's pixel
    // density changed): the picture needs a new PageCanvas.
    bool outgrown() const;
    // Puts these parts of the surface on the canvas (all of it when `parts` is null): only the
    // tiles of them whose pixels differ from what the canvas shows, nothing when none does.
    void put(const std::vector<SDL_Rect>* parts);

private:
    PageCanvas(SdlRendererPtr renderer, SDL_Surface* surface) : renderer_(std::move(renderer)), surface_(surface) {
        shown_.reset(surface->w, surface->h);
    }
    SdlRendererPtr renderer_;
    SDL_Surface* surface_;
    ShownTiles shown_;
};

}  // namespace vx::sdl
