// Textures and the texture cache. A texture remembers the pixel size of its file (its content
// size is that divided by the content scale factor) and keeps decoded pixels, possibly stored
// smaller than the file (at the size it is drawn). The cache is keyed by the resolved file and
// loads asynchronously on two loader threads (a file is never decoded twice at once); the
// completions run on the main thread during a frame.
//
// Pictures decoded on demand (a window's many large animation frames, of which only a few are
// shown at a time) are loaded without their pixels: those are decoded when they are about to be
// drawn (keepReady, on a loader thread) or at the latest when they are asked for, at the size
// they are drawn and without their clear border, and let go once nobody keeps them ready.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/image.h"
#include "engine/types.h"

namespace vx {

class Node;

class Texture2D {
public:
    // decodeScale: the share of the file's size at which stored was decoded from it.
    Texture2D(std::string path, int pixelsWide, int pixelsHigh, Image stored, float decodeScale = 1);
    // A picture of that file whose pixels are decoded on demand, at decodeScale, keeping only
    // the part inside their clear border.
    static std::shared_ptr<Texture2D> onDemand(std::string path, int pixelsWide, int pixelsHigh, float decodeScale);
    // A picture of that file decoded at decodeScale as its inked parts (decodeImageInParts): the
    // whole, when asked for, is decoded from the file again.
    static std::shared_ptr<Texture2D> inParts(std::string path, int pixelsWide, int pixelsHigh,
                                              std::vector<ImagePart> parts, float decodeScale);
    const std::string& getPath() const { return path_; }
    // Pixel size of the picture as authored.
    int getPixelsWide() const { return w_; }
    int getPixelsHigh() const { return h_; }
    // Size in scene units: pixels divided by the content scale factor.
    Size getContentSize() const;
    // Stored pixels (may be smaller than the authored size: storedScale() = stored / authored,
    // across and down, which differ where the two sides were rounded apart).
    // Pixels that were released are decoded from the file again.
    const Image& stored() const;
    Vec2 storedScale() const { return storedScale_; }
    // Where the stored pixels lie in the whole picture at the stored scale (storedWide() x
    // storedHigh()): all of it, or for a picture decoded on demand the part inside its clear
    // border, known once it has been decoded (and kept when the pixels are released).
    struct Part {
        int left = 0, top = 0, width = 0, height = 0;
    };
    const Part& storedPart() const { return part_; }
    int storedWide() const { return storedWide_; }
    int storedHigh() const { return storedHigh_; }
    bool decodedOnDemand() const { return onDemand_; }
    // The inked parts it holds instead of its whole (nullptr: none); let go with releaseStored.
    const std::vector<ImagePart>* storedParts() const { return parts_.empty() ? nullptr : &parts_; }
    // Drawn with whole pixels (an LCD's cells, icons, line art): kept smaller by taking the
    // nearest pixel, and stretched the same way, never smoothed.
    bool crisp() const { return crisp_; }
    void setCrisp(bool crisp) { crisp_ = crisp; }
    Sampling sampling() const { return crisp_ ? Sampling::Nearest : Sampling::Box; }
    // Frees the stored pixels: a window backend that has its own copy keeps each picture only
    // once. Asked for again (a lost device, a readout), they are decoded from the file again.
    // Pixels that were not decoded from a file (markDecodedFromFile) are kept.
    void releaseStored() const;
    void markDecodedFromFile() { fromFile_ = true; }
    bool decodedFromFile() const { return fromFile_; }
    // Its inked parts decoded from the file again (decodeImageInParts); nullopt when it is not
    // kept in parts, or cannot be decoded.
    std::optional<std::vector<ImagePart>> decodeParts() const;
    bool holdsStored() const { return !released_; }
    // A picture decoded on demand: lets go of its pixels and of the backend's copy.
    void letGo() const;
    // The same, when it is to be decoded at another scale from now on.
    void setDecodeScale(float scale);
    // Pixels decoded ahead of need on a loader thread, at `scale`; taken when the picture has
    // none and is still decoded at that scale.
    void takeDecoded(ImagePart pixels, float scale) const;
    // RGBA of the authored pixel (x, y), row 0 at the top, from the stored pixels.
    Color4B sample(float x, float y) const;
    // Slot for the window backend's own copy (uploaded texture).
    mutable std::shared_ptr<void> backendHandle;

private:
    void setStoredSize();

    std::string path_;
    int w_, h_;
    mutable Image stored_;
    mutable std::vector<ImagePart> parts_;
    mutable Part part_;
    int storedWide_ = 0, storedHigh_ = 0;
    Vec2 storedScale_;
    float decodeScale_;
    mutable bool released_ = false;
    bool fromFile_ = false;
    bool onDemand_ = false;
    bool crisp_ = false;
};

using TexturePtr = std::shared_ptr<Texture2D>;

class TextureCache {
public:
    using Callback = std::function<void(Texture2D*)>;

    static TextureCache& instance();
    ~TextureCache();

