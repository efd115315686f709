#include "engine/sdl/sdl_renderer.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/label.h"
#include "engine/log.h"
#include "engine/sdl/afterglow.h"
#include "engine/texture.h"

namespace vx::sdl {

namespace {

// The nearest whole number, halves away from zero (std::lround's answer), without a call into
// the maths library for the values a frame's places take.
inline int roundToInt(float v) {
    if (!(std::fabs(v) < 8388608.0f)) return static_cast<int>(std::lround(v));  // 2^23: whole already
    const int whole = static_cast<int>(v);
    const float rest = v - static_cast<float>(whole);  // exact below 2^23
    return rest >= 0.5f ? whole + 1 : rest <= -0.5f ? whole - 1 : whole;
}

// SDL_HasIntersection's answer (no empty rectangle meets any), inline.
inline bool overlaps(const SDL_Rect& a, const SDL_Rect& b) {
    return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
           b.y < a.y + a.h;
}

// Uploaded copies let go of so far: a call of an earlier frame may name one of them.
std::atomic<uint64_t> texturesLetGo{0};

// What a texture's backend slot holds: the uploaded copy and the renderer it belongs to.
struct UploadedTexture {
    std::weak_ptr<SDL_Renderer> owner;
    uint64_t generation = 0;
    uint64_t id = 0;
    SDL_Texture* texture = nullptr;  // nullptr: the upload failed (or the picture is in pieces)
    std::shared_ptr<const PictureShape> shape;  // the software renderer's
    // A large picture that is mostly clear is uploaded as its inked parts only: rectangles that
    // hold every pixel of it that is not clear. The whole is uploaded besides only if it is ever
    // drawn otherwise than pixel for pixel.
    struct Piece {
        SDL_Texture* texture = nullptr;
        uint64_t id = 0;
        std::shared_ptr<const PictureShape> shape;
        Texture2D::Part part;  // where it lies in the picture's stored pixels
    };
    std::vector<Piece> pieces;
    // Kept in pieces: at the kept size (pieces), or as its stretched copy's, or both; the pieces
    // at the kept size are let go while it is drawn stretched, and made again if it is drawn
    // pixel for pixel after all.
    bool inPieces = false;
    bool wholeTried = false;  // the whole of a picture in pieces was uploaded (or could not be)
    // Drawn stretched, the stretched copy of the whole cut into its inked parts the same way,
    // for that source rectangle at that size.
    std::vector<Piece> stretchedPieces;
    SDL_Rect stretchedSource{};
    int stretchedWide = 0, stretchedHigh = 0;
    // A picture decoded on demand whose pixels are each clear or of one opaque colour (the
    // selector's frames) is kept as a swatch of that colour, as large as its largest opaque run:
    // copied pixel for pixel, its runs are copied from the swatch, which gives the same pixels.
    // The whole is uploaded besides only if it is ever drawn otherwise.
    SDL_Texture* swatch = nullptr;

    ~UploadedTexture() {
        texturesLetGo.fetch_add(1, std::memory_order_relaxed);
        // If the renderer is gone, it took its textures with it.
        if (owner.expired()) return;
        if (texture) SDL_DestroyTexture(texture);
        if (swatch) SDL_DestroyTexture(swatch);
        for (Piece& p : pieces) SDL_DestroyTexture(p.texture);
        for (Piece& p : stretchedPieces) SDL_DestroyTexture(p.texture);
    }
};

// Uploads each part as a piece of `up`, with upload(pixels, &shape); none when one of them cannot
// be.
template <class Upload>
void uploadPieces(const std::vector<ImagePart>& parts, UploadedTexture& up, uint64_t& nextId, Upload upload) {
    for (const ImagePart& part : parts) {
        UploadedTexture::Piece piece;
        piece.texture = upload(part.pixels, &piece.shape);
        piece.id = nextId++;
        piece.part = {part.left, part.top, part.pixels.width, part.pixels.height};
        if (!piece.texture) {
            for (auto& p : up.pieces) SDL_DestroyTexture(p.texture);
            up.pieces.clear();
            return;
        }
        up.pieces.push_back(std::move(piece));
    }
}

bool sameOwner(const std::weak_ptr<SDL_Renderer>& a, const SdlRendererPtr& b) {
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

constexpr SDL_Color kWhite{255, 255, 255, 255};

// Its output keeps its pixels from one frame to the next.
bool isSoftwareRenderer(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

// The parts of a picture that are not wholly transparent, as rectangles of blocks of pixels:
// a picture that comes, goes or changes changes the output only there (a blended pixel of no
// alpha leaves the output as it is). nullptr when that is (nearly) the whole picture.
std::shared_ptr<const std::vector<SDL_Rect>> footprintOf(const Image& img) {
    constexpr int kBlock = 8;
    constexpr size_t kMostParts = 256;
    const int cols = (img.width + kBlock - 1) / kBlock, rows = (img.height + kBlock - 1) / kBlock;
    std::vector<uint8_t> inked(static_cast<size_t>(cols) * rows, 0);
    size_t count = 0;
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * img.width * 4;
        for (int x = 0; x < img.width; ++x)
            if (row[x * 4 + 3]) {
                uint8_t& b = inked[static_cast<size_t>(y / kBlock) * cols + x / kBlock];
                count += !b;
                b = 1;
            }
    }
    if (count * 10 >= inked.size() * 9) return nullptr;
    // Runs of inked blocks along each row of blocks, a run joined to the one above it when both
    // span the same blocks.
    auto parts = std::make_shared<std::vector<SDL_Rect>>();
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < cols;) {
            if (!inked[static_cast<size_t>(by) * cols + bx]) {
                ++bx;
                continue;
            }
            int end = bx;
            while (end < cols && inked[static_cast<size_t>(by) * cols + end]) ++end;
            SDL_Rect run{bx * kBlock, by * kBlock, std::min(end * kBlock, img.width) - bx * kBlock,
                         std::min((by + 1) * kBlock, img.height) - by * kBlock};
            auto above = std::find_if(parts->begin(), parts->end(), [&](const SDL_Rect& r) {
                return r.x == run.x && r.w == run.w && r.y + r.h == run.y;
            });
            if (above != parts->end()) above->h += run.h;
            else parts->push_back(run);
            bx = end;
        }
        if (parts->size() > kMostParts) return nullptr;
    }
    return parts;
}

// The blocks of a picture whose pixels all (or: any of them) have an alpha that `is`; nullptr
// when no block is marked.
template <class Is>
std::shared_ptr<const BlockMap> blocksOf(const Image& img, bool all, Is is) {
    constexpr int kBlock = BlockMap::kBlock;
    auto blocks = std::make_shared<BlockMap>();
    blocks->columns = (img.width + kBlock - 1) / kBlock;
    blocks->rows = (img.height + kBlock - 1) / kBlock;
    blocks->marked.assign(static_cast<size_t>(blocks->columns) * blocks->rows, all ? 1 : 0);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * img.width * 4;
        for (int x = 0; x < img.width; ++x)
            if (is(row[x * 4 + 3]) != all)
                blocks->marked[static_cast<size_t>(y / kBlock) * blocks->columns + x / kBlock] = all ? 0 : 1;
    }
    bool any = false;
    for (uint8_t b : blocks->marked) any = any || b;
    return any ? blocks : nullptr;
}

// The opaque blocks of a picture; nullptr when none is.
std::shared_ptr<const BlockMap> solidBlocksOf(const Image& img) {
    return blocksOf(img, true, [](uint8_t alpha) { return alpha == 255; });
}

// The opaque pixels of a picture of at most kMostPixels (nullptr for a larger one).
std::shared_ptr<const OpaqueMask> opaqueMaskOf(const Image& img) {
    constexpr int64_t kMostPixels = 256 * 1024;
    if (static_cast<int64_t>(img.width) * img.height > kMostPixels) return nullptr;
    auto mask = std::make_shared<OpaqueMask>();
    mask->width = img.width;
    mask->height = img.height;
    mask->words = (img.width + 63) / 64;
    mask->bits.assign(static_cast<size_t>(mask->words) * img.height, 0);
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * img.width * 4;
        uint64_t* bits = mask->bits.data() + static_cast<size_t>(y) * mask->words;
        for (int x = 0; x < img.width; ++x)
            if (row[x * 4 + 3] == 255) bits[x / 64] |= uint64_t{1} << (x % 64);
    }
    return mask;
}

// The blocks of a picture that are not wholly clear (those of its footprint).
std::shared_ptr<const BlockMap> inkedBlocksOf(const Image& img) {
    return blocksOf(img, false, [](uint8_t alpha) { return alpha != 0; });
}

bool isUpright(const Affine& m) { return m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0; }

// A picture copied pixel for pixel: its inked parts on the output are exact (and do not overlap).
bool pixelForPixel(const SDL_Rect& bounds, const SDL_Rect& from) { return bounds.w == from.w && bounds.h == from.h; }

// The opaque pixels of a picture whose pixels are each clear or opaque, as rectangles (runs of a
// row, joined to the one above where they span the same pixels); nullptr for a picture with
// pixels in between, one opaque all over, or one of too many runs.
std::shared_ptr<const std::vector<SDL_Rect>> opaqueRunsOf(const Image& img) {
    constexpr size_t kMostRuns = 256;
    auto runs = std::make_shared<std::vector<SDL_Rect>>();
    for (int y = 0; y < img.height; ++y) {
        const uint8_t* row = img.rgba.data() + static_cast<size_t>(y) * img.width * 4;
        const size_t rowStart = runs->size();
        for (int x = 0; x < img.width;) {
            const uint8_t a = row[x * 4 + 3];
            if (a != 0 && a != 255) return nullptr;
            if (a == 0) {
                ++x;
                continue;
            }
            int end = x;
            while (end < img.width && row[end * 4 + 3] == 255) ++end;
            const auto rowBegins = runs->begin() + static_cast<std::ptrdiff_t>(rowStart);
            auto above = std::find_if(runs->begin(), rowBegins, [&](const SDL_Rect& r) {
                return r.x == x && r.w == end - x && r.y + r.h == y;
            });
            if (above != rowBegins) ++above->h;
            else runs->push_back({x, y, end - x, 1});
            if (runs->size() > kMostRuns) return nullptr;
            x = end;
        }
    }
    if (runs->size() == 1 && (*runs)[0].w == img.width && (*runs)[0].h == img.height) return nullptr;
    return runs;
}

