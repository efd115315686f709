#include "engine/sdl/afterglow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "engine/texture.h"

namespace vx::sdl {

namespace {

bool before(const SDL_Rect& a, const SDL_Rect& b) {
    return std::tie(a.y, a.x, a.w, a.h) < std::tie(b.y, b.x, b.w, b.h);
}

bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Part i of n of the span from `from`, `length` long, on whole pixels: the parts meet exactly.
std::pair<int, int> part(int from, int length, int i, int n) {
    return {from + i * length / n, from + (i + 1) * length / n};
}

}  // namespace

Afterglow::Afterglow(std::function<InkGrid(const std::string&)> gridOf, std::function<double()> clock)
    : gridOf_(std::move(gridOf)), clock_(std::move(clock)) {
    lastFrame_ = clock_();
}

const std::vector<bool>& Afterglow::inkCells(const Texture2D& texture, uint64_t textureId, InkGrid grid) {
    auto [it, added] = inkCells_.try_emplace(textureId);
    if (!added) return it->second;
    // Pixels given back after the upload are decoded again for this, and given back again.
    const bool held = texture.holdsStored();
    const Image& img = texture.stored();
    // The stored pixels may be a part of the picture (decoded on demand): clear around it.
    const Texture2D::Part& kept = texture.storedPart();
    std::vector<bool>& ink = it->second;
    ink.assign(static_cast<size_t>(grid.columns) * grid.rows, false);
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column) {
            auto [x0, x1] = part(0, texture.storedWide(), column, grid.columns);
            auto [y0, y1] = part(0, texture.storedHigh(), row, grid.rows);
            x0 = std::max(x0 - kept.left, 0), x1 = std::min(x1 - kept.left, img.width);
            y0 = std::max(y0 - kept.top, 0), y1 = std::min(y1 - kept.top, img.height);
            bool any = false;
            for (int y = y0; y < y1 && !any; ++y)
                for (int x = x0; x < x1 && !any; ++x)
                    any = img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + 3] != 0;
            ink[static_cast<size_t>(row) * grid.columns + column] = any;
        }
    if (!held) texture.releaseStored();
    return ink;
}

InkGrid Afterglow::gridOf(const Texture2D& texture, uint64_t textureId) {
    auto [it, added] = grids_.try_emplace(textureId);
    if (added) it->second = gridOf_(texture.getPath());
    return it->second;
}

void Afterglow::uploaded(const Texture2D& texture, uint64_t textureId) {
    const InkGrid grid = gridOf(texture, textureId);
    if (grid.ink() && grid.columns * grid.rows > 1) inkCells(texture, textureId, grid);
}

bool Afterglow::drawnNow(const SDL_Rect& at) const {
    auto it = std::lower_bound(now_.begin(), now_.end(), at,
                               [](const Cell& c, const SDL_Rect& r) { return before(c.at, r); });
    return it != now_.end() && same(it->at, at);
}

void Afterglow::drawn(const Texture2D& texture, SDL_Texture* uploaded, uint64_t textureId, const SDL_Rect& source,
                      const SDL_Rect& bounds, int flip) {
    const InkGrid grid = gridOf(texture, textureId);
    if (!grid.ink()) return;
    Cell cell;
    cell.at = bounds;
    cell.keep = texture.backendHandle;
    cell.texture = uploaded;
    cell.textureId = textureId;
    cell.source = source;
    cell.bounds = bounds;
    cell.flip = flip;
    if (texture.decodedOnDemand()) {
        const Texture2D::Part& p = texture.storedPart();
        cell.inPart = true;
        cell.held = {p.left, p.top, p.width, p.height};
    }
    // A picture of several cells, drawn whole and upright, lights each of its inked cells on
    // its own; any other way it is drawn, it is one cell.
    const bool whole = source.x == 0 && source.y == 0 && source.w == texture.storedWide() &&
                       source.h == texture.storedHigh();
    if (grid.columns * grid.rows == 1 || flip != SDL_FLIP_NONE || !whole) {
        now_.push_back(std::move(cell));
        return;
    }
    const std::vector<bool>& ink = inkCells(texture, textureId, grid);
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column) {
            if (!ink[static_cast<size_t>(row) * grid.columns + column]) continue;
            auto [x0, x1] = part(bounds.x, bounds.w, column, grid.columns);
            auto [y0, y1] = part(bounds.y, bounds.h, row, grid.rows);
            if (x1 <= x0 || y1 <= y0) continue;
            cell.at = {x0, y0, x1 - x0, y1 - y0};
            now_.push_back(cell);
        }
}

const std::vector<Afterglow::Fade>& Afterglow::endFrame() {
    const double now = clock_();
    std::sort(now_.begin(), now_.end(), [](const Cell& a, const Cell& b) { return before(a.at, b.at); });
    now_.erase(std::unique(now_.begin(), now_.end(), [](const Cell& a, const Cell& b) { return same(a.at, b.at); }),
               now_.end());
    // A cell drawn again is lit at once.
    std::erase_if(fades_, [&](const Fade& f) { return drawnNow(f.cell.at); });
    // Ink that was lit at the last picture and is not now went dark since: the window draws
    // at the first frame after a change, so at most a frame ago (the last picture may be older).
    const double wentDark = std::max(lastFrame_, now - kFrameSeconds);
    for (Cell& c : last_)
        if (!drawnNow(c.at)) fades_.push_back({std::move(c), wentDark});
    std::erase_if(fades_, [&](const Fade& f) { return now - f.since >= kFadeSeconds; });
    for (Fade& f : fades_) {
        // The ink left after the whole frames gone by since it went dark (a late frame shows the
        // step of the frame time nearest to it): the cells of one step share their ink, so their
        // pictures drawn once serve every cell of that step.
        const double frames = std::round((now - f.since) / kFrameSeconds);
        const double left = std::clamp(1.0 - frames * kFrameSeconds / kFadeSeconds, 0.0, 1.0);
        f.alpha = static_cast<Uint8>(std::lround(255 * left));
    }
    last_.swap(now_);
    now_.clear();
    lastFrame_ = now;
    return fades_;
}

double Afterglow::firstFadeEnd() const {
    double first = std::numeric_limits<double>::infinity();
    for (const Fade& f : fades_) first = std::min(first, f.since + kFadeSeconds);
    return first;
}

void Afterglow::clear() {
    last_.clear();
    now_.clear();
    fades_.clear();
    lastFrame_ = clock_();
}

}  // namespace vx::sdl
