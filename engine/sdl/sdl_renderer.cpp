#include "engine/sdl/sdl_renderer.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/label.h"
#include "engine/log.h"
#include "engine/sdl/afterglow.h"
#include "engine/texture.h"

namespace vx::sdl {

namespace {

// What a texture's backend slot holds: the uploaded copy and the renderer it belongs to.
struct UploadedTexture {
    std::weak_ptr<SDL_Renderer> owner;
    uint64_t generation = 0;
    SDL_Texture* texture = nullptr;  // nullptr: the upload failed, do not try every frame

    ~UploadedTexture() {
        // If the renderer is gone, it took its textures with it.
        if (texture && !owner.expired()) SDL_DestroyTexture(texture);
    }
};

bool sameOwner(const std::weak_ptr<SDL_Renderer>& a, const SdlRendererPtr& b) {
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

constexpr SDL_Color kWhite{255, 255, 255, 255};

// The gradient's colour at t (0 at the start colour, 1 at the end colour).
SDL_Color mixColor(Color4B start, Color4B end, float t) {
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    return {mix(start.r, end.r), mix(start.g, end.g), mix(start.b, end.b), mix(start.a, end.a)};
}

}  // namespace

SdlRenderer::SdlRenderer(SdlRendererPtr renderer) : renderer_(std::move(renderer)) {
    SDL_RendererInfo info{};
    software_ = SDL_GetRendererInfo(renderer_.get(), &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::beginFrame(const Letterbox& box) {
    box_ = box;
    ++frames_;
    animating_ = false;
    SDL_RenderSetViewport(renderer_.get(), nullptr);
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    Rect a = box.area();
    SDL_Rect clip{static_cast<int>(std::lround(a.minX())), static_cast<int>(std::lround(a.minY())),
                  static_cast<int>(std::lround(a.size.width)), static_cast<int>(std::lround(a.size.height))};
    SDL_RenderSetClipRect(renderer_.get(), &clip);
}

void SdlRenderer::endFrame() {
    if (afterglow_ && afterglow_->endFrame(renderer_.get())) animating_ = true;
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
    if (frames_ % 120 == 0) dropDeadLabels();
}

void SdlRenderer::deviceReset() {
    ++generation_;
    if (afterglow_) afterglow_->clear();
    labels_.clear();
}

void SdlRenderer::dropDeadLabels() {
    for (auto it = labels_.begin(); it != labels_.end();) {
        if (it->second.owner.expired()) it = labels_.erase(it);
        else ++it;
    }
}

SDL_Texture* SdlRenderer::textureFor(const Texture2D& texture) {
    if (auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
        up && up->generation == generation_ && sameOwner(up->owner, renderer_))
        return up->texture;

    auto up = std::make_shared<UploadedTexture>();
    up->owner = renderer_;
    up->generation = generation_;
    const Image& img = texture.stored();
    if (img.width > 0 && img.height > 0) {
        up->texture = SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img.width,
                                        img.height);
        if (up->texture && SDL_UpdateTexture(up->texture, nullptr, img.rgba.data(), img.width * 4) == 0) {
            SDL_SetTextureBlendMode(up->texture, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(up->texture, SDL_ScaleModeLinear);
            // The renderer has its own copy now: one copy of each picture is enough.
            texture.releaseStored();
        } else {
            logTag("engine", "window: cannot upload \"%s\" (%dx%d): %s", texture.getPath().c_str(), img.width,
                   img.height, SDL_GetError());
            if (up->texture) SDL_DestroyTexture(up->texture);
            up->texture = nullptr;
        }
    }
    texture.backendHandle = up;
    return up->texture;
}

void SdlRenderer::drawQuad(SDL_Texture* texture, Rect local, const Affine& world, float u0, float v0, float u1,
                           float v1, const SDL_Color colors[4]) {
    const Vec2 corners[4] = {{local.minX(), local.minY()},
                             {local.maxX(), local.minY()},
                             {local.maxX(), local.maxY()},
                             {local.minX(), local.maxY()}};
    const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    SDL_Vertex v[4];
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    for (int i = 0; i < 4; ++i) {
        Vec2 p = box_.toOutput(world.apply(corners[i]));
        v[i].position = {p.x, p.y};
        v[i].color = colors[i];
        v[i].tex_coord = uv[i];
        x0 = std::min(x0, p.x); x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y); y1 = std::max(y1, p.y);
    }
    // Nothing of it on the output: skip.
    if (x1 < 0 || y1 < 0 || x0 > box_.output.width || y0 > box_.output.height) return;
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_.get(), texture, v, 4, kIndices, 6);
}

namespace {

bool isUpright(const Affine& m) { return m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0; }

// A stored-pixel coordinate that is whole (to a hundredth), rounded; -1 when it is not.
int wholePixel(float v) {
    float r = std::round(v);
    return std::fabs(v - r) < 0.01f ? static_cast<int>(r) : -1;
}

}  // namespace

bool SdlRenderer::blitUpright(SDL_Texture* texture, const SDL_Rect& source, Rect local, const Affine& world,
                              const Texture2D* picture) {
    if (!isUpright(world) || source.x < 0 || source.y < 0 || source.w <= 0 || source.h <= 0) return false;
    Vec2 p0 = box_.toOutput(world.apply({local.minX(), local.minY()}));
    Vec2 p1 = box_.toOutput(world.apply({local.maxX(), local.maxY()}));
    SDL_FRect dst{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::fabs(p1.x - p0.x), std::fabs(p1.y - p0.y)};
    if (dst.x + dst.w < 0 || dst.y + dst.h < 0 || dst.x > box_.output.width || dst.y > box_.output.height) return true;
    // Node x grows to the right of the output and node y upwards, as the picture's rows go up:
    // a negative scale is a mirror.
    int flip = SDL_FLIP_NONE;
    if (world.a < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (world.d < 0) flip |= SDL_FLIP_VERTICAL;
    SDL_RenderCopyExF(renderer_.get(), texture, &source, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    if (afterglow_ && picture) afterglow_->drawn(*picture, texture, source, dst, static_cast<SDL_RendererFlip>(flip));
    return true;
}

void SdlRenderer::drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) {
    if (size.width <= 0 || size.height <= 0 || texture.getPixelsWide() <= 0 || texture.getPixelsHigh() <= 0) return;
    SDL_Texture* t = textureFor(texture);
    if (!t) return;
    const float s = texture.storedScale();
    SDL_Rect source{wholePixel(pixelRect.minX() * s), wholePixel(pixelRect.minY() * s),
                    wholePixel(pixelRect.size.width * s), wholePixel(pixelRect.size.height * s)};
    if (blitUpright(t, source, {0, 0, size.width, size.height}, world, &texture)) return;
    // Texture rows go down, node space goes up: the rect's bottom row is at node y = 0.
    float w = static_cast<float>(texture.getPixelsWide()), h = static_cast<float>(texture.getPixelsHigh());
    const SDL_Color white[4] = {kWhite, kWhite, kWhite, kWhite};
    drawQuad(t, {0, 0, size.width, size.height}, world, pixelRect.minX() / w, pixelRect.maxY() / h,
             pixelRect.maxX() / w, pixelRect.minY() / h, white);
}

void SdlRenderer::drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) {
    if (size.width <= 0 || size.height <= 0) return;
    float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    Vec2 dir = len > 0 ? Vec2{direction.x / len, direction.y / len} : Vec2{0, -1};
    // An opaque fill covers what is under it: the same pixels without the cost of blending.
    const bool opaque = start.a == 255 && end.a == 255;
    SDL_SetRenderDrawBlendMode(renderer_.get(), opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (software_ && dir.x == 0 && fillRowsUpright(size, start, end, dir.y, world)) return;
    float half = std::fabs(dir.x) * size.width * 0.5f + std::fabs(dir.y) * size.height * 0.5f;
    // The colour is linear in position, so the corners' colours interpolate to it exactly.
    auto colorAt = [&](float x, float y) {
        float cx = x - size.width * 0.5f, cy = y - size.height * 0.5f;
        float t = half > 0 ? std::clamp((cx * dir.x + cy * dir.y + half) / (2 * half), 0.0f, 1.0f) : 0.0f;
        return mixColor(start, end, t);
    };
    const SDL_Color colors[4] = {colorAt(0, 0), colorAt(size.width, 0), colorAt(size.width, size.height),
                                 colorAt(0, size.height)};
    drawQuad(nullptr, {0, 0, size.width, size.height}, world, 0, 0, 0, 0, colors);
}

bool SdlRenderer::fillRowsUpright(Size size, Color4B start, Color4B end, float dirY, const Affine& world) {
    if (!isUpright(world)) return false;
    Vec2 p0 = box_.toOutput(world.apply({0, 0}));
    Vec2 p1 = box_.toOutput(world.apply({size.width, size.height}));
    float x0 = std::min(p0.x, p1.x), x1 = std::max(p0.x, p1.x);
    float top = std::min(p0.y, p1.y), bottom = std::max(p0.y, p1.y);
    int first = std::max(0, static_cast<int>(std::floor(top)));
    int last = std::min(static_cast<int>(box_.output.height), static_cast<int>(std::ceil(bottom)));
    for (int row = first; row < last; ++row) {
        // The colour at the row's centre, from the node-space y there.
        float y = std::clamp(row + 0.5f, top, bottom);
        float sceneY = box_.toScene({0, y}).y;
        float nodeY = (sceneY - world.ty) / world.d;
        float t = std::clamp((nodeY - size.height * 0.5f) * dirY / size.height + 0.5f, 0.0f, 1.0f);
        SDL_Color c = mixColor(start, end, t);
        SDL_SetRenderDrawColor(renderer_.get(), c.r, c.g, c.b, c.a);
        float rowTop = std::max(top, static_cast<float>(row)), rowBottom = std::min(bottom, row + 1.0f);
        SDL_FRect r{x0, rowTop, x1 - x0, rowBottom - rowTop};
        SDL_RenderFillRectF(renderer_.get(), &r);
    }
    return true;
}

const SdlRenderer::LabelText& SdlRenderer::textFor(const Label& label, int pixelSize) {
    LabelText& entry = labels_[&label];
    std::weak_ptr<const Node> owner = label.weak_from_this();
    bool sameLabel = !entry.owner.expired() && !entry.owner.owner_before(owner) && !owner.owner_before(entry.owner);
    if (sameLabel && entry.version == label.getVersion() && entry.pixelSize == pixelSize) return entry;

    entry.owner = owner;
    entry.version = label.getVersion();
    entry.pixelSize = pixelSize;
    entry.lines.clear();
    const auto& own = label.getFont();
    std::shared_ptr<Font> font = own;
    int ownSize = static_cast<int>(std::lround(label.getFontSize()));
    if (pixelSize != ownSize) {
        if (auto bigger = Font::open(label.getFontPath(), pixelSize)) font = bigger;
        else pixelSize = ownSize;
    }
    float toScene = font == own ? 1.0f : static_cast<float>(ownSize) / static_cast<float>(pixelSize);
    Color4B c = label.getTextColor();
    for (const std::string& text : label.getLines()) {
        TextLine line;
        if (!text.empty() && font && font->handle()) {
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(font->handle(), text.c_str(), SDL_Color{c.r, c.g, c.b, 255})) {
                line.texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), s));
                line.pixels = {0, 0, s->w, s->h};
                line.width = static_cast<float>(s->w) * toScene;
                line.height = static_cast<float>(s->h) * toScene;
                SDL_FreeSurface(s);
                if (line.texture) {
                    SDL_SetTextureBlendMode(line.texture.get(), SDL_BLENDMODE_BLEND);
                    SDL_SetTextureAlphaMod(line.texture.get(), c.a);
                    SDL_SetTextureScaleMode(line.texture.get(), SDL_ScaleModeLinear);
                }
            }
        }
        entry.lines.push_back(std::move(line));
    }
    return entry;
}

void SdlRenderer::drawLabel(const Label& label, const Affine& world) {
    const auto& font = label.getFont();
    if (!font || !font->handle()) return;
    // Render the text at the size it covers on the output, so it stays sharp when scaled up.
    float det = std::fabs(world.a * world.d - world.b * world.c);
    float outputScale = box_.scale() * std::sqrt(det);
    int pixelSize = std::clamp(static_cast<int>(std::lround(label.getFontSize() * outputScale)), 1, 512);
    const LabelText& text = textFor(label, pixelSize);

    Size size = label.getContentSize();
    float lineSkip = static_cast<float>(font->lineSkip());
    const SDL_Color white[4] = {kWhite, kWhite, kWhite, kWhite};
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const TextLine& line = text.lines[i];
        if (!line.texture) continue;
        // Each line centred in the label's width, lines one line skip apart from the top.
        float top = size.height - static_cast<float>(i) * lineSkip;
        Rect rect{(size.width - line.width) * 0.5f, top - line.height, line.width, line.height};
        if (!blitUpright(line.texture.get(), line.pixels, rect, world))
            drawQuad(line.texture.get(), rect, world, 0, 1, 1, 0, white);
    }
}

}  // namespace vx::sdl
