// Text labels in a TrueType font file, or in a "system font" named by file (on the desktop both
// resolve to the font file through the asset lookup). The content size comes from the font's
// real metrics, so a layout that uses label heights is the same headless and in a window.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/font.h"
#include "engine/node.h"

namespace vx {

class Label : public Node {
public:
    static std::shared_ptr<Label> createWithTTF(const std::string& text, const std::string& fontFile, float size);
    static std::shared_ptr<Label> createWithSystemFont(const std::string& text, const std::string& fontName, float size);

    Label();
    void setString(const std::string& text);
    const std::string& getString() const { return text_; }
    void setTextColor(Color4B c) {
        if (c == color_) return;
        color_ = c;
        ++version_;
        noteChange();
    }
    Color4B getTextColor() const { return color_; }
    void setColor(Color3B c) { setTextColor({c.r, c.g, c.b, color_.a}); }
    float getFontSize() const { return fontSize_; }
    const std::string& getFontPath() const { return fontPath_; }
    const std::shared_ptr<Font>& getFont() const { return font_; }
    const std::vector<std::string>& getLines() const { return lines_; }
    // Changes with every change of text or colour (the window caches rendered text by it).
    uint64_t getVersion() const { return version_; }

    void draw(Renderer& renderer, const Affine& world) const override;

private:
    void init(const std::string& text, const std::string& fontName, float size);
    void relayout();

    std::string text_;
    std::string fontPath_;
    float fontSize_ = 12;
    Color4B color_{255, 255, 255, 255};
    std::shared_ptr<Font> font_;
    std::vector<std::string> lines_;
    uint64_t version_ = 0;
};

using LabelPtr = std::shared_ptr<Label>;

}  // namespace vx
