// What a canvas shows, tile by tile: a hash of each tile's pixels as they were last put on it.
// Of the parts a frame drew again, only the tiles whose pixels now differ from what the canvas
// shows need putting; a frame that drew the same pixels again (the selector shows a letter's
// picture three times over, each a new picture) puts nothing, and the browser makes no frame of
// it. Outside the parts drawn the picture is what the canvas shows, so a tile is hashed whole.
#pragma once
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vx::sdl {

class ShownTiles {
public:
    static constexpr int kTile = 32;  // pixels a side

    // A picture of width x height RGBA pixels (rows without padding) whose tiles are all unknown
    // (the whole of it was just put on the canvas, or it is new).
    void reset(int width, int height) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        columns_ = (width_ + kTile - 1) / kTile;
        rows_ = (height_ + kTile - 1) / kTile;
        hashes_.assign(static_cast<size_t>(columns_) * rows_, 0);
        known_.assign(hashes_.size(), false);
    }

    // The rectangles to put of the parts drawn again: runs of tiles in a row whose pixels differ
    // from what the canvas shows (or are unknown), clipped to the picture. From now on they are
    // taken as shown.
    std::vector<SDL_Rect> changed(const uint8_t* pixels, const std::vector<SDL_Rect>& parts) {
        std::vector<bool> touched(hashes_.size(), false);
        for (const SDL_Rect& p : parts) {
            const int x0 = std::max(p.x, 0), y0 = std::max(p.y, 0);
            const int x1 = std::min(p.x + p.w, width_), y1 = std::min(p.y + p.h, height_);
            if (x0 >= x1 || y0 >= y1) continue;
            for (int ty = y0 / kTile; ty <= (y1 - 1) / kTile; ++ty)
                for (int tx = x0 / kTile; tx <= (x1 - 1) / kTile; ++tx) touched[ty * columns_ + tx] = true;
        }
        std::vector<SDL_Rect> out;
        for (int ty = 0; ty < rows_; ++ty) {
            int runFrom = -1;
            for (int tx = 0; tx <= columns_; ++tx) {
                const bool differs = tx < columns_ && touched[ty * columns_ + tx] && takeTile(pixels, tx, ty);
                if (differs && runFrom < 0) runFrom = tx;
                if (!differs && runFrom >= 0) {
                    out.push_back(clipped({runFrom * kTile, ty * kTile, (tx - runFrom) * kTile, kTile}));
                    runFrom = -1;
                }
            }
        }
        return out;
    }

private:
    SDL_Rect clipped(SDL_Rect r) const {
        r.w = std::min(r.w, width_ - r.x);
        r.h = std::min(r.h, height_ - r.y);
        return r;
    }

    static uint64_t mix(uint64_t h, uint64_t pixels) {
        h = (h ^ pixels) * 0x9e3779b97f4a7c15ull;
        return h ^ (h >> 29);
    }

    // Hashes the tile's pixels now; true when they differ from the ones shown (kept as shown).
    bool takeTile(const uint8_t* pixels, int tx, int ty) {
        const SDL_Rect r = clipped({tx * kTile, ty * kTile, kTile, kTile});
        uint64_t h = 0x6a09e667f3bcc909ull;
        for (int y = r.y; y < r.y + r.h; ++y) {
            const uint8_t* row = pixels + (static_cast<size_t>(y) * width_ + r.x) * 4;
            // Two pixels a step; an odd last one on its own.
            int x = 0;
            for (; x + 1 < r.w; x += 2) {
                uint64_t two;
                std::memcpy(&two, row + x * 4, 8);
                h = mix(h, two);
            }
            if (x < r.w) {
                uint32_t one;
                std::memcpy(&one, row + x * 4, 4);
                h = mix(h, one);
            }
        }
        const size_t i = static_cast<size_t>(ty) * columns_ + tx;
        const bool differs = !known_[i] || hashes_[i] != h;
        hashes_[i] = h;
        known_[i] = true;
        return differs;
    }

    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<uint64_t> hashes_;
    std::vector<bool> known_;
};

}  // namespace vx::sdl