// Of a picture whose opaque pixels are all of one colour (and whose other pixels are clear), a
// swatch of that colour: one pixel for each of its largest run's (as R, G, B, A bytes); empty for
// any other picture.
Image swatchPixels(const Image& img, const std::vector<SDL_Rect>& opaqueRuns) {
    Image swatch;
    const uint8_t* colour = nullptr;
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        const uint8_t* p = &img.rgba[i];
        if (p[3] == 0) continue;
        if (p[3] != 255 || (colour && std::memcmp(p, colour, 4) != 0)) return swatch;
        colour = p;
    }
    if (!colour) return swatch;
    for (const SDL_Rect& run : opaqueRuns) {
        swatch.width = std::max(swatch.width, run.w);
        swatch.height = std::max(swatch.height, run.h);
    }
    swatch.rgba.resize(static_cast<size_t>(swatch.width) * swatch.height * 4);
    for (size_t i = 0; i < swatch.rgba.size(); i += 4) std::memcpy(&swatch.rgba[i], colour, 4);
    return swatch;
}

// The inked parts of a large picture that is mostly clear, for keeping it in pieces (see
// inkedPartsOf); empty when it is kept whole.
std::vector<SDL_Rect> inkedPiecesOf(const Image& img) {
    std::vector<SDL_Rect> pieces;
    for (const PartPlace& p : inkedPlacesOf(img)) pieces.push_back({p.left, p.top, p.width, p.height});
    return pieces;
}

Image cropped(const Image& img, const SDL_Rect& r) {
    Image part;
    part.width = r.w;
    part.height = r.h;
    part.rgba.resize(static_cast<size_t>(r.w) * r.h * 4);
    for (int y = 0; y < r.h; ++y)
        std::memcpy(&part.rgba[static_cast<size_t>(y) * r.w * 4],
                    &img.rgba[(static_cast<size_t>(r.y + y) * img.width + r.x) * 4], static_cast<size_t>(r.w) * 4);
    return part;
}

// Calls f with each inked part of a call's picture on the output (see footprintOf), widened by a
// pixel for a stretched picture's filtering and never beyond what the call may touch; until f
// says false. The whole of bounds when the picture has no footprint.
template <class F>
void forEachInkedPart(const SDL_Rect& bounds, const std::vector<SDL_Rect>* footprint, const SDL_Rect& from, F f) {
    if (!footprint) {
        f(bounds);
        return;
    }
    const double sx = static_cast<double>(bounds.w) / from.w, sy = static_cast<double>(bounds.h) / from.h;
    const int widen = pixelForPixel(bounds, from) ? 0 : 1;
    for (const SDL_Rect& part : *footprint) {
        SDL_Rect inSource;
        if (!SDL_IntersectRect(&part, &from, &inSource)) continue;
        const int left = bounds.x + static_cast<int>(std::floor((inSource.x - from.x) * sx)) - widen;
        const int top = bounds.y + static_cast<int>(std::floor((inSource.y - from.y) * sy)) - widen;
        const int right = bounds.x + static_cast<int>(std::ceil((inSource.x + inSource.w - from.x) * sx)) + widen;
        const int bottom = bounds.y + static_cast<int>(std::ceil((inSource.y + inSource.h - from.y) * sy)) + widen;
        const SDL_Rect onOutput{left, top, right - left, bottom - top};
        SDL_Rect clipped;
        if (SDL_IntersectRect(&onOutput, &bounds, &clipped) && !f(clipped)) return;
    }
}

// The gradient's colour at t (0 at the start colour, 1 at the end colour).
SDL_Color mixColor(Color4B start, Color4B end, float t) {
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    return {mix(start.r, end.r), mix(start.g, end.g), mix(start.b, end.b), mix(start.a, end.a)};
}

}  // namespace

bool BlockMap::covers(const SDL_Rect& r) const {
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0) return false;
    const int x1 = (r.x + r.w - 1) / kBlock, y1 = (r.y + r.h - 1) / kBlock;
    if (x1 >= columns || y1 >= rows) return false;
    for (int by = r.y / kBlock; by <= y1; ++by)
        for (int bx = r.x / kBlock; bx <= x1; ++bx)
            if (!marked[static_cast<size_t>(by) * columns + bx]) return false;
    return true;
}

bool OpaqueMask::covers(const SDL_Rect& r) const {
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > width || r.y + r.h > height) return false;
    // Within the mask every side fits in 16 bits (it holds at most 256 K pixels, and one wider
    // than 64 K is asked anew).
    if (r.x + r.w > 0xFFFF || r.y + r.h > 0xFFFF) return scan(r);
    const uint64_t key = static_cast<uint64_t>(r.x) | static_cast<uint64_t>(r.y) << 16 |
                         static_cast<uint64_t>(r.w) << 32 | static_cast<uint64_t>(r.h) << 48;
    if (auto it = answers_.find(key); it != answers_.end()) return it->second;
    constexpr size_t kMostAnswers = 1024;
    if (answers_.size() >= kMostAnswers) answers_.clear();
    return answers_[key] = scan(r);
}

bool OpaqueMask::scan(const SDL_Rect& r) const {
    for (int y = r.y; y < r.y + r.h; ++y) {
        const uint64_t* bits = this->bits.data() + static_cast<size_t>(y) * words;
        for (int x = r.x; x < r.x + r.w;) {
            // The bits of this word from x to the end of the rectangle or of the word.
            const int from = x % 64, to = std::min(64, from + (r.x + r.w - x));
            const uint64_t want = (to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1) & ~((uint64_t{1} << from) - 1);
            if ((bits[x / 64] & want) != want) return false;
            x += to - from;
        }
    }
    return true;
}

bool BlockMap::touches(const SDL_Rect& r) const {
    if (r.w <= 0 || r.h <= 0) return false;
    const int x0 = std::max(r.x, 0) / kBlock, y0 = std::max(r.y, 0) / kBlock;
    const int x1 = std::min((r.x + r.w - 1) / kBlock, columns - 1), y1 = std::min((r.y + r.h - 1) / kBlock, rows - 1);
    for (int by = y0; by <= y1; ++by)
        for (int bx = x0; bx <= x1; ++bx)
            if (marked[static_cast<size_t>(by) * columns + bx]) return true;
    return false;
}

SdlRenderer::SdlRenderer(SdlRendererPtr renderer)
    : renderer_(std::move(renderer)), software_(isSoftwareRenderer(renderer_.get())) {}

SdlRenderer::~SdlRenderer() = default;

void SdlRenderer::sceneDrawn() {
    // The afterglow's fades are drawn over the scene, as calls of their own.
    fadesAdded_ = true;
    if (!afterglow_) return;
    for (const Afterglow::Fade& fade : afterglow_->endFrame()) addFade(fade);
    if (afterglow_->fading()) animating_ = true;
}

void SdlRenderer::beginFrame(const Letterbox& box) {
    fadesAdded_ = false;
    box_ = box;
    if (!(box.scene == uprightBox_.scene && box.output == uprightBox_.output)) {
        forgetUprightCalls();
        uprightBox_ = box;
    }
    keepingSubtrees_ = software_;
    subtreesNow_.clear();
    openSubtrees_.clear();
    letGoAtStart_ = texturesLetGo.load(std::memory_order_relaxed);
    ++frames_;
    animating_ = false;
    items_.clear();
    uprightNow_.clear();
    uprightNext_ = 0;
    Rect a = box.area();
    sceneClip_ = {static_cast<int>(std::lround(a.minX())), static_cast<int>(std::lround(a.minY())),
                  static_cast<int>(std::lround(a.size.width)), static_cast<int>(std::lround(a.size.height))};
}

void SdlRenderer::endFrame() {
    SDL_Renderer* r = renderer_.get();
    const bool sameOutput = lastOutput_.width == box_.output.width && lastOutput_.height == box_.output.height;
    if (!fadesAdded_) sceneDrawn();
    // Only the software renderer's output keeps its pixels from one frame to the next.
    const bool whole = whole_ || !software_ || !sameOutput || !findChanges();
    SDL_RenderSetViewport(r, nullptr);
    if (whole) {
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderClear(r);
        SDL_RenderSetClipRect(r, &sceneClip_);
        drawItems(nullptr);
        drawnShare_ = 1;
        drewWhole_ = true;
    } else {
        double area = 0;
        drewWhole_ = false;
        drawnParts_.clear();
        indexByPlace();
        for (const SDL_Rect& part : dirty_) {
            SDL_Rect clip;
            if (!SDL_IntersectRect(&part, &sceneClip_, &clip)) continue;
            drawnParts_.push_back(clip);
            area += static_cast<double>(clip.w) * clip.h;
            drawPart(clip);
        }
        const double sceneArea = static_cast<double>(sceneClip_.w) * sceneClip_.h;
        drawnShare_ = sceneArea > 0 ? static_cast<float>(area / sceneArea) : 0;
    }
    SDL_RenderSetClipRect(r, nullptr);
    whole_ = false;
    lastOutput_ = box_.output;
    std::swap(items_, lastItems_);
    std::swap(uprightNow_, uprightLast_);
    uprightNow_.clear();
    uprightNext_ = 0;
    keepSubtrees();
    // The kept calls go too: a kept call does not keep its stretched copy in use (so at least
    // every 120 frames each is worked out anew), and they name pictures that may be let go.
    if (frames_ % 120 == 0) forgetUprightCalls();
    if (frames_ % 120 == 0) {
        dropDeadLabels();
        dropUnusedStretched();
        dropUnusedParts();
    }
}

void SdlRenderer::keepSubtrees() {
    std::swap(subtreesNow_, subtreesLast_);
    subtreesNow_.clear();
    lastSubtreeOf_.clear();
    // A texture let go of in the course of the frame may be named by its calls.
    const uint64_t letGo = texturesLetGo.load(std::memory_order_relaxed);
    if (!keepingSubtrees_ || letGo != letGoAtStart_) subtreesLast_.clear();
    letGoAtLastEnd_ = letGo;
    for (size_t k = 0; k < subtreesLast_.size(); ++k)
        lastSubtreeOf_.emplace_back(subtreesLast_[k].node, static_cast<uint32_t>(k));
    std::sort(lastSubtreeOf_.begin(), lastSubtreeOf_.end());
}

