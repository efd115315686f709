#include "engine/sdl/page_canvas.h"

#ifdef __EMSCRIPTEN__  // browser build
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>

namespace vx::sdl {

namespace {

constexpr const char* kCanvas = "#canvas";  // the program's canvas, as SDL names it

// The surface's pixels (RGBA, rows without padding) seen by the page as one picture, kept until
// the surface, its size or the program's memory (which moves when it grows) changes; the parts
// are put on the canvas from it without a copy of their own. The canvas is opaque: the
// renderer's output is. It is desynchronized: what is put on it goes to the screen without a
// frame of the page's own (no style, layout, paint and commit on the page's thread for each of
// the selector's few changes a second), which about halves what the browser spends on each.
EM_JS(void, putOnCanvas, (const void* pixels, int width, int height, const int* rects, int count), {
    var canvas = Module['canvas'];
    var page = Module['vexmoPagePicture'];
    if (!page || page.canvas !== canvas || page.pixels !== pixels || page.width !== width ||
        page.height !== height || page.buffer !== HEAPU8.buffer) {
        var ctx = page && page.canvas === canvas ? page.ctx : canvas.getContext('2d', { alpha: false, desynchronized: true });
        if (!ctx) return;
        page = Module['vexmoPagePicture'] = {
            canvas: canvas, ctx: ctx, pixels: pixels, width: width, height: height, buffer: HEAPU8.buffer,
            image: new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height)
        };
    }
    if (count < 0) {
        page.ctx.putImageData(page.image, 0, 0);
        return;
    }
    for (var k = 0; k < count; k++) {
        var r = (rects >> 2) + 4 * k;
        page.ctx.putImageData(page.image, 0, 0, HEAP32[r], HEAP32[r + 1], HEAP32[r + 2], HEAP32[r + 3]);
    }
});

void canvasPixels(int& width, int& height) {
    width = height = 0;
    emscripten_get_canvas_element_size(kCanvas, &width, &height);
}

}  // namespace

std::unique_ptr<PageCanvas> PageCanvas::open(std::string* error) {
    int width = 0, height = 0;
    canvasPixels(width, height);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                          SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        if (error) *error = std::string("no picture the canvas's size: ") + SDL_GetError();
        return nullptr;
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        if (error) *error = std::string("cannot draw on the canvas: ") + SDL_GetError();
        SDL_FreeSurface(surface);
        return nullptr;
    }
    SdlRendererPtr renderer(r, [surface](SDL_Renderer* r) {
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(surface);
    });
    return std::unique_ptr<PageCanvas>(new PageCanvas(std::move(renderer), surface));
}

bool PageCanvas::outgrown() const {
    int width = 0, height = 0;
    canvasPixels(width, height);
    return width > 0 && height > 0 && (width != surface_->w || height != surface_->h);
}

void PageCanvas::put(const std::vector<SDL_Rect>* parts) {
    static_assert(sizeof(SDL_Rect) == 4 * sizeof(int), "a part is x, y, w, h");
    const auto* pixels = static_cast<const uint8_t*>(surface_->pixels);
    if (!parts) {
        shown_.reset(surface_->w, surface_->h);
        putOnCanvas(pixels, surface_->w, surface_->h, nullptr, -1);
        return;
    }
    const std::vector<SDL_Rect> changed = shown_.changed(pixels, *parts);
    if (changed.empty()) return;
    putOnCanvas(pixels, surface_->w, surface_->h, reinterpret_cast<const int*>(changed.data()),
                static_cast<int>(changed.size()));
}

}  // namespace vx::sdl

#endif
