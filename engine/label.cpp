/*
 * Builds text nodes sized by their font: both factories go through init, which opens the font
 * before setString splits the text into lines and measures them.
 */
#include "engine/label.h"

#include <cmath>

#include "engine/file_utils.h"
#include "engine/renderer.h"

namespace vx {

Label::Label() { setAnchorPoint({0.5f, 0.5f}); }

std::shared_ptr<Label> Label::createWithTTF(const std::string& text, const std::string& fontFile, float size) {
    auto l = std::make_shared<Label>();
    l->init(text, fontFile, size);
    return l;
}

std::shared_ptr<Label> Label::createWithSystemFont(const std::string& text, const std::string& fontName,
                                                   float size) {
    // On the desktop a system font is the font file of that name.
    auto l = std::make_shared<Label>();
    l->init(text, fontName, size);
    return l;
}

void Label::init(const std::string& text, const std::string& fontName, float size) {
    fontSize_ = size;
    fontPath_ = FileUtils::instance().fullPathForFilename(fontName);
    // The font is opened at a whole-number size: 17.6 opens at 18, while getFontSize still returns
    // 17.6.
    font_ = Font::open(fontPath_, static_cast<int>(std::lround(size)));
    setString(text);
}

void Label::setString(const std::string& text) {
    // Version 0 means no text was set yet, so the first call goes through even when the text is
    // empty and equals the initial text_.
    if (text == text_ && version_ != 0) return;
    text_ = text;
    ++version_;
    noteChange();
    relayout();
}

void Label::relayout() {
    lines_ = splitLines(text_);
    if (font_) setContentSize(font_->measure(lines_));
    else setContentSize({0, 0});
}

void Label::draw(Renderer& renderer, const Affine& world) const {
    if (!font_ || text_.empty()) return;
    renderer.drawLabel(*this, world);
}

}  // namespace vx