bool SdlRenderer::drawKeptSubtree(const Node& node, uint64_t version, const Affine& world) {
    if (!keepingSubtrees_ || letGoAtStart_ != letGoAtLastEnd_ ||
        texturesLetGo.load(std::memory_order_relaxed) != letGoAtStart_)
        return false;
    auto at = std::lower_bound(lastSubtreeOf_.begin(), lastSubtreeOf_.end(), &node,
                               [](const std::pair<const Node*, uint32_t>& e, const Node* n) { return e.first < n; });
    if (at == lastSubtreeOf_.end() || at->first != &node) return false;
    const KeptSubtree& kept = subtreesLast_[at->second];
    if (kept.version != version || std::memcmp(&kept.world, &world, sizeof world) != 0) return false;
    const auto itemsFrom = static_cast<uint32_t>(items_.size());
    const auto uprightFrom = static_cast<uint32_t>(uprightNow_.size());
    items_.insert(items_.end(), lastItems_.begin() + kept.itemsFrom, lastItems_.begin() + kept.itemsTo);
    // Its upright calls, as if made again: the afterglow is told of their pictures.
    for (uint32_t k = kept.uprightFrom; k < kept.uprightTo; ++k) {
        UprightCall call = uprightLast_[k];
        if (call.drawn) call.item = call.item - kept.itemsFrom + itemsFrom;
        if (call.toldAfterglow && afterglow_ && call.key.picture)
            afterglow_->drawn(*call.key.picture, call.key.texture, call.key.textureId, call.key.source, call.bounds,
                              call.flip);
        uprightNow_.push_back(call);
    }
    uprightNext_ = kept.uprightTo;
    carrySubtree(at->second, itemsFrom, uprightFrom);
    return true;
}

void SdlRenderer::carrySubtree(uint32_t last, uint32_t itemsFrom, uint32_t uprightFrom) {
    const KeptSubtree& outer = subtreesLast_[last];
    const auto innerFrom = static_cast<uint32_t>(subtreesNow_.size());
    for (uint32_t k = outer.innerFrom; k <= last; ++k) {
        KeptSubtree s = subtreesLast_[k];
        s.itemsFrom = s.itemsFrom - outer.itemsFrom + itemsFrom;
        s.itemsTo = s.itemsTo - outer.itemsFrom + itemsFrom;
        s.uprightFrom = s.uprightFrom - outer.uprightFrom + uprightFrom;
        s.uprightTo = s.uprightTo - outer.uprightFrom + uprightFrom;
        s.innerFrom = s.innerFrom - outer.innerFrom + innerFrom;
        subtreesNow_.push_back(s);
    }
}

void SdlRenderer::subtreeBegins() {
    openSubtrees_.push_back({static_cast<uint32_t>(items_.size()), static_cast<uint32_t>(uprightNow_.size()),
                             static_cast<uint32_t>(subtreesNow_.size())});
}

void SdlRenderer::subtreeEnds(const Node& node, uint64_t version, const Affine& world) {
    if (openSubtrees_.empty()) return;
    const OpenSubtree open = openSubtrees_.back();
    openSubtrees_.pop_back();
    if (!keepingSubtrees_) return;
    subtreesNow_.push_back({&node, version, world, open.itemsFrom, static_cast<uint32_t>(items_.size()),
                            open.uprightFrom, static_cast<uint32_t>(uprightNow_.size()), open.innerFrom});
}

void SdlRenderer::present(SDL_Window* window) {
    SDL_Renderer* r = renderer_.get();
    if (software_ && !drewWhole_ && window && SDL_GetRenderer(window) == r) {
        SDL_RenderFlush(r);
        if (drawnParts_.empty()) return;
        if (SDL_UpdateWindowSurfaceRects(window, drawnParts_.data(), static_cast<int>(drawnParts_.size())) == 0) return;
    }
    SDL_RenderPresent(r);
}

void SdlRenderer::deviceReset() {
    ++generation_;
    forgetUprightCalls();
    if (afterglow_) afterglow_->clear();
    labels_.clear();
    stretched_.clear();
    partPictures_.clear();
    keptBytes_ = 0;
    partsSeen_.clear();
    whole_ = true;
}

void SdlRenderer::replaceRenderer(SdlRendererPtr renderer) {
    deviceReset();
    items_.clear();
    lastItems_.clear();
    renderer_ = std::move(renderer);
    software_ = isSoftwareRenderer(renderer_.get());
}

namespace {

// A hash of the bytes of each value, eight at a time.
struct Hasher {
    uint64_t h = 1469598103934665603ull;
    template <class T>
    void add(const T& v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        size_t i = 0;
        if constexpr (sizeof(T) >= 8) {
            for (; i + 8 <= sizeof(T); i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                mix(word);
            }
        }
        if (i < sizeof(T)) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof(T) - i);
            mix(word);
        }
    }
    void mix(uint64_t word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
};

bool contains(const SDL_Rect& outer, const SDL_Rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The whole output pixels that a span of output coordinates may touch, with a pixel to spare.
SDL_Rect boundsOf(float x0, float y0, float x1, float y1) {
    int left = static_cast<int>(std::floor(x0)) - 1, top = static_cast<int>(std::floor(y0)) - 1;
    int right = static_cast<int>(std::ceil(x1)) + 1, bottom = static_cast<int>(std::ceil(y1)) + 1;
    return {left, top, right - left, bottom - top};
}

}  // namespace

void SdlRenderer::add(Item item) {
    Hasher h;
    h.add(item.kind);
    h.add(item.textureId);
    switch (item.kind) {
    case Item::Copy:
        h.add(item.source);
        h.add(item.dest);
        h.add(item.flip);
        h.add(item.alpha);
        break;
    case Item::Quad:
        for (const SDL_Vertex& v : item.vertices) {
            h.add(v.position);
            h.add(v.color);
            h.add(v.tex_coord);
        }
        h.add(item.blend);
        break;
    case Item::Rows:
        h.add(item.size);
        h.add(item.start);
        h.add(item.end);
        h.add(item.dirY);
        h.add(item.world);
        h.add(item.blend);
        break;
    }
    item.signature = h.h;
    items_.push_back(std::move(item));
}

void SdlRenderer::execute(const Item& item, const SDL_Rect* limit) {
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_Renderer* r = renderer_.get();
    switch (item.kind) {
    case Item::Copy:
        if (item.opaqueRuns) {
            copyOpaqueRuns(item);
            break;
        }
        if (item.alpha != 255) SDL_SetTextureAlphaMod(item.texture, item.alpha);
        if (item.solid) SDL_SetTextureBlendMode(item.texture, SDL_BLENDMODE_NONE);
        SDL_RenderCopyExF(r, item.texture, &item.source, &item.dest, 0, nullptr,
                          static_cast<SDL_RendererFlip>(item.flip));
        if (item.solid) SDL_SetTextureBlendMode(item.texture, SDL_BLENDMODE_BLEND);
        if (item.alpha != 255) SDL_SetTextureAlphaMod(item.texture, 255);
        break;
    case Item::Quad:
        if (!item.texture) SDL_SetRenderDrawBlendMode(r, item.blend);
        SDL_RenderGeometry(r, item.texture, item.vertices, 4, kIndices, 6);
        break;
    case Item::Rows:
        SDL_SetRenderDrawBlendMode(r, item.blend);
        fillRowsUpright(item.size, item.start, item.end, item.dirY, item.world, limit);
        break;
    }
}

void SdlRenderer::copyOpaqueRuns(const Item& item) {
    SDL_Renderer* r = renderer_.get();
    // Faded, the opaque pixels are blended as the whole picture's would be; the clear ones would
    // leave the output as it is either way.
    if (item.alpha != 255) SDL_SetTextureAlphaMod(item.texture, item.alpha);
    else SDL_SetTextureBlendMode(item.texture, SDL_BLENDMODE_NONE);
    for (const SDL_Rect& run : *item.opaqueRuns) {
        SDL_Rect from;
        if (!SDL_IntersectRect(&run, &item.source, &from)) continue;
        const SDL_Rect to{item.bounds.x + from.x - item.source.x, item.bounds.y + from.y - item.source.y, from.w, from.h};
        // Every opaque pixel of a picture kept as a swatch is the swatch's.
        const SDL_Rect inSwatch{0, 0, from.w, from.h};
        SDL_RenderCopy(r, item.texture, item.swatch ? &inSwatch : &from, &to);
    }
    if (item.alpha != 255) SDL_SetTextureAlphaMod(item.texture, 255);
    else SDL_SetTextureBlendMode(item.texture, SDL_BLENDMODE_BLEND);
}

size_t SdlRenderer::coverOf(const SDL_Rect& part) const {
    for (size_t k = near_.size(); k-- > 0;) {
        const Item& item = items_[near_[k]];
        if (item.solid && contains(item.bounds, part)) return near_[k];
    }
    return items_.size();
}

void SdlRenderer::indexByPlace() {
    constexpr int kMostSquares = 16;  // a call touching more is listed among the wide ones
    placeColumns_ = std::max(1, (static_cast<int>(box_.output.width) + kPlaceSquare - 1) / kPlaceSquare);
    placeRows_ = std::max(1, (static_cast<int>(box_.output.height) + kPlaceSquare - 1) / kPlaceSquare);
    callsBySquare_.resize(static_cast<size_t>(placeColumns_) * placeRows_);
    for (auto& calls : callsBySquare_) calls.clear();
    wideCalls_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        const SDL_Rect& b = items_[i].bounds;
        if (b.w <= 0 || b.h <= 0) continue;
        const int x0 = std::clamp(b.x / kPlaceSquare, 0, placeColumns_ - 1);
        const int x1 = std::clamp((b.x + b.w - 1) / kPlaceSquare, 0, placeColumns_ - 1);
        const int y0 = std::clamp(b.y / kPlaceSquare, 0, placeRows_ - 1);
        const int y1 = std::clamp((b.y + b.h - 1) / kPlaceSquare, 0, placeRows_ - 1);
        if (b.x < 0 || b.y < 0 || (x1 - x0 + 1) * (y1 - y0 + 1) > kMostSquares) {
            wideCalls_.push_back(static_cast<uint32_t>(i));
            continue;
        }
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                callsBySquare_[static_cast<size_t>(y) * placeColumns_ + x].push_back(static_cast<uint32_t>(i));
    }
}

