// Draws the node tree with an SDL_Renderer: every picture, gradient and line of text becomes two
// textured or coloured triangles (SDL_RenderGeometry), so rotation, scale, anchors and sub-rects
// come out exactly as the scene says; upright pictures take the quicker blit, which gives the
// same pixels. Scene units map to output pixels through the letterbox.
//
// A frame's drawing is collected first and done at endFrame(). With the software renderer the
// output keeps its pixels between frames, so only what changed since the last frame is drawn
// again: the parts of the output under the pictures that moved, changed, came or went are
// cleared and everything over them is drawn again, in order, limited to those parts. A picture
// drawn stretched is copied from a stretched copy kept at its drawn size (made once, dropped when
// no longer drawn), pixel for pixel; pictures that are mirrored, or stretched without such a
// copy, are never cut by that limit: the part drawn again grows to take them whole. Turned ones
// are triangles, whose every pixel comes out the same within any limit. So the pixels are those
// of a whole frame drawn anew. Upright pictures are drawn on whole output pixels, edges rounded alike, so that
// tiles side by side meet without a gap at any scale.
//
// A picture decoded on demand holds only the part inside its clear border: only that part is
// drawn (pixel for pixel at the same place), or the whole source is put together again before
// it is stretched, so that it comes out as the whole picture would.
//
// Textures are uploaded once, from the stored pixels, into the texture's backend slot. The slot
// holds only a weak link to the SDL renderer: a texture that outlives the renderer (the cache
// lives for the process) lets go of nothing, because destroying the renderer freed it already.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/font.h"
#include "engine/renderer.h"
#include "engine/sdl/afterglow.h"
#include "engine/sdl/letterbox.h"
#include "engine/texture.h"

namespace vx {
class Node;
}

