// Pictures on the scene. A sprite frame is a rectangle of a texture; a sprite draws one frame
// and can take another's (the sound icon switches this way). A sprite made from a missing file
// is an empty sprite (no picture, size 0), never a null pointer.
#pragma once
#include <memory>
#include <string>

#include "engine/node.h"
#include "engine/texture.h"

namespace vx {

class SpriteFrame {
public:
    static std::shared_ptr<SpriteFrame> create(TexturePtr texture, Rect pixelRect);
    static std::shared_ptr<SpriteFrame> createFromFile(const std::string& name);  // whole picture
    const TexturePtr& getTexture() const { return texture_; }
    const Rect& getPixelRect() const { return rect_; }
    // Size in scene units.
    Size getContentSize() const;

private:
    TexturePtr texture_;
    Rect rect_;
};

using SpriteFramePtr = std::shared_ptr<SpriteFrame>;

class Sprite : public Node {
public:
    static std::shared_ptr<Sprite> create();
    static std::shared_ptr<Sprite> create(const std::string& file);
    static std::shared_ptr<Sprite> createWithTexture(TexturePtr texture);
    static std::shared_ptr<Sprite> createWithSpriteFrame(SpriteFramePtr frame);

    Sprite();
    // Changes the picture and the content size to the frame's.
    void setSpriteFrame(SpriteFramePtr frame);
    const SpriteFramePtr& getSpriteFrame() const { return frame_; }
    void setTexture(TexturePtr texture);
    Texture2D* getTexture() const { return frame_ ? frame_->getTexture().get() : nullptr; }

    void draw(Renderer& renderer, const Affine& world) const override;

private:
    SpriteFramePtr frame_;
};

using SpritePtr = std::shared_ptr<Sprite>;

}  // namespace vx