void SdlRenderer::nearCalls(const SDL_Rect& part) {
    // A bit a call: listed in several squares, a call is still taken once, in drawing order.
    nearBits_.assign((items_.size() + 63) / 64, 0);
    auto mark = [this](uint32_t i) { nearBits_[i / 64] |= uint64_t{1} << (i % 64); };
    for (uint32_t i : wideCalls_) mark(i);
    const int x0 = std::clamp(part.x / kPlaceSquare, 0, placeColumns_ - 1);
    const int x1 = std::clamp((part.x + part.w - 1) / kPlaceSquare, 0, placeColumns_ - 1);
    const int y0 = std::clamp(part.y / kPlaceSquare, 0, placeRows_ - 1);
    const int y1 = std::clamp((part.y + part.h - 1) / kPlaceSquare, 0, placeRows_ - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (uint32_t i : callsBySquare_[static_cast<size_t>(y) * placeColumns_ + x]) mark(i);
    near_.clear();
    for (size_t w = 0; w < nearBits_.size(); ++w)
        for (uint64_t bits = nearBits_[w]; bits; bits &= bits - 1)
            near_.push_back(static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits))));
}

void SdlRenderer::drawPart(const SDL_Rect& part) {
    SDL_Renderer* r = renderer_.get();
    nearCalls(part);
    if (coverOf(part) == items_.size() && splitUnderCovers(part)) {
        // Each piece from the opaque picture under it (the cells' tiles under a part that
        // spans several), not the whole part from the background up.
        const std::vector<SDL_Rect> pieces = std::move(pieces_);
        for (const SDL_Rect& piece : pieces) {
            SDL_RenderSetClipRect(r, &piece);
            drawItems(&piece);
        }
        pieces_ = std::move(pieces);
        return;
    }
    SDL_RenderSetClipRect(r, &part);
    drawItems(&part);
}

bool SdlRenderer::splitUnderCovers(const SDL_Rect& part) {
    constexpr size_t kMostPieces = 32;
    pieces_.clear();
    int64_t area = 0;
    for (size_t k = near_.size(); k-- > 0;) {
        const Item& item = items_[near_[k]];
        // A call that must not be cut stays whole in one part.
        if (!item.cuttable && overlaps(item.bounds, part)) return false;
        SDL_Rect piece;
        if (!item.solid || !SDL_IntersectRect(&item.bounds, &part, &piece)) continue;
        if (std::any_of(pieces_.begin(), pieces_.end(), [&](const SDL_Rect& p) { return overlaps(p, piece); }))
            continue;
        if (pieces_.size() == kMostPieces) return false;
        pieces_.push_back(piece);
        area += static_cast<int64_t>(piece.w) * piece.h;
    }
    // The pieces, apart from one another, fill the part.
    return pieces_.size() > 1 && area == static_cast<int64_t>(part.w) * part.h;
}

void SdlRenderer::drawItems(const SDL_Rect* limit) {
    if (!limit) {
        for (const Item& item : items_) execute(item, nullptr);
        return;
    }
    nearCalls(*limit);
    size_t from = coverOf(*limit);
    if (from == items_.size()) {
        SDL_Renderer* r = renderer_.get();
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
        SDL_RenderFillRect(r, limit);
        from = 0;
    }
    collectShown(*limit, from);
    const uint64_t key = from < items_.size() && items_[from].solid ? partKey(*limit) : 0;
    if (key) {
        if (auto it = partPictures_.find(key); it != partPictures_.end()) {
            it->second.lastFrame = frames_;
            SDL_RenderCopy(renderer_.get(), it->second.texture.get(), nullptr, limit);
            return;
        }
    }
    for (uint32_t i : shown_) drawWithin(items_[i], *limit);
    if (key) keepPart(key, *limit);
}

void SdlRenderer::collectShown(const SDL_Rect& limit, size_t from) {
    shown_.clear();
    for (uint32_t i : near_) {
        if (i < from) continue;
        const Item& item = items_[i];
        if (!overlaps(item.bounds, limit)) continue;
        if (inkedWithin(item, limit)) shown_.push_back(static_cast<uint32_t>(i));
    }
}

bool SdlRenderer::inkedWithin(const Item& item, const SDL_Rect& limit) {
    if (item.inked && pixelForPixel(item.bounds, item.pictureSource)) {
        // The blocks of the picture under the limit.
        SDL_Rect within;
        if (!SDL_IntersectRect(&item.bounds, &limit, &within)) return false;
        const SDL_Rect inPicture{within.x - item.bounds.x + item.pictureSource.x,
                                 within.y - item.bounds.y + item.pictureSource.y, within.w, within.h};
        return item.inked->touches(inPicture);
    }
    bool inked = false;
    forEachInkedPart(item.bounds, item.footprint.get(), item.pictureSource, [&](const SDL_Rect& part) {
        inked = overlaps(part, limit);
        return !inked;
    });
    return inked;
}

void SdlRenderer::drawWithin(const Item& item, const SDL_Rect& limit) {
    if (!(item.footprint && item.cuttable && pixelForPixel(item.bounds, item.pictureSource))) {
        execute(item, &limit);
        return;
    }
    // Only where the picture is inked (its parts do not overlap): the rest of it would leave the
    // output as it is.
    bool drawn = false;
    forEachInkedPart(item.bounds, item.footprint.get(), item.pictureSource, [&](const SDL_Rect& part) {
        SDL_Rect inked;
        if (!SDL_IntersectRect(&part, &limit, &inked)) return true;
        SDL_RenderSetClipRect(renderer_.get(), &inked);
        execute(item, &inked);
        drawn = true;
        return true;
    });
    if (drawn) SDL_RenderSetClipRect(renderer_.get(), &limit);
}

uint64_t SdlRenderer::partKey(const SDL_Rect& part) const {
    // Kept small: a cell's size or so (a larger part seldom comes again the same).
    constexpr int kLargest = 160;
    if (part.w > kLargest || part.h > kLargest) return 0;
    Hasher h;
    h.add(part.w);
    h.add(part.h);
    for (uint32_t i : shown_) {
        const Item& item = items_[i];
        // Copies pixel for pixel only: they give the same pixels at any whole-pixel offset.
        if (item.kind != Item::Copy || item.flip != SDL_FLIP_NONE || item.source.w != item.bounds.w ||
            item.source.h != item.bounds.h)
            return 0;
        h.add(item.textureId);
        h.add(reinterpret_cast<uintptr_t>(item.texture));
        h.add(item.source);
        h.add(item.bounds.x - part.x);
        h.add(item.bounds.y - part.y);
        h.add(item.bounds.w);
        h.add(item.bounds.h);
        h.add(item.alpha);
    }
    return h.h ? h.h : 1;
}

void SdlRenderer::keepPart(uint64_t key, const SDL_Rect& part) {
    // A game in hard play with the afterglow draws 250 - 380 parts within two seconds (cells
    // over the tiles of their places, each step of their fades): kept as fewer, the rest were
    // drawn anew every time, blends of the fades included.
    constexpr size_t kMostKept = 512;
    constexpr size_t kMostBytes = 4 << 20;  // about 440 cells at 1080x1920, 1750 at 540x960
    auto [seen, first] = partsSeen_.try_emplace(key, frames_);
    const size_t bytes = static_cast<size_t>(part.w) * part.h * 4;
    if (first || partPictures_.size() >= kMostKept || keptBytes_ + bytes > kMostBytes) {
        seen->second = frames_;
        return;
    }
    partsSeen_.erase(seen);
    SDL_Renderer* r = renderer_.get();
    Uint32 format = outputFormat_;
    if (SDL_Window* window = SDL_RenderGetWindow(r)) {
        const SDL_Surface* surface = SDL_GetWindowSurface(window);
        format = surface ? surface->format->format : Uint32{SDL_PIXELFORMAT_UNKNOWN};
    }
    if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BYTESPERPIXEL(format) != 4) return;
    PartPicture picture;
    picture.lastFrame = frames_;
    picture.texture.reset(SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STATIC, part.w, part.h));
    if (!picture.texture) return;
    partPixels_.resize(static_cast<size_t>(part.w) * part.h * 4);
    if (SDL_RenderReadPixels(r, &part, format, partPixels_.data(), part.w * 4) != 0 ||
        SDL_UpdateTexture(picture.texture.get(), nullptr, partPixels_.data(), part.w * 4) != 0)
        return;
    SDL_SetTextureBlendMode(picture.texture.get(), SDL_BLENDMODE_NONE);
    picture.bytes = bytes;
    keptBytes_ += bytes;
    partPictures_.emplace(key, std::move(picture));
}

void SdlRenderer::dropUnusedParts() {
    // Kept while drawn in the last two seconds.
    std::erase_if(partPictures_, [this](const auto& kept) {
        if (frames_ - kept.second.lastFrame <= 120) return false;
        keptBytes_ -= kept.second.bytes;
        return true;
    });
    std::erase_if(partsSeen_, [this](const auto& seen) { return frames_ - seen.second > 120; });
}

void SdlRenderer::addDirty(SDL_Rect r) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < dirty_.size(); ++i) {
            if (!overlaps(dirty_[i], r)) continue;
            SDL_UnionRect(&dirty_[i], &r, &r);
            dirty_.erase(dirty_.begin() + static_cast<std::ptrdiff_t>(i));
            merged = true;
            break;
        }
    }
    dirty_.push_back(r);
}

void SdlRenderer::addDirtyUnder(const Item& item) {
    forEachInkedPart(item.bounds, item.footprint.get(), item.pictureSource, [this](const SDL_Rect& part) {
        addDirty(part);
        return true;
    });
}

bool SdlRenderer::findChanges() {
    dirty_.clear();
    // The calls that stayed as they were: the common start and end of both frames, and between
    // them the calls found reading both frames side by side (when few others changed), or else
    // the longest run of calls found in both frames in the same order (the k-th call of a
    // signature in one frame matched with the k-th in the other). Every other call of either frame is a part of
    // the output that changed, came or went.
    const size_t n = items_.size(), m = lastItems_.size();
    size_t head = 0;
    while (head < n && head < m && items_[head].signature == lastItems_[head].signature) ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head &&
           items_[n - 1 - tail].signature == lastItems_[m - 1 - tail].signature)
        ++tail;
    keptNow_.assign(n, false);
    keptLast_.assign(m, false);
    if (!keepInStep(head, tail)) keepLongestRun(head, tail);
    for (size_t j = head; j < m - tail; ++j)
        if (!keptLast_[j]) addDirtyUnder(lastItems_[j]);
    for (size_t i = head; i < n - tail; ++i)
        if (!keptNow_[i]) addDirtyUnder(items_[i]);
    return growAndWeigh();
}

