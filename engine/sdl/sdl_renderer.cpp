#include "engine/sdl/sdl_renderer.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/label.h"
#include "engine/log.h"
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

}  // namespace

SdlRenderer::SdlRenderer(SdlRendererPtr renderer) : renderer_(std::move(renderer)) {}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::beginFrame(const Letterbox& box) {
    box_ = box;
    ++frames_;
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
    SDL_RenderSetClipRect(renderer_.get(), nullptr);
    if (frames_ % 120 == 0) dropDeadLabels();
}

void SdlRenderer::deviceReset() {
    ++generation_;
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

void SdlRenderer::drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) {
    if (size.width <= 0 || size.height <= 0 || texture.getPixelsWide() <= 0 || texture.getPixelsHigh() <= 0) return;
    SDL_Texture* t = textureFor(texture);
    if (!t) return;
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
    float half = std::fabs(dir.x) * size.width * 0.5f + std::fabs(dir.y) * size.height * 0.5f;
    // The colour is linear in position, so the corners' colours interpolate to it exactly.
    auto colorAt = [&](float x, float y) {
        float cx = x - size.width * 0.5f, cy = y - size.height * 0.5f;
        float t = half > 0 ? std::clamp((cx * dir.x + cy * dir.y + half) / (2 * half), 0.0f, 1.0f) : 0.0f;
        auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
        return SDL_Color{mix(start.r, end.r), mix(start.g, end.g), mix(start.b, end.b), mix(start.a, end.a)};
    };
    const SDL_Color colors[4] = {colorAt(0, 0), colorAt(size.width, 0), colorAt(size.width, size.height),
                                 colorAt(0, size.height)};
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
    drawQuad(nullptr, {0, 0, size.width, size.height}, world, 0, 0, 0, 0, colors);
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
        drawQuad(line.texture.get(), rect, world, 0, 1, 1, 0, white);
    }
}

}  // namespace vx::sdl
