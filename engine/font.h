// TrueType fonts opened at a size, with real metrics; shared by labels and the window's text
// rendering. Opening needs no display.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/types.h"

typedef struct _TTF_Font TTF_Font;

namespace vx {

class Font {
public:
    // nullptr (and one logged error per file) when the font cannot be opened.
    static std::shared_ptr<Font> open(const std::string& path, int pixelSize);
    ~Font();
    TTF_Font* handle() const { return font_; }
    int lineSkip() const;
    int ascent() const;
    // Width in pixels of one line of UTF-8 text.
    int lineWidth(const std::string& line) const;
    // Size of a text of several lines separated by '\n'.
    Size measure(const std::vector<std::string>& lines) const;

private:
    TTF_Font* font_ = nullptr;
    // Widths measured so far (labels of one text are made again and again); guarded by the
    // fonts' lock, emptied when it grows large.
    mutable std::unordered_map<std::string, int> widths_;
};

std::vector<std::string> splitLines(const std::string& text);

}  // namespace vx