bool SdlRenderer::keepInStep(size_t head, size_t tail) {
    // Both frames read side by side: a call found in both is kept; where they differ, the calls
    // that came (or went) up to the next one found in both are changed, or else the two calls
    // at that place. Only while few changed: past that the longest run finds more to keep.
    constexpr size_t kMostChanged = 48, kLookAhead = 8;
    const size_t endNow = items_.size() - tail, endLast = lastItems_.size() - tail;
    auto same = [this](size_t now, size_t last) { return items_[now].signature == lastItems_[last].signature; };
    size_t i = head, j = head, changed = 0;
    while (i < endNow && j < endLast && changed <= kMostChanged) {
        if (same(i, j)) {
            keptNow_[i++] = true;
            keptLast_[j++] = true;
            continue;
        }
        size_t came = 0, went = 0;
        for (size_t d = 1; d <= kLookAhead && !came && !went; ++d) {
            if (i + d < endNow && same(i + d, j)) came = d;
            else if (j + d < endLast && same(i, j + d)) went = d;
        }
        if (!came && !went) came = went = 1;  // this call changed in place
        i += came;
        j += went;
        changed += came + went;
    }
    changed += (endNow - i) + (endLast - j);
    if (changed <= kMostChanged) return true;
    std::fill(keptNow_.begin(), keptNow_.end(), false);
    std::fill(keptLast_.begin(), keptLast_.end(), false);
    return false;
}

void SdlRenderer::keepLongestRun(size_t head, size_t tail) {
    const size_t n = items_.size(), m = lastItems_.size();
    auto sortedMiddle = [head](const std::vector<Item>& items, size_t end, std::vector<std::pair<uint64_t, uint32_t>>& out) {
        out.clear();
        for (size_t i = head; i < end; ++i) out.emplace_back(items[i].signature, static_cast<uint32_t>(i));
        std::sort(out.begin(), out.end());
    };
    sortedMiddle(items_, n - tail, sortedNow_);
    sortedMiddle(lastItems_, m - tail, sortedLast_);
    constexpr uint32_t kNone = ~0u;
    matchOf_.assign(n, kNone);
    for (size_t a = 0, b = 0; a < sortedNow_.size() && b < sortedLast_.size();) {
        if (sortedNow_[a].first < sortedLast_[b].first) ++a;
        else if (sortedLast_[b].first < sortedNow_[a].first) ++b;
        else matchOf_[sortedNow_[a++].second] = sortedLast_[b++].second;
    }
    // The longest run in the same order: the longest increasing run of matched places.
    runEnds_.clear();
    previous_.assign(n, kNone);
    for (size_t i = head; i < n - tail; ++i) {
        const uint32_t place = matchOf_[i];
        if (place == kNone) continue;
        auto at = std::lower_bound(runEnds_.begin(), runEnds_.end(), place,
                                   [this](uint32_t end, uint32_t p) { return matchOf_[end] < p; });
        previous_[i] = at == runEnds_.begin() ? kNone : *(at - 1);
        if (at == runEnds_.end()) runEnds_.push_back(static_cast<uint32_t>(i));
        else *at = static_cast<uint32_t>(i);
    }
    for (uint32_t i = runEnds_.empty() ? kNone : runEnds_.back(); i != kNone; i = previous_[i]) {
        keptNow_[i] = true;
        keptLast_[matchOf_[i]] = true;
    }
}

bool SdlRenderer::growAndWeigh() {
    // What a limit would cut differently is drawn whole: the part grows to hold it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Item& item : items_) {
            if (item.cuttable) continue;
            for (const SDL_Rect& part : dirty_)
                if (overlaps(item.bounds, part) && !contains(part, item.bounds)) {
                    addDirty(item.bounds);
                    grew = true;
                    break;
                }
            if (grew) break;
        }
    }
    double area = 0;
    for (const SDL_Rect& part : dirty_) {
        SDL_Rect clip;
        if (SDL_IntersectRect(&part, &sceneClip_, &clip)) area += static_cast<double>(clip.w) * clip.h;
    }
    // Most of the frame changed: drawing it whole is as quick.
    return area <= 0.6 * static_cast<double>(sceneClip_.w) * sceneClip_.h;
}

void SdlRenderer::dropDeadLabels() {
    for (auto it = labels_.begin(); it != labels_.end();) {
        if (it->second.owner.expired()) it = labels_.erase(it);
        else ++it;
    }
}

namespace {

// Where the output keeps its pixels, what a change of this picture touches.
std::shared_ptr<const PictureShape> shapeOf(const Image& img) {
    auto s = std::make_shared<PictureShape>();
    s->footprint = footprintOf(img);
    if (s->footprint) s->inked = inkedBlocksOf(img);
    s->solid = solidBlocksOf(img);
    if (s->solid) s->opaque = opaqueMaskOf(img);
    s->opaqueRuns = opaqueRunsOf(img);
    return s;
}

SDL_Texture* textureOf(SDL_Renderer* r, const Image& img, Uint32 format) {
    SDL_Texture* t = SDL_CreateTexture(r, format, SDL_TEXTUREACCESS_STATIC, img.width, img.height);
    if (!t || SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.width * 4) != 0) {
        if (t) SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    return t;
}

}  // namespace

SDL_Texture* SdlRenderer::upload(const Image& img, bool crisp, std::shared_ptr<const PictureShape>* shape,
                                 Uint32 format) {
    SDL_Texture* t = textureOf(renderer_.get(), img, format);
    if (!t) return nullptr;
    // A crisp picture is stretched (into its copy at the drawn size, or by the GPU) by taking the
    // nearest pixel: its edges stay whole pixels.
    SDL_SetTextureScaleMode(t, crisp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (software_) *shape = shapeOf(img);
    return t;
}

SDL_Texture* SdlRenderer::uploadSwatch(const Image& img, std::shared_ptr<const PictureShape>* shape) {
    auto s = shapeOf(img);
    if (!s->opaqueRuns) return nullptr;
    const Image swatch = swatchPixels(img, *s->opaqueRuns);
    if (swatch.rgba.empty()) return nullptr;
    SDL_Texture* t = textureOf(renderer_.get(), swatch, SDL_PIXELFORMAT_RGBA32);
    if (t) *shape = std::move(s);
    return t;
}

SDL_Texture* SdlRenderer::textureFor(const Texture2D& texture, uint64_t& id, const PictureShape** shape) {
    if (auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
        up && up->generation == generation_ && sameOwner(up->owner, renderer_)) {
        id = up->id;
        *shape = up->shape.get();
        return up->texture;
    }

    auto up = std::make_shared<UploadedTexture>();
    up->owner = renderer_;
    up->generation = generation_;
    up->id = nextTextureId_++;
    // A picture decoded in its inked parts (the software renderer's) is uploaded as those.
    if (software_ && texture.storedParts()) {
        uploadPieces(*texture.storedParts(), *up, nextTextureId_,
                     [&](const Image& pixels, std::shared_ptr<const PictureShape>* shape) {
                         return upload(pixels, texture.crisp(), shape);
                     });
        if (!up->pieces.empty()) {
            up->inPieces = true;
            texture.releaseStored();
            texture.backendHandle = up;
            id = up->id;
            *shape = up->shape.get();
            return up->texture;
        }
    }
    const Image& img = texture.stored();
    if (img.width > 0 && img.height > 0) {
        // The software renderer keeps a large picture that is mostly clear as its inked parts
        // (the board's cells, which the afterglow follows, are small or decoded on demand).
        if (software_ && !texture.decodedOnDemand())
            for (const SDL_Rect& r : inkedPiecesOf(img)) {
                UploadedTexture::Piece piece;
                piece.texture = upload(cropped(img, r), texture.crisp(), &piece.shape);
                piece.id = nextTextureId_++;
                piece.part = {r.x, r.y, r.w, r.h};
                if (piece.texture) up->pieces.push_back(std::move(piece));
                else up->pieces.clear();
            }
        up->inPieces = !up->pieces.empty();
        if (software_ && texture.decodedOnDemand()) up->swatch = uploadSwatch(img, &up->shape);
        if (up->swatch) {
            if (afterglow_) afterglow_->uploaded(texture, up->id);
        } else if (up->pieces.empty()) {
            up->texture = upload(img, texture.crisp(), &up->shape);
            if (!up->texture)
                logTag("engine", "window: cannot upload \"%s\" (%dx%d): %s", texture.getPath().c_str(), img.width,
                       img.height, SDL_GetError());
            else if (afterglow_)
                afterglow_->uploaded(texture, up->id);
        }
        // The renderer has its own copy now: one copy of each picture is enough.
        if (up->texture || up->swatch || !up->pieces.empty()) texture.releaseStored();
    }
    texture.backendHandle = up;
    id = up->id;
    *shape = up->shape.get();
    return up->texture;
}

size_t SdlRenderer::piecesOf(const Texture2D& texture) {
    const auto* up = static_cast<const UploadedTexture*>(texture.backendHandle.get());
    return up ? up->pieces.size() + up->stretchedPieces.size() : 0;
}

bool SdlRenderer::keptInPieces(const Texture2D& texture) {
    const auto* up = static_cast<const UploadedTexture*>(texture.backendHandle.get());
    return up && up->inPieces;
}

void SdlRenderer::letGoOfPieces(const Texture2D& texture) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    if (!up || up->pieces.empty() || !texture.decodedFromFile()) return;
    forgetUprightCalls();
    for (auto& p : up->pieces) SDL_DestroyTexture(p.texture);
    up->pieces.clear();
}

bool SdlRenderer::makePiecesAgain(const Texture2D& texture) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    auto parts = texture.decodeParts();
    if (!up || !parts) return false;
    uploadPieces(*parts, *up, nextTextureId_, [&](const Image& pixels, std::shared_ptr<const PictureShape>* shape) {
        return upload(pixels, texture.crisp(), shape);
    });
    return !up->pieces.empty();
}