    // Loads at once (or returns the cached texture); nullptr and a logged error when missing.
    TexturePtr addImage(const std::string& name);
    TexturePtr getTextureForKey(const std::string& name) const;
    // Starts a load on a loader thread; the callback runs on the main thread, during a frame,
    // with the texture (nullptr if it could not be loaded). If owner is given and has died by
    // then, the callback is skipped.
    void addImageAsync(const std::string& name, Callback callback, std::weak_ptr<Node> owner = {});
    // Called once per frame by the director: runs finished completions, one at a time, in the
    // order the loads finished. In deterministic mode it first waits for every load requested
    // before this frame and runs them in request order, so that a scripted run is exact.
    void processCompletions();
    void setDeterministic(bool on) { deterministic_ = on; }

    // Stored pixels are kept at this share of the authored size (1 = full size).
    void setStorageScale(float s) { storageScale_ = s > 0 && s <= 1 ? s : 1; }
    float storageScale() const { return storageScale_; }

    // Pictures decoded on demand: the files `which` names (nothing when empty) are loaded from
    // now on without their pixels, which are decoded at `scale` of their size. Set before any
    // of them is loaded.
    void setDecodedOnDemand(std::function<bool(const std::string& path)> which, float scale);
    // The size pictures decoded on demand are drawn at has changed (the window's): their pixels
    // and copies of the other size are let go, and those kept ready decoded again.
    void setOnDemandScale(float scale);
    // These pictures are about to be drawn, the first first: the pixels of those decoded on
    // demand are decoded on a loader thread ahead of need. This replaces what the owner kept
    // ready before; pictures decoded on demand that no living owner keeps ready are let go
    // (pixels and the backend's copy), and are decoded again if drawn after all. Other pictures
    // are not concerned. Main thread.
    void keepReady(const std::vector<std::string>& names, const std::weak_ptr<Node>& owner);
    // Called on the main thread with each picture decoded on demand whose pixels decoded ahead
    // of need were just taken (a window backend makes its own copy of them at once, and so lets
    // go of them); nothing when empty.
    void setOnPixelsTaken(std::function<void(const Texture2D&)> taken) { pixelsTaken_ = std::move(taken); }
    // Pictures decoded on demand that hold pixels or a backend's copy now.
    size_t onDemandHeld() const;
    // The files `which` names are drawn crisp (Texture2D::crisp) from now on. Set before any of
    // them is loaded.
    void setCrisp(std::function<bool(const std::string& path)> which) {
        std::lock_guard<std::mutex> l(mutex_);
        crisp_ = std::move(which);
    }
    // Large pictures that are mostly clear are decoded as their inked parts only, never whole
    // (for a window whose renderer keeps them so). Set before any of them is loaded.
    void setDecodedInParts(bool on) {
        std::lock_guard<std::mutex> l(mutex_);
        inParts_ = on;
    }

    void removeAllTextures();
    size_t count() const;
    size_t decodeCount() const { return decodes_; }
    size_t storedBytes() const;
    bool hasPendingLoads() const;

private:
    struct Request {
        uint64_t id;
        std::string path;
        Callback callback;
        std::weak_ptr<Node> owner;
        bool hasOwner = false;
        TexturePtr result;
        bool done = false;
    };
    static constexpr size_t kLoaderThreads = 2;

    // Pixels of a picture decoded on demand, decoded ahead of need.
    struct Ahead {
        TexturePtr texture;
        float scale = 1;
        ImagePart pixels;
    };
    struct Keeper {
        std::weak_ptr<Node> owner;
        std::vector<std::string> paths;
    };

    // nullptr when the file cannot be decoded; *refused when it was left out for its size (said).
    TexturePtr decode(const std::string& path, bool* refused = nullptr);
    void loaderLoop();
    void ensureThread();
    static void decodeAhead(Ahead& a);
    // Queues the decoding of what is kept ready and has no pixels; lets go of the rest.
    void refreshKept();
    bool isWanted(const std::string& path) const;
    void takeDecodedAhead();
    // A picture kept ready may be decoded now (with the lock held).
    bool aheadWaiting() const { return !aheadQueue_.empty() && aheadDone_.empty() && !aheadBusy_; }

    mutable std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::map<std::string, TexturePtr> cache_;
    std::deque<std::shared_ptr<Request>> queue_;       // waiting for the loader
    std::deque<std::shared_ptr<Request>> inFlight_;    // requested, not yet completed, request order
    std::deque<std::shared_ptr<Request>> doneOrder_;   // finished, in finish order
    std::vector<std::thread> threads_;
    std::set<std::string> loading_;  // files the loaders are decoding now
    std::deque<Ahead> aheadQueue_, aheadDone_;  // decoding ahead of need, after every load
    std::function<bool(const std::string&)> onDemand_;
    std::function<bool(const std::string&)> crisp_;
    float onDemandScale_ = 1;
    std::function<void(const Texture2D&)> pixelsTaken_;  // main thread
    std::vector<Keeper> keepers_;      // main thread
    std::vector<std::string> wanted_;  // what they keep ready, the first first; main thread
    bool stop_ = false;
    bool deterministic_ = false;
    bool inParts_ = false;
    bool aheadBusy_ = false;  // a loader is decoding a picture kept ready
    float storageScale_ = 1;
    uint64_t nextId_ = 1;
    size_t decodes_ = 0;
};

}  // namespace vx
