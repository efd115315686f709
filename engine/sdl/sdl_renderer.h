// Draws the node tree with an SDL_Renderer: every picture, gradient and line of text becomes two
// textured or coloured triangles (SDL_RenderGeometry), so rotation, scale, anchors and sub-rects
// come out exactly as the scene says; upright pictures take the quicker blit, which gives the
// same pixels. Scene units map to output pixels through the letterbox.
//
// Textures are uploaded once, from the stored pixels, into the texture's backend slot. The slot
// holds only a weak link to the SDL renderer: a texture that outlives the renderer (the cache
// lives for the process) lets go of nothing, because destroying the renderer freed it already.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/font.h"
#include "engine/renderer.h"
#include "engine/sdl/letterbox.h"

namespace vx {
class Node;
}

namespace vx::sdl {

class Afterglow;

using SdlRendererPtr = std::shared_ptr<SDL_Renderer>;

class SdlRenderer : public Renderer {
public:
    explicit SdlRenderer(SdlRendererPtr renderer);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Clears to black and limits drawing to the scene's part of the output.
    void beginFrame(const Letterbox& box);
    void endFrame();

    void drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) override;
    void drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) override;
    void drawLabel(const Label& label, const Affine& world) override;

    // Called while drawing by something whose picture changes with time without the scene
    // changing (a fade drawn by the window): the frame after this one is drawn as well.
    void requestNextFrame() { animating_ = true; }
    bool animatesOnItsOwn() const { return animating_; }

    // Every uploaded texture must be uploaded again (the device lost them).
    void deviceReset();

    // The LCD's afterglow, told of every picture blitted and drawing its fades at the end of
    // the frame; nullptr (off) costs nothing. Not owned.
    void setAfterglow(Afterglow* afterglow) { afterglow_ = afterglow; }
    Afterglow* afterglow() const { return afterglow_; }

private:
    struct TextLine {
        std::unique_ptr<SDL_Texture, void (*)(SDL_Texture*)> texture{nullptr, SDL_DestroyTexture};
        SDL_Rect pixels{0, 0, 0, 0};
        float width = 0, height = 0;  // in scene units
    };
    struct LabelText {
        std::weak_ptr<const Node> owner;
        uint64_t version = 0;
        int pixelSize = 0;
        std::vector<TextLine> lines;
    };

    SDL_Texture* textureFor(const Texture2D& texture);
    const LabelText& textFor(const Label& label, int pixelSize);
    // The quad (0, 0, size) of node space, with texture coordinates u0..u1, v0..v1 (v0 at the
    // bottom edge) and one colour per corner: bottom-left, bottom-right, top-right, top-left.
    void drawQuad(SDL_Texture* texture, Rect local, const Affine& world, float u0, float v0, float u1, float v1,
                  const SDL_Color colors[4]);
    // The same picture as a blit, when the transform keeps it upright (no rotation or skew) and
    // the source rectangle falls on whole stored pixels; false when it does not apply.
    // A picture (not text) is told to the afterglow.
    bool blitUpright(SDL_Texture* texture, const SDL_Rect& source, Rect local, const Affine& world,
                     const Texture2D* picture = nullptr);
    // A gradient along node y on an upright transform, one output row at a time (the software
    // rasterizer is slow on big shaded triangles).
    bool fillRowsUpright(Size size, Color4B start, Color4B end, float dirY, const Affine& world);
    void dropDeadLabels();

    SdlRendererPtr renderer_;  // declared first: destroyed after the text textures below
    Letterbox box_;
    bool software_ = false;
    bool animating_ = false;
    Afterglow* afterglow_ = nullptr;
    uint64_t generation_ = 1;
    uint64_t frames_ = 0;
    std::unordered_map<const Label*, LabelText> labels_;
};

}  // namespace vx::sdl