SDL_Texture* SdlRenderer::wholeOf(const Texture2D& texture, uint64_t& id, const PictureShape** shape) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    if (!up) return nullptr;
    if (!up->texture && !up->wholeTried) {
        up->wholeTried = true;  // once: a failed upload is not tried again every frame
        const Image& img = texture.stored();  // decoded from the file again
        if (img.width > 0 && img.height > 0) up->texture = upload(img, texture.crisp(), &up->shape);
        texture.releaseStored();
    }
    id = up->id;
    *shape = up->shape.get();
    return up->texture;
}

SDL_Texture* SdlRenderer::wholeFromParts(const Texture2D& texture, uint64_t& id, const PictureShape** shape) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    if (!up) return nullptr;
    if (!up->texture) {
        auto parts = texture.decodeParts();
        if (!parts) return nullptr;
        // A new texture is clear all over.
        SDL_Texture* t = SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                           texture.storedWide(), texture.storedHigh());
        if (!t) return nullptr;
        for (const ImagePart& part : *parts) {
            const SDL_Rect at{part.left, part.top, part.pixels.width, part.pixels.height};
            if (SDL_UpdateTexture(t, &at, part.pixels.rgba.data(), part.pixels.width * 4) != 0) {
                SDL_DestroyTexture(t);
                return nullptr;
            }
        }
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
        up->texture = t;
        up->shape = nullptr;  // drawn as a whole only if it could not be cut: blended all over
    }
    id = up->id;
    *shape = up->shape.get();
    return up->texture;
}

namespace {

// The output rectangle of a picture in pieces drawn upright and unmirrored; false otherwise.
bool unmirroredUpright(const Affine& world, const SDL_Rect& source) {
    return isUpright(world) && world.a > 0 && world.d > 0 && source.x >= 0 && source.y >= 0 && source.w > 0 &&
           source.h > 0;
}

}  // namespace

void SdlRenderer::prepare(const Texture2D& texture) {
    uint64_t id = 0;
    const PictureShape* shape = nullptr;
    textureFor(texture, id, &shape);
}

SDL_Texture* SdlRenderer::swatchOf(const Texture2D& texture) {
    const auto* up = static_cast<const UploadedTexture*>(texture.backendHandle.get());
    return up ? up->swatch : nullptr;
}

bool SdlRenderer::drawFromSwatch(const Texture2D& texture, uint64_t id, const PictureShape* shape,
                                 const SDL_Rect& source, Size size, const Affine& world,
                                 const Texture2D::Part* held) {
    SDL_Texture* swatch = swatchOf(texture);
    if (!swatch || !shape || !unmirroredUpright(world, source)) return false;
    const Rect local{0, 0, size.width, size.height};
    SDL_Rect bounds{};
    uprightBounds(local, world, bounds);
    // Only a copy pixel for pixel is a copy of the picture's opaque runs.
    if (bounds.w != source.w || bounds.h != source.h) return false;
    return blitUpright(swatch, id, source, local, world, &texture, shape, held);
}

bool SdlRenderer::drawStretchedPieces(const Texture2D& texture, const SDL_Rect& source, Size size,
                                      const Affine& world) {
    const auto* up = static_cast<const UploadedTexture*>(texture.backendHandle.get());
    if (!up || up->stretchedPieces.empty() || !unmirroredUpright(world, source)) return false;
    const Rect local{0, 0, size.width, size.height};
    SDL_Rect bounds{};
    uprightBounds(local, world, bounds);
    const SDL_Rect& was = up->stretchedSource;
    if (was.x != source.x || was.y != source.y || was.w != source.w || was.h != source.h ||
        up->stretchedWide != bounds.w || up->stretchedHigh != bounds.h)
        return false;
    if (up->stretchedPieces.empty()) {
        // A copy that could not be cut is drawn as it is, while it is kept (found by the id of
        // the whole it was made from).
        if (stretched_.count({up->id, source.x, source.y, source.w, source.h, bounds.w, bounds.h}) == 0) return false;
        blitUpright(nullptr, up->id, source, local, world, nullptr, up->shape.get(), nullptr);
        return true;
    }
    // The stretched copy's pieces, each copied pixel for pixel at its place.
    const SDL_Rect drawn{0, 0, bounds.w, bounds.h};
    for (const UploadedTexture::Piece& piece : up->stretchedPieces)
        blitUpright(piece.texture, piece.id, drawn, local, world, nullptr, piece.shape.get(), &piece.part);
    return true;
}

bool SdlRenderer::cutStretchedCopy(const Texture2D& texture, SDL_Texture* whole, uint64_t wholeId,
                                   const SDL_Rect& source, Size size, const Affine& world) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    if (!up || !software_ || !unmirroredUpright(world, source)) return false;
    SDL_Rect bounds{};
    uprightBounds({0, 0, size.width, size.height}, world, bounds);
    if (bounds.w <= 0 || bounds.h <= 0) return false;
    forgetUprightCalls();
    for (auto& p : up->stretchedPieces) SDL_DestroyTexture(p.texture);
    up->stretchedPieces.clear();
    up->stretchedSource = source;
    up->stretchedWide = bounds.w;
    up->stretchedHigh = bounds.h;
    SDL_Texture* copy = stretchedCopy(whole, wholeId, source, bounds.w, bounds.h, nullptr);
    if (!copy) return false;
    // The copy is made: the whole goes first, then the copy's pixels are read (in its own format,
    // from which the pieces are blended the same way) and the copy goes too, so that no more than
    // two of them are held at once.
    letGoOfWhole(texture);
    // Read a band of rows at a time: only the parts' pixels are held besides the copy.
    constexpr int kBand = 32;
    std::vector<uint8_t> band(static_cast<size_t>(bounds.w) * kBand * 4);
    bool read = true;
    SDL_Renderer* r = renderer_.get();
    SDL_SetRenderTarget(r, copy);
    std::vector<ImagePart> parts = inkedPartsOfRows(bounds.w, bounds.h, [&](int y) {
        if (y % kBand == 0) {
            const SDL_Rect rows{0, y, bounds.w, std::min(kBand, bounds.h - y)};
            read = SDL_RenderReadPixels(r, &rows, SDL_PIXELFORMAT_ARGB8888, band.data(), bounds.w * 4) == 0 && read;
        }
        return band.data() + static_cast<size_t>(y % kBand) * bounds.w * 4;
    });
    SDL_SetRenderTarget(r, nullptr);
    band = {};
    if (!read) parts.clear();
    std::vector<UploadedTexture::Piece> pieces;
    for (const ImagePart& part : parts) {
        UploadedTexture::Piece piece;
        piece.texture = upload(part.pixels, texture.crisp(), &piece.shape, SDL_PIXELFORMAT_ARGB8888);
        piece.id = nextTextureId_++;
        piece.part = {part.left, part.top, part.pixels.width, part.pixels.height};
        if (!piece.texture) {
            for (auto& p : pieces) SDL_DestroyTexture(p.texture);
            pieces.clear();
            break;
        }
        pieces.push_back(std::move(piece));
    }
    if (!pieces.empty()) {
        up->stretchedPieces = std::move(pieces);
        stretched_.erase({wholeId, source.x, source.y, source.w, source.h, bounds.w, bounds.h});
        forgetUprightCalls();
    }
    return drawStretchedPieces(texture, source, size, world);  // from the pieces, or the copy kept
}

void SdlRenderer::letGoOfWhole(const Texture2D& texture) {
    auto* up = static_cast<UploadedTexture*>(texture.backendHandle.get());
    if (!up || !up->inPieces || !up->texture) return;
    forgetUprightCalls();
    SDL_DestroyTexture(up->texture);
    up->texture = nullptr;
    up->wholeTried = false;
}

bool SdlRenderer::drawInPieces(const Texture2D& texture, const SDL_Rect& source, Size size, const Affine& world) {
    const auto* up = static_cast<const UploadedTexture*>(texture.backendHandle.get());
    if (!up || !up->inPieces) return false;
    // Only a copy pixel for pixel, neither mirrored nor turned, is the pieces' copies side by side.
    const Rect local{0, 0, size.width, size.height};
    SDL_Rect bounds{};
    if (!isUpright(world) || world.a < 0 || world.d < 0 || source.x < 0 || source.y < 0 || source.w <= 0 ||
        source.h <= 0)
        return false;
    uprightBounds(local, world, bounds);
    if (bounds.w != source.w || bounds.h != source.h) return false;
    if (up->pieces.empty() && !makePiecesAgain(texture)) return false;
    for (const UploadedTexture::Piece& piece : up->pieces)
        blitUpright(piece.texture, piece.id, source, local, world, nullptr, piece.shape.get(), &piece.part);
    return true;
}

void SdlRenderer::drawQuad(SDL_Texture* texture, uint64_t textureId, Rect local, const Affine& world, float u0,
                           float v0, float u1, float v1, const SDL_Color colors[4]) {
    const Vec2 corners[4] = {{local.minX(), local.minY()},
                             {local.maxX(), local.minY()},
                             {local.maxX(), local.maxY()},
                             {local.minX(), local.maxY()}};
    const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    Item item;
    item.kind = Item::Quad;
    item.texture = texture;
    item.textureId = textureId;
    SDL_Vertex* v = item.vertices;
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
    SDL_GetRenderDrawBlendMode(renderer_.get(), &item.blend);
    item.bounds = boundsOf(x0, y0, x1, y1);
    // The software renderer works out each pixel of a triangle from where it lies, whatever the
    // clip: a turned picture (the console's slanted title) cut to a part gives the same pixels.
    item.cuttable = software_;
    add(item);
}


void SdlRenderer::uprightBounds(Rect local, const Affine& world, SDL_Rect& bounds) const {
    Vec2 p0 = box_.toOutput(world.apply({local.minX(), local.minY()}));
    Vec2 p1 = box_.toOutput(world.apply({local.maxX(), local.maxY()}));
    // Both edges on whole output pixels, each rounded the same way wherever it lies: pictures
    // side by side share their edge at any scale, with no gap or overlap between them. A picture
    // of a whole number of pixels keeps that size.
    auto span = [](float a, float b, int& from, int& to) {
        const float size = std::fabs(b - a), whole = static_cast<float>(roundToInt(size));
        if (std::fabs(size - whole) < 1e-3f) {
            from = static_cast<int>(std::min(a, b));
            to = from + static_cast<int>(whole);
        } else {
            from = static_cast<int>(std::floor(std::min(a, b) + 1e-3f));
            to = static_cast<int>(std::floor(std::max(a, b) + 1e-3f));
        }
    };
    int left, right, top, bottom;
    span(p0.x, p1.x, left, right);
    span(p0.y, p1.y, top, bottom);
    bounds = {left, top, right - left, bottom - top};
}

