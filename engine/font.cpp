/*
 * Opens fonts through SDL_ttf and measures text with them, sharing one Font per path and pixel
 * size among its users. One process-wide lock guards opening, closing and the width caches.
 */
#include "engine/font.h"

#include <SDL_ttf.h>

#include <map>
#include <mutex>
#include <set>

#include "engine/log.h"

namespace vx {

namespace {
std::mutex& fontMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

std::shared_ptr<Font> Font::open(const std::string& path, int pixelSize) {
    std::lock_guard<std::mutex> l(fontMutex());
    // Weak entries let a font close when its last user drops it; the expired entry stays and is
    // filled again by the next open().
    static std::map<std::pair<std::string, int>, std::weak_ptr<Font>> cache;
    static std::set<std::string> reported;
    if (!TTF_WasInit() && TTF_Init() != 0) {
        logTag("engine", "font library failed to start: %s", TTF_GetError());
        return nullptr;
    }
    if (pixelSize < 1) pixelSize = 1;
    auto key = std::make_pair(path, pixelSize);
    if (auto f = cache[key].lock()) return f;
    TTF_Font* handle = path.empty() ? nullptr : TTF_OpenFont(path.c_str(), pixelSize);
    if (!handle) {
        // An empty path is a font the asset lookup did not find, and it has said so.
        if (!path.empty() && reported.insert(path).second)
            logTag("engine", "cannot open font \"%s\": %s", path.c_str(), TTF_GetError());
        return nullptr;
    }
    auto f = std::shared_ptr<Font>(new Font);
    f->font_ = handle;
    cache[key] = f;
    return f;
}

Font::~Font() {
    std::lock_guard<std::mutex> l(fontMutex());
    if (font_ && TTF_WasInit()) TTF_CloseFont(font_);
}

int Font::lineSkip() const { return TTF_FontLineSkip(font_); }
int Font::ascent() const { return TTF_FontAscent(font_); }

int Font::lineWidth(const std::string& line) const {
    if (line.empty()) return 0;
    int w = 0, h = 0;
    std::lock_guard<std::mutex> l(fontMutex());
    if (auto it = widths_.find(line); it != widths_.end()) return it->second;
    // A failed measurement gives 0 and is not cached, so the next call tries again.
    if (TTF_SizeUTF8(font_, line.c_str(), &w, &h) != 0) return 0;
    // Emptied whole, not by age: the 1025th distinct line clears the 1024 before it and is then
    // stored alone.
    if (widths_.size() >= 1024) widths_.clear();
    widths_.emplace(line, w);
    return w;
}

// Takes no lock itself, since lineWidth() locks for each line and the mutex is not recursive.
// Three lines with a skip of 20 are 60 high; no lines give 0 by 0.
Size Font::measure(const std::vector<std::string>& lines) const {
    int w = 0;
    for (auto& line : lines) w = std::max(w, lineWidth(line));
    return {static_cast<float>(w), static_cast<float>(lineSkip() * static_cast<int>(lines.size()))};
}

// Empty pieces are kept: "a\n\nb" gives three lines, a trailing newline adds an empty one, and
// empty text gives one empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace vx
