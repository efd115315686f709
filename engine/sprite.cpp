/*
 * Turns textures into sized pictures: setTexture and the factories given a picture end in
 * setSpriteFrame, which keeps the frame and sizes the node, and draw hands the frame's texture and
 * pixel rectangle to the renderer.
 */
#include "engine/sprite.h"

#include "engine/director.h"
#include "engine/renderer.h"

namespace vx {

std::shared_ptr<SpriteFrame> SpriteFrame::create(TexturePtr texture, Rect pixelRect) {
    auto f = std::make_shared<SpriteFrame>();
    f->texture_ = std::move(texture);
    f->rect_ = pixelRect;
    return f;
}

std::shared_ptr<SpriteFrame> SpriteFrame::createFromFile(const std::string& name) {
    TexturePtr t = TextureCache::instance().addImage(name);
    if (!t) return nullptr;
    return create(t, {0, 0, static_cast<float>(t->getPixelsWide()), static_cast<float>(t->getPixelsHigh())});
}

// Divides pixels by the director's current scale factor: 200 pixels at factor 2 give 100 units. A
// sprite copies the result when its frame is set, so a later factor does not resize it.
Size SpriteFrame::getContentSize() const {
    float csf = Director::getInstance()->getContentScaleFactor();
    return {rect_.size.width / csf, rect_.size.height / csf};
}

Sprite::Sprite() { setAnchorPoint({0.5f, 0.5f}); }

std::shared_ptr<Sprite> Sprite::create() { return std::make_shared<Sprite>(); }

std::shared_ptr<Sprite> Sprite::create(const std::string& file) {
    auto s = std::make_shared<Sprite>();
    s->setSpriteFrame(SpriteFrame::createFromFile(file));
    return s;
}

std::shared_ptr<Sprite> Sprite::createWithTexture(TexturePtr texture) {
    auto s = std::make_shared<Sprite>();
    s->setTexture(std::move(texture));
    return s;
}

std::shared_ptr<Sprite> Sprite::createWithSpriteFrame(SpriteFramePtr frame) {
    auto s = std::make_shared<Sprite>();
    s->setSpriteFrame(std::move(frame));
    return s;
}

void Sprite::setSpriteFrame(SpriteFramePtr frame) {
    // Compares pointers, and before the move below empties `frame`; another frame object with an
    // equal rectangle still counts as a change.
    if (frame != frame_) noteChange();
    frame_ = std::move(frame);
    setContentSize(frame_ ? frame_->getContentSize() : Size{0, 0});
}

void Sprite::setTexture(TexturePtr texture) {
    if (!texture) { setSpriteFrame(nullptr); return; }
    // Measured before the next line moves the texture away.
    Rect r{0, 0, static_cast<float>(texture->getPixelsWide()), static_cast<float>(texture->getPixelsHigh())};
    setSpriteFrame(SpriteFrame::create(std::move(texture), r));
}

void Sprite::draw(Renderer& renderer, const Affine& world) const {
    // SpriteFrame::create accepts a null texture, so a frame alone is not enough.
    if (!frame_ || !frame_->getTexture()) return;
    renderer.drawTexture(*frame_->getTexture(), frame_->getPixelRect(), getContentSize(), world);
}

}  // namespace vx