bool SdlRenderer::UprightKey::operator==(const UprightKey& o) const {
    return texture == o.texture && textureId == o.textureId && source.x == o.source.x && source.y == o.source.y &&
           source.w == o.source.w && source.h == o.source.h && std::equal(local, local + 4, o.local) &&
           std::equal(world, world + 6, o.world) && shape == o.shape && picture == o.picture &&
           hasHeld == o.hasHeld && held.left == o.held.left && held.top == o.held.top &&
           held.width == o.held.width && held.height == o.held.height;
}

bool SdlRenderer::blitUpright(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, Rect local,
                              const Affine& world, const Texture2D* picture,
                              const PictureShape* shape, const Texture2D::Part* held) {
    if (!isUpright(world) || source.x < 0 || source.y < 0 || source.w <= 0 || source.h <= 0) return false;
    if (!software_) {
        UprightCall call;
        return blitUprightAnew(texture, textureId, source, local, world, picture, shape, held, call);
    }
    UprightCall call{{texture,
                      textureId,
                      source,
                      {local.minX(), local.minY(), local.size.width, local.size.height},
                      {world.a, world.b, world.c, world.d, world.tx, world.ty},
                      shape,
                      picture,
                      held ? *held : Texture2D::Part{},
                      held != nullptr}};
    // The last frame's call, a few places on from the last one found at most.
    constexpr size_t kLookAhead = 8;
    const size_t end = std::min(uprightLast_.size(), uprightNext_ + kLookAhead);
    for (size_t k = uprightNext_; k < end; ++k) {
        const UprightCall& last = uprightLast_[k];
        if (!(last.key == call.key)) continue;
        uprightNext_ = k + 1;
        call = last;
        if (call.toldAfterglow && afterglow_ && picture)
            afterglow_->drawn(*picture, texture, textureId, source, call.bounds, call.flip);
        if (call.drawn) {
            call.item = static_cast<uint32_t>(items_.size());
            items_.push_back(lastItems_[last.item]);
        }
        uprightNow_.push_back(call);
        return true;
    }
    const size_t before = items_.size();
    blitUprightAnew(texture, textureId, source, local, world, picture, shape, held, call);
    call.item = static_cast<uint32_t>(before);
    uprightNow_.push_back(call);
    return true;
}

bool SdlRenderer::blitUprightAnew(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, Rect local,
                                  const Affine& world, const Texture2D* picture, const PictureShape* shape,
                                  const Texture2D::Part* held, UprightCall& call) {
    SDL_Rect bounds{};
    uprightBounds(local, world, bounds);
    if (bounds.w <= 0 || bounds.h <= 0) return true;
    // Node x grows to the right of the output and node y upwards, as the picture's rows go up:
    // a negative scale is a mirror.
    int flip = SDL_FLIP_NONE;
    if (world.a < 0) flip |= SDL_FLIP_HORIZONTAL;
    if (world.d < 0) flip |= SDL_FLIP_VERTICAL;
    if (held) {
        // Nothing of the source is held: it is clear all over.
        const SDL_Rect kept{held->left, held->top, held->width, held->height};
        if (!overlaps(source, kept)) return true;
    }
    call.toldAfterglow = picture != nullptr;
    call.bounds = bounds;
    call.flip = flip;
    if (afterglow_ && picture) afterglow_->drawn(*picture, texture, textureId, source, bounds, flip);
    Item item = copyItem(texture, textureId, source, bounds, flip, held);
    call.drawn = true;
    if (!shape) {
        add(std::move(item));
        return true;
    }
    // A picture held in part is clear around the part; drawn narrowed to it, the part's own
    // pixels say whether it covers all under it.
    item.solid = held ? item.texture == texture && shape->covers(item.source) : shape->covers(source);
    if (shape->opaqueRuns && item.texture == texture && flip == SDL_FLIP_NONE &&
        pixelForPixel(item.bounds, item.source))
        item.opaqueRuns = shape->opaqueRuns;
    item.swatch = picture && texture == swatchOf(*picture);
    if (flip == SDL_FLIP_NONE && shape->footprint) {
        item.footprint = shape->footprint;
        item.inked = shape->inked;
        // The footprint is in the texture's pixels: of a picture held in part, the part's.
        item.pictureSource = source;
        if (held && item.texture == texture) {
            item.pictureSource = item.source;  // drawn narrowed to the part
        } else if (held) {
            item.pictureSource.x -= held->left;
            item.pictureSource.y -= held->top;
        }
    }
    add(std::move(item));
    return true;
}

SdlRenderer::Item SdlRenderer::copyItem(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source,
                                        const SDL_Rect& bounds, int flip, const Texture2D::Part* held) {
    // The software renderer copies a stretched picture through a stretched copy of its own, made
    // anew for every draw; one kept at the drawn size is copied pixel for pixel instead.
    const bool copyStretched =
        software_ && flip == SDL_FLIP_NONE && (bounds.w != source.w || bounds.h != source.h);
    SDL_Texture* stretched =
        copyStretched ? stretchedCopy(texture, textureId, source, bounds.w, bounds.h, held) : nullptr;
    SDL_Rect from = source, to = bounds;
    // Of a picture held in part only that part is drawn; stretched, the copy is made of the whole.
    if (held && !stretched) narrowToHeldPart(source, *held, flip, to, from);
    Item item;
    item.kind = Item::Copy;
    item.texture = texture;
    item.textureId = textureId;
    item.source = from;
    item.dest = {static_cast<float>(to.x), static_cast<float>(to.y), static_cast<float>(to.w),
                 static_cast<float>(to.h)};
    item.flip = flip;
    // The pixels the copy covers, taken as the renderer takes them (whole pixels, cut towards
    // zero): exactly, so that neighbouring tiles do not overlap.
    item.bounds = to;
    if (stretched) {
        item.texture = stretched;
        item.source = {0, 0, item.bounds.w, item.bounds.h};
    }
    // A copy pixel for pixel cuts cleanly.
    item.cuttable = flip == SDL_FLIP_NONE && item.bounds.w == item.source.w && item.bounds.h == item.source.h;
    return item;
}

void SdlRenderer::addFade(const Afterglow::Fade& fade) {
    const Afterglow::Cell& cell = fade.cell;
    // The picture's copy as it was drawn, cut to the cell: the cell's pixels are those of the
    // picture drawn whole.
    const Texture2D::Part held{cell.held.x, cell.held.y, cell.held.w, cell.held.h};
    Item item =
        copyItem(cell.texture, cell.textureId, cell.source, cell.bounds, cell.flip, cell.inPart ? &held : nullptr);
    SDL_Rect at = cell.at;
    const SDL_Rect b = item.bounds;
    // Of a picture held in part, the cell's share of that part (the rest of the cell is clear).
    if (cell.inPart && !SDL_IntersectRect(&cell.at, &b, &at)) return;
    if (at.x != b.x || at.y != b.y || at.w != b.w || at.h != b.h) {
        const SDL_Rect& s = item.source;
        // On a copy pixel for pixel the cell is the same pixels of the source; stretched (a
        // renderer without stretched copies), its share of them.
        auto along = [](int from, int length, int outFrom, int outLength, int at) {
            return from + static_cast<int>(static_cast<int64_t>(at - outFrom) * length / outLength);
        };
        const int x0 = along(s.x, s.w, b.x, b.w, at.x), x1 = along(s.x, s.w, b.x, b.w, at.x + at.w);
        const int y0 = along(s.y, s.h, b.y, b.h, at.y), y1 = along(s.y, s.h, b.y, b.h, at.y + at.h);
        item.source = {x0, y0, x1 - x0, y1 - y0};
        item.dest = {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.w),
                     static_cast<float>(at.h)};
        item.bounds = at;
        item.cuttable = item.cuttable && item.source.w == at.w && item.source.h == at.h;
    }
    item.alpha = fade.alpha;
    const auto* up = static_cast<const UploadedTexture*>(cell.keep.get());
    if (up && up->shape && up->shape->opaqueRuns && item.texture == cell.texture && item.flip == SDL_FLIP_NONE &&
        pixelForPixel(item.bounds, item.source))
        item.opaqueRuns = up->shape->opaqueRuns;
    // A swatch stands for the picture's opaque runs only.
    item.swatch = up && item.texture == up->swatch;
    if (item.swatch && !item.opaqueRuns) return;
    add(item);
}

void SdlRenderer::narrowToHeldPart(const SDL_Rect& source, const Texture2D::Part& held, int flip, SDL_Rect& bounds,
                                   SDL_Rect& from) {
    const SDL_Rect kept{held.left, held.top, held.width, held.height};
    SDL_Rect part{};
    if (!SDL_IntersectRect(&source, &kept, &part)) {
        bounds.w = bounds.h = 0;  // all clear
        return;
    }
    // The part's place in the source's: on whole pixels, offset exactly by whole pixels where the
    // picture is drawn pixel for pixel.
    auto place = [](int& at, int& size, int sourceFrom, int sourceSize, int partFrom, int partSize, bool mirrored) {
        const double scale = static_cast<double>(size) / sourceSize;
        const int before = mirrored ? sourceFrom + sourceSize - partFrom - partSize : partFrom - sourceFrom;
        const int origin = at;
        at = origin + static_cast<int>(std::lround(before * scale));
        size = origin + static_cast<int>(std::lround((before + partSize) * scale)) - at;
    };
    place(bounds.x, bounds.w, source.x, source.w, part.x, part.w, (flip & SDL_FLIP_HORIZONTAL) != 0);
    place(bounds.y, bounds.h, source.y, source.h, part.y, part.h, (flip & SDL_FLIP_VERTICAL) != 0);
    from = {part.x - kept.x, part.y - kept.y, part.w, part.h};
}