namespace vx::sdl {

using SdlRendererPtr = std::shared_ptr<SDL_Renderer>;

// Blocks of a picture (kBlock pixels square, the last ones cut by its edges) marked for what
// their pixels hold: only opaque ones, or any that is not clear.
struct BlockMap {
    static constexpr int kBlock = 8;
    int columns = 0, rows = 0;
    std::vector<uint8_t> marked;
    // Every block the rectangle (picture pixels) touches is marked.
    bool covers(const SDL_Rect& r) const;
    // Some block the rectangle touches is marked.
    bool touches(const SDL_Rect& r) const;
};

// Which pixels of a small picture are opaque, a bit each, row by row.
struct OpaqueMask {
    int width = 0, height = 0, words = 0;  // words: 64-bit words a row
    std::vector<uint64_t> bits;
    // Every pixel of the rectangle is opaque. The answers are kept: a frame asks again of every
    // tile it draws, and the same tiles come every frame.
    bool covers(const SDL_Rect& r) const;

private:
    bool scan(const SDL_Rect& r) const;
    mutable std::unordered_map<uint64_t, bool> answers_;
};

// What the software renderer knows of an uploaded picture's pixels, read once at its upload.
struct PictureShape {
    // The parts that are not wholly transparent (blocks of pixels); nullptr: nearly all of it.
    std::shared_ptr<const std::vector<SDL_Rect>> footprint;
    std::shared_ptr<const BlockMap> solid;  // blocks opaque all over; nullptr: none is
    // Of a small picture with opaque blocks, its opaque pixels: a part of it (a tile of a set)
    // whose edges fall inside blocks is known opaque too.
    std::shared_ptr<const OpaqueMask> opaque;
    bool covers(const SDL_Rect& r) const { return opaque ? opaque->covers(r) : solid && solid->covers(r); }
    std::shared_ptr<const BlockMap> inked;  // blocks not wholly clear, where there is a footprint
    // Of a picture whose pixels are each either clear or opaque, its opaque pixels as a few
    // rectangles: copying them is drawing the picture. nullptr for any other picture.
    std::shared_ptr<const std::vector<SDL_Rect>> opaqueRuns;
};

class SdlRenderer : public Renderer {
public:
    explicit SdlRenderer(SdlRendererPtr renderer);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Starts collecting a frame; endFrame() draws it: the whole output (black, the scene inside
    // its letterbox) or, where the output kept the last frame, only what changed.
    void beginFrame(const Letterbox& box);
    void endFrame();
    // The next frame is drawn whole (the output lost its pixels, or a caller wants it so).
    void invalidate() { whole_ = true; }
    // Share of the scene's area drawn by the last endFrame() (1: the whole frame, 0: nothing).
    float lastDrawnShare() const { return drawnShare_; }
    // The parts of the output drawn by the last endFrame(); nullptr when it drew the whole output.
    const std::vector<SDL_Rect>* lastDrawnParts() const { return drewWhole_ ? nullptr : &drawnParts_; }
    // Shows the last frame in the window. Where the output is the window's own surface (the
    // software renderer), only the parts drawn again are sent, and nothing when none was:
    // whatever draws on the output outside the parts found by endFrame() must draw whole frames.
    void present(SDL_Window* window);

    void drawTexture(const Texture2D& texture, const Rect& pixelRect, Size size, const Affine& world) override;
    void drawGradient(Size size, Color4B start, Color4B end, Vec2 direction, const Affine& world) override;
    void drawLabel(const Label& label, const Affine& world) override;
    // The afterglow's fades go here, over the scene and under an overlay (a page).
    void sceneDrawn() override;
    // A subtree unchanged at the same place since the last frame makes the last frame's calls
    // again (with the software renderer, whose frames are compared call by call).
    bool drawKeptSubtree(const Node& node, uint64_t version, const Affine& world) override;
    void subtreeBegins() override;
    void subtreeEnds(const Node& node, uint64_t version, const Affine& world) override;

    // Called while drawing by something whose picture changes with time without the scene
    // changing (a fade drawn by the window): the frame after this one is drawn as well.
    void requestNextFrame() { animating_ = true; }
    bool animatesOnItsOwn() const { return animating_; }

    // Makes the renderer's copy of a picture now, before it is drawn.
    void prepare(const Texture2D& texture);
    // The pieces a picture is kept in (0: kept whole, or not uploaded).
    static size_t piecesOf(const Texture2D& texture);
    // Kept in pieces (at the kept size or as its stretched copy's).
    static bool keptInPieces(const Texture2D& texture);
    // The swatch a picture is kept as (nullptr: none).
    static SDL_Texture* swatchOf(const Texture2D& texture);

    // Every uploaded texture must be uploaded again (the device lost them).
    void deviceReset();
    // Draws with another SDL renderer from now on (an output of a new size); what was made with
    // the old one is let go of first, and every texture is uploaded again.
    void replaceRenderer(SdlRendererPtr renderer);

    // The pixel format of the output, when it is a surface (no window) of the software renderer:
    // parts drawn again are kept as pictures in it. A window's is asked of the window.
    void setOutputFormat(Uint32 format) { outputFormat_ = format; }

    // The LCD's afterglow, told of every picture uploaded and blitted; at the end of the frame
    // its fades are drawn over the frame as calls of their own, compared with the last frame's
    // like any other (a fade's step of ink is part of the call). nullptr (off) costs nothing.
    // Not owned.
    void setAfterglow(Afterglow* afterglow) {
        afterglow_ = afterglow;
        whole_ = true;
    }
    Afterglow* afterglow() const { return afterglow_; }

private:
    using Footprint = std::vector<SDL_Rect>;

    // One drawing call of a frame, kept until endFrame() draws it and compared with the last
    // frame's to find what changed.
    struct Item {
        enum Kind : uint8_t { Copy, Quad, Rows } kind = Copy;
        SDL_Texture* texture = nullptr;
        uint64_t textureId = 0;  // changes with the texture's pixels (a new upload, new text)
        SDL_Rect source{0, 0, 0, 0};           // Copy
        SDL_FRect dest{0, 0, 0, 0};            // Copy
        int flip = SDL_FLIP_NONE;              // Copy
        Uint8 alpha = 255;                     // Copy: the share of the picture drawn
        SDL_Vertex vertices[4]{};              // Quad
        SDL_BlendMode blend = SDL_BLENDMODE_BLEND;  // Quad without texture, Rows
        Size size;                             // Rows: the gradient
        Color4B start, end;
        float dirY = 0;
        Affine world;
        SDL_Rect bounds{0, 0, 0, 0};  // output pixels it may touch
        bool cuttable = false;        // a clip gives the same pixels as drawing it whole
        // Copy: opaque all over bounds (every pixel of its picture there is opaque): it covers
        // whatever is under it, and is copied without blending (the same pixels).
        bool solid = false;
        // Copy pixel for pixel of a picture of clear and opaque pixels only: its opaque pixels
        // (picture pixels), copied without blending instead of the whole picture blended.
        std::shared_ptr<const Footprint> opaqueRuns;
        bool swatch = false;  // texture: the swatch of a picture of one colour, for its opaque runs
        uint64_t signature = 0;
        // Copy: the parts of the picture that are not wholly transparent (picture pixels), and
        // the rectangle of the picture drawn to bounds; nullptr: all of bounds.
        std::shared_ptr<const Footprint> footprint;
        std::shared_ptr<const BlockMap> inked;  // the footprint's blocks, with it
        SDL_Rect pictureSource{0, 0, 0, 0};
    };

    struct TextLine {
        uint64_t id = 0;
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

    SDL_Texture* textureFor(const Texture2D& texture, uint64_t& id, const PictureShape** shape);
    // A new texture of these pixels (with their shape, for the software renderer); nullptr when
    // it cannot be made.
    SDL_Texture* upload(const Image& img, bool crisp, std::shared_ptr<const PictureShape>* shape,
                        Uint32 format = SDL_PIXELFORMAT_RGBA32);
    // The swatch of a picture of one colour over clear (see UploadedTexture), with its shape;
    // nullptr for any other picture.
    SDL_Texture* uploadSwatch(const Image& img, std::shared_ptr<const PictureShape>* shape);
    // The whole of a picture kept in pieces, uploaded when it is first drawn otherwise.
    SDL_Texture* wholeOf(const Texture2D& texture, uint64_t& id, const PictureShape** shape);
    // The whole of a crisp picture kept in pieces, to be stretched by the nearest pixel: put
    // together from its parts decoded again, clear around them (a clear pixel stretched is a
    // clear one, whatever its colour), without a whole copy of it decoded.
    SDL_Texture* wholeFromParts(const Texture2D& texture, uint64_t& id, const PictureShape** shape);
    // Draws a picture kept in pieces as its pieces, where it is drawn pixel for pixel; false
    // otherwise (or when it is not in pieces).
    bool drawInPieces(const Texture2D& texture, const SDL_Rect& source, Size size, const Affine& world);
    // Draws a picture kept in pieces from the pieces of its stretched copy for this source and
    // size (or from the copy, when it could not be cut), when it has them.
    bool drawStretchedPieces(const Texture2D& texture, const SDL_Rect& source, Size size, const Affine& world);
    // Draws a picture kept as a swatch from it, where it is drawn pixel for pixel, upright and
    // unmirrored; false otherwise.
    bool drawFromSwatch(const Texture2D& texture, uint64_t id, const PictureShape* shape, const SDL_Rect& source,
                        Size size, const Affine& world, const Texture2D::Part* held);
    // Makes the stretched copy of a picture kept in pieces from its whole, lets go of the whole,
    // keeps the copy as its inked parts (or as it is, when it cannot be cut) and draws it; false,
    // with the whole kept, when it is not drawn upright or no copy could be made.
    bool cutStretchedCopy(const Texture2D& texture, SDL_Texture* whole, uint64_t wholeId, const SDL_Rect& source,
                          Size size, const Affine& world);
    // Lets go of the pieces at the kept size of a picture kept in pieces (decoded from a file).
    void letGoOfPieces(const Texture2D& texture);
    // Makes them again from the file; false when it cannot.
    bool makePiecesAgain(const Texture2D& texture);
    // Lets go of the whole of a picture kept in pieces (its stretched copy is made).
    void letGoOfWhole(const Texture2D& texture);
    // The output pixels an upright picture of `local` covers.
    void uprightBounds(Rect local, const Affine& world, SDL_Rect& bounds) const;
    const LabelText& textFor(const Label& label, int pixelSize);
    // The quad (0, 0, size) of node space, with texture coordinates u0..u1, v0..v1 (v0 at the
    // bottom edge) and one colour per corner: bottom-left, bottom-right, top-right, top-left.
    void drawQuad(SDL_Texture* texture, uint64_t textureId, Rect local, const Affine& world, float u0, float v0,
                  float u1, float v1, const SDL_Color colors[4]);
    // The same picture as a blit, when the transform keeps it upright (no rotation or skew);
    // false when it does not apply.
    // A picture (not text) is told to the afterglow.
    // held: the part of the source's picture the texture holds (a picture decoded on demand).
    bool blitUpright(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, Rect local,
                     const Affine& world, const Texture2D* picture = nullptr,
                     const PictureShape* shape = nullptr, const Texture2D::Part* held = nullptr);
    // What blitUpright() makes of its arguments: the same every frame a picture stays where it
    // is. The last frame's are kept in the order they came, and a call found near the same place
    // in that order (pictures come and go in between) is the last frame's call again.
    struct UprightKey {
        SDL_Texture* texture;
        uint64_t textureId;
        SDL_Rect source;
        float local[4], world[6];
        const PictureShape* shape;
        const Texture2D* picture;
        Texture2D::Part held;
        bool hasHeld;
        bool operator==(const UprightKey& o) const;
    };
    struct UprightCall {
        UprightKey key;
        bool toldAfterglow = false;  // the afterglow is told of the picture at bounds, flip
        SDL_Rect bounds{0, 0, 0, 0};
        int flip = SDL_FLIP_NONE;
        bool drawn = false;  // it made the frame's call items_[item]
        uint32_t item = 0;
    };
    bool blitUprightAnew(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, Rect local,
                         const Affine& world, const Texture2D* picture, const PictureShape* shape,
                         const Texture2D::Part* held, UprightCall& call);
    // The kept calls name textures and stretched copies: forgotten whenever one of those may go,
    // and when the output changes; so are the subtrees' (for the rest of the frame too).
    void forgetUprightCalls() {
        uprightLast_.clear();
        uprightNow_.clear();
        uprightNext_ = 0;
        subtreesNow_.clear();
        subtreesLast_.clear();
        lastSubtreeOf_.clear();
        keepingSubtrees_ = false;
    }
    // A copy of `source` onto whole output pixels (through a stretched copy where it is kept);
    // held: the part of the source's picture the texture holds.
    Item copyItem(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, const SDL_Rect& bounds, int flip,
                  const Texture2D::Part* held = nullptr);
    // A cell of the afterglow fading, over the frame.
    void addFade(const Afterglow::Fade& fade);
    // Narrows a copy of `source` to `bounds` down to the part held (empty bounds: nothing of the
    // source is held). from: the part's rectangle in the texture.
    static void narrowToHeldPart(const SDL_Rect& source, const Texture2D::Part& held, int flip, SDL_Rect& bounds,
                                 SDL_Rect& from);
    // The held part of a stored rectangle drawn as two triangles (a turned picture).
    void drawTurnedHeldPart(SDL_Texture* texture, uint64_t textureId, const Texture2D::Part& held, Rect stored,
                            Size size, const Affine& world);
    // A gradient along node y on an upright transform, one output row at a time (the software
    // rasterizer is slow on big shaded triangles).
    // With a limit, only the rows inside it.
    bool fillRowsUpright(Size size, Color4B start, Color4B end, float dirY, const Affine& world,
                         const SDL_Rect* limit = nullptr);
    void dropDeadLabels();
    // A copy of a picture's rectangle stretched to width x height (the software renderer); held:
    // the part of the picture the texture holds.
    SDL_Texture* stretchedCopy(SDL_Texture* texture, uint64_t textureId, const SDL_Rect& source, int width,
                               int height, const Texture2D::Part* held = nullptr);
    void dropUnusedStretched();
    void add(Item item);
    void execute(const Item& item, const SDL_Rect* limit);
    // A copy of a picture of clear and opaque pixels: its opaque ones, without blending.
    void copyOpaqueRuns(const Item& item);
    // Draws the frame's calls, or only those that show within `limit`: from the last call that
    // covers all of it with opaque pixels (nothing under that one shows), or else over black.
    // A part drawn before from the same calls at the same places within it (a cell over its
    // tile, a fade's step) is copied from its picture kept then, in one copy.
    void drawItems(const SDL_Rect* limit);
    // Draws a part that changed: from the opaque picture that covers it, or where none covers
    // all of it, piece by piece under the opaque pictures that fill it together.
    void drawPart(const SDL_Rect& part);
    // The part as pieces under opaque pictures, apart from one another, that fill it together,
    // into pieces_; false when they do not (or a call there must not be cut).
    bool splitUnderCovers(const SDL_Rect& part);
    // The calls from `from` on that show within `limit`, into shown_.
    void collectShown(const SDL_Rect& limit, size_t from);
    // Some of the call's picture within `limit` is not clear.
    static bool inkedWithin(const Item& item, const SDL_Rect& limit);
    // Draws one call within `limit` (only where its picture is inked, if it has clear parts).
    void drawWithin(const Item& item, const SDL_Rect& limit);
    // What names the pixels of a part drawn from shown_ (the calls, their places within the
    // part, the part's size); 0 when a kept picture of it may not stand for them.
    uint64_t partKey(const SDL_Rect& part) const;
    // The part just drawn, kept as a picture of its own when it was drawn the same way before.
    void keepPart(uint64_t key, const SDL_Rect& part);
    void dropUnusedParts();
    // The last call that covers all of `part` with opaque pixels; items_.size() when none does.
    // From the calls found by nearCalls() for it.
    size_t coverOf(const SDL_Rect& part) const;
    // The frame's calls by place: each call is listed in the squares of the output it touches
    // (one that touches many, in a list of its own), so that a part drawn again tests only the
    // calls near it.
    void indexByPlace();
    // The calls that may touch `part`, in drawing order, into near_.
    void nearCalls(const SDL_Rect& part);
    // The parts of the output that differ between the last frame and this one; false when it
    // is simpler to draw the whole frame.
    bool findChanges();
    // The calls between the common start and end kept by findChanges() (keptNow_, keptLast_):
    // those found reading both frames side by side, when only a few others changed (false
    // otherwise, nothing kept); or the longest run of them in the same order.
    bool keepInStep(size_t head, size_t tail);
    void keepLongestRun(size_t head, size_t tail);
    // Grows the changed parts over the calls a limit must not cut; false when most of the frame
    // changed.
    bool growAndWeigh();
    void addDirty(SDL_Rect r);
    // The parts of the output a call draws on: where its picture is not wholly transparent.
    void addDirtyUnder(const Item& item);

    SdlRendererPtr renderer_;  // declared first: destroyed after the text textures below
    Letterbox box_;
    bool software_ = false;
    bool animating_ = false;
    bool fadesAdded_ = false;  // this frame
    Afterglow* afterglow_ = nullptr;
    bool whole_ = true;
    float drawnShare_ = 0;
    uint64_t nextTextureId_ = 1;
    SDL_Rect sceneClip_{0, 0, 0, 0};
    Size lastOutput_;
    std::vector<Item> items_, lastItems_;
    struct StretchKey {
        uint64_t textureId;
        int x, y, w, h, width, height;
        bool operator<(const StretchKey& o) const {
            return std::tie(textureId, x, y, w, h, width, height) <
                   std::tie(o.textureId, o.x, o.y, o.w, o.h, o.width, o.height);
        }
    };
    struct Stretched {
        std::unique_ptr<SDL_Texture, void (*)(SDL_Texture*)> texture{nullptr, SDL_DestroyTexture};
        uint64_t lastFrame = 0;
    };
    std::map<StretchKey, Stretched> stretched_;
    // Parts drawn again, kept as pictures in the output's format (copied whole, without
    // blending), by partKey(); a part is kept at the second time it is drawn the same way, at most
    // 512 of them and 4 MB.
    struct PartPicture {
        std::unique_ptr<SDL_Texture, void (*)(SDL_Texture*)> texture{nullptr, SDL_DestroyTexture};
        uint64_t lastFrame = 0;
        size_t bytes = 0;
    };
    std::unordered_map<uint64_t, PartPicture> partPictures_;
    size_t keptBytes_ = 0;  // of partPictures_
    std::unordered_map<uint64_t, uint64_t> partsSeen_;  // drawn once, at that frame
    std::vector<uint8_t> partPixels_;
    std::vector<uint32_t> shown_;
    std::vector<SDL_Rect> pieces_;
    static constexpr int kPlaceSquare = 64;  // output pixels
    int placeColumns_ = 0, placeRows_ = 0;
    std::vector<std::vector<uint32_t>> callsBySquare_;
    std::vector<uint32_t> wideCalls_, near_;
    std::vector<uint64_t> nearBits_;  // nearCalls()'s, a bit a call
    Uint32 outputFormat_ = SDL_PIXELFORMAT_UNKNOWN;
    std::vector<SDL_Rect> dirty_;
    std::vector<SDL_Rect> drawnParts_;  // of the last endFrame(), on the output
    bool drewWhole_ = true;
    // findChanges()'s working lists, kept to spare their allocations.
    std::vector<std::pair<uint64_t, uint32_t>> sortedNow_, sortedLast_;
    std::vector<uint32_t> matchOf_, runEnds_, previous_;
    std::vector<bool> keptNow_, keptLast_;
    uint64_t generation_ = 1;
    uint64_t frames_ = 0;
    std::unordered_map<const Label*, LabelText> labels_;
    std::vector<UprightCall> uprightNow_, uprightLast_;  // this frame's, the last frame's (of lastItems_)
    size_t uprightNext_ = 0;  // where the next call is looked for in uprightLast_
    Letterbox uprightBox_;    // the output the kept calls were worked out for
    // What a subtree drew in a frame: the calls items_[itemsFrom, itemsTo) and the upright calls
    // uprightNow_[uprightFrom, uprightTo) of that frame; the subtrees inside it are the records
    // [innerFrom, its own) (a subtree is recorded when its visit ends).
    struct KeptSubtree {
        const Node* node = nullptr;
        uint64_t version = 0;
        Affine world;
        uint32_t itemsFrom = 0, itemsTo = 0, uprightFrom = 0, uprightTo = 0, innerFrom = 0;
    };
    struct OpenSubtree {
        uint32_t itemsFrom, uprightFrom, innerFrom;
    };
    // Carries a subtree recorded in the last frame, and those inside it, into this frame's
    // records, its calls starting at items_[itemsFrom] and uprightNow_[uprightFrom].
    void carrySubtree(uint32_t last, uint32_t itemsFrom, uint32_t uprightFrom);
    // At the end of a frame: its subtrees become the last frame's (none, if they may name a
    // texture let go of).
    void keepSubtrees();
    std::vector<KeptSubtree> subtreesNow_, subtreesLast_;
    std::vector<std::pair<const Node*, uint32_t>> lastSubtreeOf_;  // sorted by node
    std::vector<OpenSubtree> openSubtrees_;
    // This frame's subtrees are recorded (false once the kept calls were forgotten in its course).
    bool keepingSubtrees_ = false;
    // Textures let go of: at this frame's start, and at the last frame's end. The last frame's
    // calls name none that went only while both stay the same.
    uint64_t letGoAtStart_ = 0, letGoAtLastEnd_ = 0;
};

}  // namespace vx::sdl