SDL_Texture* SdlRenderer::stretchedCopy(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, int width,
                                        int height, const Texture2D::Part* held) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    const StretchKey key{textureId, source.x, source.y, source.w, source.h, width, height};
    if (auto it = stretched_.find(key); it != stretched_.end()) {
        it->second.lastFrame = frames_;
        return it->second.texture.get();
    }
    SDL_Renderer* r = renderer_.get();
    Stretched copy;
    copy.lastFrame = frames_;
    copy.texture.reset(SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height));
    if (!copy.texture) return nullptr;
    SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
    Uint8 alpha = 255;
    SDL_GetTextureBlendMode(texture, &blend);
    SDL_GetTextureAlphaMod(texture, &alpha);
    // The picture's own pixels, stretched: no blending or fading until it is drawn.
    SDL_SetRenderTarget(r, copy.texture.get());
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaMod(texture, 255);
    const SDL_Rect all{0, 0, width, height};
    if (held) {
        // The texture holds a part of the picture: the whole source is put together first
        // (clear around the part), so that it is stretched as the whole picture would be.
        std::unique_ptr<SDL_Texture, void (*)(SDL_Texture*)> whole{
            SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, source.w, source.h),
            SDL_DestroyTexture};
        const SDL_Rect kept{held->left, held->top, held->width, held->height};
        SDL_Rect part{};
        if (whole && SDL_IntersectRect(&source, &kept, &part)) {
            SDL_SetRenderTarget(r, whole.get());
            SDL_RenderClear(r);
            const SDL_Rect inTexture{part.x - kept.x, part.y - kept.y, part.w, part.h};
            const SDL_Rect inWhole{part.x - source.x, part.y - source.y, part.w, part.h};
            SDL_RenderCopy(r, texture, &inTexture, &inWhole);
            SDL_RenderFlush(r);
            SDL_SetTextureBlendMode(whole.get(), SDL_BLENDMODE_NONE);
            SDL_ScaleMode scaleMode = SDL_ScaleModeLinear;
            SDL_GetTextureScaleMode(texture, &scaleMode);
            SDL_SetTextureScaleMode(whole.get(), scaleMode);
            SDL_SetRenderTarget(r, copy.texture.get());
            SDL_RenderCopy(r, whole.get(), nullptr, &all);
            SDL_RenderFlush(r);
        }
    } else {
        SDL_RenderCopy(r, texture, &source, &all);
        SDL_RenderFlush(r);
    }
    SDL_SetTextureBlendMode(texture, blend);
    SDL_SetTextureAlphaMod(texture, alpha);
    SDL_SetRenderTarget(r, nullptr);
    SDL_SetTextureBlendMode(copy.texture.get(), blend);
    SDL_SetTextureAlphaMod(copy.texture.get(), alpha);
    return stretched_.emplace(key, std::move(copy)).first->second.texture.get();
}

void SdlRenderer::dropUnusedStretched() {
    // Kept while drawn in the last two seconds.
    for (auto it = stretched_.begin(); it != stretched_.end();) {
        if (frames_ - it->second.lastFrame > 120) it = stretched_.erase(it);
        else ++it;
    }
}

void SdlRenderer::drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) {
    if (size.width <= 0 || size.height <= 0 || texture.getPixelsWide() <= 0 || texture.getPixelsHigh() <= 0) return;
    uint64_t id = 0;
    const PictureShape* shape = nullptr;  // held by the texture's upload
    SDL_Texture* t = textureFor(texture, id, &shape);
    // The rectangle in stored pixels, its edges on the nearest whole pixels (a sub-rectangle of a
    // picture kept at a share of its size may fall between them): a blit, not two triangles.
    const Vec2 s = texture.storedScale();
    const int left = roundToInt(pixelRect.minX() * s.x);
    const int top = roundToInt(pixelRect.minY() * s.y);
    SDL_Rect source{left, top, roundToInt(pixelRect.maxX() * s.x) - left, roundToInt(pixelRect.maxY() * s.y) - top};
    // A picture decoded on demand holds only the part inside its clear border.
    const Texture2D::Part* held = texture.decodedOnDemand() ? &texture.storedPart() : nullptr;
    if (!t && drawFromSwatch(texture, id, shape, source, size, world, held)) return;
    if (!t && swatchOf(texture)) t = wholeOf(texture, id, &shape);
    if (!t) {
        // A picture in pieces is drawn so, or from its stretched copy, or else whole; any other
        // without a texture is not drawn.
        if (!keptInPieces(texture) || drawInPieces(texture, source, size, world) ||
            drawStretchedPieces(texture, source, size, world))
            return;
        // Stretched upright, it is drawn from its stretched copy's pieces: those at the kept size
        // go first, so that they are not held beside the whole and the copy.
        const bool toCut = software_ && unmirroredUpright(world, source);
        if (toCut) letGoOfPieces(texture);
        t = toCut && texture.crisp() ? wholeFromParts(texture, id, &shape) : nullptr;
        if (!t) t = wholeOf(texture, id, &shape);
        if (!t) return;
        // Stretched, its stretched copy is cut into pieces too, and the whole let go again (it is
        // decoded anew for a copy of another size).
        if (cutStretchedCopy(texture, t, id, source, size, world)) return;
    }
    if (blitUpright(t, id, source, {0, 0, size.width, size.height}, world, &texture, shape, held))
        return;
    if (held) {
        drawTurnedHeldPart(t, id, *held,
                           {pixelRect.minX() * s.x, pixelRect.minY() * s.y, pixelRect.size.width * s.x,
                            pixelRect.size.height * s.y},
                           size, world);
        return;
    }
    // Texture rows go down, node space goes up: the rect's bottom row is at node y = 0.
    float w = static_cast<float>(texture.getPixelsWide()), h = static_cast<float>(texture.getPixelsHigh());
    const SDL_Color white[4] = {kWhite, kWhite, kWhite, kWhite};
    drawQuad(t, id, {0, 0, size.width, size.height}, world, pixelRect.minX() / w, pixelRect.maxY() / h,
             pixelRect.maxX() / w, pixelRect.minY() / h, white);
}

void SdlRenderer::drawTurnedHeldPart(SDL_Texture* texture, uint64_t textureId, const Texture2D::Part& held,
                                     Rect stored, Size size, const Affine& world) {
    // The part of the stored rectangle that is held, in stored pixels, rows going down.
    const float x0 = std::max(stored.minX(), static_cast<float>(held.left));
    const float x1 = std::min(stored.maxX(), static_cast<float>(held.left + held.width));
    const float y0 = std::max(stored.minY(), static_cast<float>(held.top));
    const float y1 = std::min(stored.maxY(), static_cast<float>(held.top + held.height));
    if (x1 <= x0 || y1 <= y0 || stored.size.width <= 0 || stored.size.height <= 0) return;
    // In node space (y up: the stored rectangle's bottom row is at node y = 0).
    const float fx = size.width / stored.size.width, fy = size.height / stored.size.height;
    const Rect local{(x0 - stored.minX()) * fx, (stored.maxY() - y1) * fy, (x1 - x0) * fx, (y1 - y0) * fy};
    const float w = static_cast<float>(held.width), h = static_cast<float>(held.height);
    const SDL_Color white[4] = {kWhite, kWhite, kWhite, kWhite};
    drawQuad(texture, textureId, local, world, (x0 - held.left) / w, (y1 - held.top) / h, (x1 - held.left) / w,
             (y0 - held.top) / h, white);
}

void SdlRenderer::drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) {
    if (size.width <= 0 || size.height <= 0) return;
    float len = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    Vec2 dir = len > 0 ? Vec2{direction.x / len, direction.y / len} : Vec2{0, -1};
    // An opaque fill covers what is under it: the same pixels without the cost of blending.
    const bool opaque = start.a == 255 && end.a == 255;
    const SDL_BlendMode blend = opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    SDL_SetRenderDrawBlendMode(renderer_.get(), blend);
    if (software_ && dir.x == 0 && isUpright(world)) {
        // A gradient along node y on an upright transform: filled one output row at a time.
        Item item;
        item.kind = Item::Rows;
        item.size = size;
        item.start = start;
        item.end = end;
        item.dirY = dir.y;
        item.world = world;
        item.blend = blend;
        Vec2 p0 = box_.toOutput(world.apply({0, 0}));
        Vec2 p1 = box_.toOutput(world.apply({size.width, size.height}));
        item.bounds = boundsOf(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::max(p0.x, p1.x), std::max(p0.y, p1.y));
        item.cuttable = true;
        add(item);
        return;
    }
    float half = std::fabs(dir.x) * size.width * 0.5f + std::fabs(dir.y) * size.height * 0.5f;
    // The colour is linear in position, so the corners' colours interpolate to it exactly.
    auto colorAt = [&](float x, float y) {
        float cx = x - size.width * 0.5f, cy = y - size.height * 0.5f;
        float t = half > 0 ? std::clamp((cx * dir.x + cy * dir.y + half) / (2 * half), 0.0f, 1.0f) : 0.0f;
        return mixColor(start, end, t);
    };
    const SDL_Color colors[4] = {colorAt(0, 0), colorAt(size.width, 0), colorAt(size.width, size.height),
                                 colorAt(0, size.height)};
    drawQuad(nullptr, 0, {0, 0, size.width, size.height}, world, 0, 0, 0, 0, colors);
}

bool SdlRenderer::fillRowsUpright(Size size, Color4B start, Color4B end, float dirY, const Affine& world,
                                  const SDL_Rect* limit) {
    if (!isUpright(world)) return false;
    Vec2 p0 = box_.toOutput(world.apply({0, 0}));
    Vec2 p1 = box_.toOutput(world.apply({size.width, size.height}));
    float x0 = std::min(p0.x, p1.x), x1 = std::max(p0.x, p1.x);
    float top = std::min(p0.y, p1.y), bottom = std::max(p0.y, p1.y);
    int first = std::max(0, static_cast<int>(std::floor(top)));
    int last = std::min(static_cast<int>(box_.output.height), static_cast<int>(std::ceil(bottom)));
    // Only the rows of the part drawn again: the rest would be cut away anyway.
    if (limit) {
        first = std::max(first, limit->y);
        last = std::min(last, limit->y + limit->h);
    }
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
        line.id = nextTextureId_++;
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
        if (!blitUpright(line.texture.get(), line.id, line.pixels, rect, world))
            drawQuad(line.texture.get(), line.id, rect, world, 0, 1, 1, 0, white);
    }
}

}  // namespace vx::sdl
