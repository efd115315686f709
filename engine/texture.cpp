/*
 * Loads picture files into shared textures, and frees and decodes their pixels again as they are
 * needed. A request goes from queue_ through a loader into cache_ and doneOrder_, and
 * processCompletions then takes it out of inFlight_ and runs its callback. Pixels needed soon take
 * a second path: keepReady fills wanted_, refreshKept fills aheadQueue_, a loader moves the entry
 * to aheadDone_, and takeDecodedAhead hands the pixels to the texture. One mutex guards the queues
 * and the cache; loaders decode without it, with loading_ keeping two threads off one file.
 * Textures have no lock of their own.
 */
#include "engine/texture.h"

#include <algorithm>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/log.h"

namespace vx {

namespace {
// Clear pixels kept around the part of a picture decoded on demand.
constexpr int kHeldMargin = 1;

// Stored pixels per authored pixel along one side.
float scaleOf(int stored, int authored) { return authored > 0 ? static_cast<float>(stored) / authored : 1.0f; }
}  // namespace

// The members are set in the order they are declared, so stored_ already holds the image when
// part_ and the stored sizes read it.
Texture2D::Texture2D(std::string path, int w, int h, Image stored, float decodeScale)
    : path_(std::move(path)),
      w_(w),
      h_(h),
      stored_(std::move(stored)),
      part_{0, 0, stored_.width, stored_.height},
      storedWide_(stored_.width),
      storedHigh_(stored_.height),
      storedScale_(scaleOf(stored_.width, w_), scaleOf(stored_.height, h_)),
      decodeScale_(decodeScale) {}

std::shared_ptr<Texture2D> Texture2D::onDemand(std::string path, int w, int h, float decodeScale) {
    auto t = std::make_shared<Texture2D>(std::move(path), w, h, Image{}, decodeScale);
    t->fromFile_ = true;
    t->onDemand_ = true;
    t->released_ = true;
    t->setStoredSize();
    return t;
}

std::shared_ptr<Texture2D> Texture2D::inParts(std::string path, int w, int h, std::vector<ImagePart> parts,
                                              float decodeScale) {
    auto t = std::make_shared<Texture2D>(std::move(path), w, h, Image{}, decodeScale);
    t->fromFile_ = true;
    // The whole counts as released although the parts are held, so stored() decodes it from the
    // file. onDemand_ stays false, which makes letGo and setDecodeScale pass this picture by.
    t->released_ = true;
    t->setStoredSize();
    t->part_ = {0, 0, t->storedWide_, t->storedHigh_};
    t->parts_ = std::move(parts);
    return t;
}

void Texture2D::setStoredSize() {
    // The size a picture decoded at that scale has (decodeImageFile).
    auto side = [this](int authored) {
        // 101 pixels at scale 0.5 round to 51, so the stored scale becomes 51 / 101, not 0.5. A
        // side never falls below one pixel: 1 at 0.25 would round to 0.
        return decodeScale_ < 1.0f ? std::max(1, static_cast<int>(std::lround(authored * decodeScale_))) : authored;
    };
    storedWide_ = w_ > 0 ? side(w_) : 0;
    storedHigh_ = h_ > 0 ? side(h_) : 0;
    storedScale_ = {scaleOf(storedWide_, w_), scaleOf(storedHigh_, h_)};
    part_ = {};
}

const Image& Texture2D::stored() const {
    if (released_) {
        int w = 0, h = 0;
        if (auto img = decodeImageFile(path_, decodeScale_, w, h, sampling())) {
            if (onDemand_) {
                ImagePart kept = cropClearBorder(std::move(*img), kHeldMargin);
                part_ = {kept.left, kept.top, kept.pixels.width, kept.pixels.height};
                stored_ = std::move(kept.pixels);
            } else {
                stored_ = std::move(*img);
            }
        } else {
            logTag("engine", "cannot decode image \"%s\" again", path_.c_str());
        }
        // Set after a failure too, so that a file that cannot be decoded is tried and logged once
        // per release, not on each call; the image is then empty and sample gives clear pixels.
        released_ = false;
    }
    return stored_;
}

std::optional<std::vector<ImagePart>> Texture2D::decodeParts() const {
    if (!fromFile_) return std::nullopt;
    int w = 0, h = 0;
    return decodeImageInParts(path_, decodeScale_, w, h, sampling());
}

void Texture2D::releaseStored() const {
    if (!fromFile_) return;
    stored_ = Image{};
    parts_.clear();
    released_ = true;
}

void Texture2D::letGo() const {
    if (!onDemand_) return;
    releaseStored();
    backendHandle.reset();
}

void Texture2D::setDecodeScale(float scale) {
    if (!onDemand_ || scale == decodeScale_) return;
    letGo();
    decodeScale_ = scale;
    setStoredSize();
}

void Texture2D::takeDecoded(ImagePart pixels, float scale) const {
    // Pixels can arrive late when the scale changed while a loader was decoding: those made at 0.5
    // are dropped if decodeScale_ is now 0.75. Both scales are copies of the cache's
    // onDemandScale_, so comparing the floats exactly works. A backend's own copy makes the pixels
    // needless.
    if (!released_ || backendHandle || scale != decodeScale_) return;
    part_ = {pixels.left, pixels.top, pixels.pixels.width, pixels.pixels.height};
    stored_ = std::move(pixels.pixels);
    released_ = false;
}

Size Texture2D::getContentSize() const {
    float csf = Director::getInstance()->getContentScaleFactor();
    return {w_ / csf, h_ / csf};
}

Color4B Texture2D::sample(float x, float y) const {
    // Called before part_ is read, because decoding is what sets part_ for a picture decoded on
    // demand.
    const Image& img = stored();
    if (storedWide_ == 0 || storedHigh_ == 0) return {0, 0, 0, 0};
    const Vec2 s = storedScale();
    // The point is moved to the stored scale, held inside the whole picture, then made relative to
    // the part. With 200 authored and 100 stored pixels across and a part starting at 60, x = 150
    // gives 75 and then 15. Zero sizes are ruled out above because clamp needs an upper bound that
    // is not below the lower one.
    int sx = std::clamp(static_cast<int>(std::floor(x * s.x)), 0, storedWide_ - 1) - part_.left;
    int sy = std::clamp(static_cast<int>(std::floor(y * s.y)), 0, storedHigh_ - 1) - part_.top;
    // Outside the part kept, the picture is clear.
    if (sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) return {0, 0, 0, 0};
    const uint8_t* p = &img.rgba[(static_cast<size_t>(sy) * img.width + sx) * 4];
    return {p[0], p[1], p[2], p[3]};
}

namespace {

// Pictures are large and are decoded on the loader threads. With the C library's adaptive
// threshold, a freed picture's memory stays in the heap of the thread that decoded it (and the
// process keeps it); a fixed threshold gives each picture a mapping of its own, returned to the
// system as soon as the picture is freed.
void keepPicturesInTheirOwnMappings() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace

TextureCache& TextureCache::instance() {
    static bool tuned = (keepPicturesInTheirOwnMappings(), true);
    (void)tuned;
    static TextureCache* cache = new TextureCache;  // lives for the process; its thread too
    return *cache;
}

// stop_ is set under the lock so that a loader about to wait cannot miss it, and both conditions
// are signalled because a loader may be waiting on either. The lock is let go before joining,
// since the loaders need it to leave their waits.
TextureCache::~TextureCache() {
    {
        std::lock_guard<std::mutex> l(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    finished_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

// Makes a texture without putting it in cache_; the callers do that. It takes the lock itself, so
// they must not hold it. The settings are copied under the lock and the slow work is done without
// it. onDemand_ and crisp_ are called with the lock held, so they must not call the cache's
// locking methods.
TexturePtr TextureCache::decode(const std::string& path, bool* refused) {
    float scale;
    bool onDemand, crisp, inParts;
    {
        std::lock_guard<std::mutex> l(mutex_);
        scale = storageScale_;
        onDemand = onDemand_ && onDemand_(path);
        if (onDemand) scale = onDemandScale_;
        crisp = crisp_ && crisp_(path);
        inParts = inParts_;
    }
    int w = 0, h = 0;
    if (onDemand) {
        // Only the size now: the pixels when they are about to be drawn.
        if (refused) *refused = false;
        if (!readImageSize(path, w, h)) return nullptr;
        if (isImageTooLarge(w, h)) {
            logTag("engine", "image \"%s\" is %d x %d pixels, more than %d x %d; it is left out", path.c_str(), w, h,
                   kMaxImageSide, kMaxImageSide);
            if (refused) *refused = true;
            return nullptr;
        }
        auto texture = Texture2D::onDemand(path, w, h, scale);
        texture->setCrisp(crisp);
        return texture;
    }
    const Sampling sampling = crisp ? Sampling::Nearest : Sampling::Box;
    if (inParts)
        if (auto parts = decodeImageInParts(path, scale, w, h, sampling)) {
            {
                std::lock_guard<std::mutex> l(mutex_);
                ++decodes_;
            }
            auto texture = Texture2D::inParts(path, w, h, std::move(*parts), scale);
            texture->setCrisp(crisp);
            return texture;
        }
    auto stored = decodeImageFile(path, scale, w, h, sampling);
    // w and h are read after a failed decode too: the size tells a picture left out for being too
    // large from a file that could not be decoded.
    const bool tooLarge = !stored && isImageTooLarge(w, h);
    if (tooLarge)
        logTag("engine", "image \"%s\" is %d x %d pixels, more than %d x %d; it is left out", path.c_str(), w, h,
               kMaxImageSide, kMaxImageSide);
    if (refused) *refused = tooLarge;
    if (!stored) return nullptr;
    {
        std::lock_guard<std::mutex> l(mutex_);
        ++decodes_;
    }
    auto texture = std::make_shared<Texture2D>(path, w, h, std::move(*stored), scale);
    texture->markDecodedFromFile();
    texture->setCrisp(crisp);
    return texture;
}

TexturePtr TextureCache::addImage(const std::string& name) {
    // A picture already decoded from this very path (a tile map names its pictures by their
    // full paths) is not looked for on the disk again.
    if (!name.empty() && name[0] == '/') {
        std::lock_guard<std::mutex> l(mutex_);
        if (!loading_.count(name))
            if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    }
    std::string path = FileUtils::instance().fullPathForFilename(name);
    if (path.empty()) return nullptr;
    std::vector<std::shared_ptr<Request>> taken;  // queued loads of this file, done here instead
    {
        std::unique_lock<std::mutex> l(mutex_);
        // A loader is decoding this very file: wait for it rather than decode it twice.
        finished_.wait(l, [&] { return !loading_.count(path); });
        // The wait lets go of the lock, so the cache is looked at only afterwards. If the loader
        // failed, nothing is there and this call tries the file itself.
        auto it = cache_.find(path);
        if (it != cache_.end()) return it->second;
        // Queued requests for this file are taken out so that no loader starts them. They stay in
        // inFlight_ and get this call's result below, but their callbacks still wait for
        // processCompletions.
        for (auto q = queue_.begin(); q != queue_.end();) {
            if ((*q)->path == path) { taken.push_back(*q); q = queue_.erase(q); }
            else ++q;
        }
        loading_.insert(path);
    }
    bool refused = false;
    TexturePtr t = decode(path, &refused);
    if (!t && !refused) logTag("engine", "cannot decode image \"%s\"", name.c_str());
    std::lock_guard<std::mutex> l(mutex_);
    // Done on failure as well, or threads waiting for this path would never go on.
    loading_.erase(path);
    finished_.notify_all();
    if (t) t = cache_.emplace(path, t).first->second;
    for (auto& r : taken) {
        r->result = t;
        r->done = true;
        doneOrder_.push_back(r);
    }
    return t;
}

TexturePtr TextureCache::getTextureForKey(const std::string& name) const {
    std::string path = FileUtils::instance().findFile(name);
    std::lock_guard<std::mutex> l(mutex_);
    auto it = cache_.find(path);
    return it == cache_.end() ? nullptr : it->second;
}

// Called with the lock held. The threads start at the first need, and a new one waits for the lock
// until the caller lets go of it.
void TextureCache::ensureThread() {
#ifdef VEXMO_NO_THREADS  // a build without threads (the browser): processCompletions loads
    return;
#endif
    // Two loaders: the home scene preloads its pictures in two chains side by side.
    while (threads_.size() < kLoaderThreads) threads_.emplace_back([this] { loaderLoop(); });
}

// A cached picture or a name that is not found is marked done at once but still goes through
// doneOrder_, so the callback never runs inside this call.
void TextureCache::addImageAsync(const std::string& name, Callback callback, std::weak_ptr<Node> owner) {
    auto req = std::make_shared<Request>();
    req->path = FileUtils::instance().fullPathForFilename(name);
    req->callback = std::move(callback);
    // An empty owner also counts as expired, so this flag is what later tells "no owner" from
    // "owner gone since". It is read before owner is moved away.
    req->hasOwner = !owner.expired();
    req->owner = std::move(owner);
    std::lock_guard<std::mutex> l(mutex_);
    req->id = nextId_++;
    // Each request enters inFlight_ here, and doneOrder_ once when it is done; processCompletions
    // relies on finding it in both when it erases.
    inFlight_.push_back(req);
    if (!req->path.empty()) {
        auto it = cache_.find(req->path);
        if (it != cache_.end()) {
            req->result = it->second;
            req->done = true;
            doneOrder_.push_back(req);
            return;
        }
    } else {
        req->done = true;
        doneOrder_.push_back(req);
        return;
    }
    queue_.push_back(req);
    ensureThread();
    wake_.notify_one();
}

// Reads the texture's path and sampling but does not change it: the pixels stay in the entry until
// takeDecodedAhead hands them over.
void TextureCache::decodeAhead(Ahead& a) {
    int w = 0, h = 0;
    if (auto img = decodeImageFile(a.texture->getPath(), a.scale, w, h, a.texture->sampling()))
        a.pixels = cropClearBorder(std::move(*img), kHeldMargin);
}

void TextureCache::loaderLoop() {
    for (;;) {
        std::shared_ptr<Request> req;
        {
            std::unique_lock<std::mutex> l(mutex_);
            wake_.wait(l, [&] { return stop_ || !queue_.empty() || aheadWaiting(); });
            if (stop_) return;
            if (queue_.empty()) {
                // Loads first; then the pictures kept ready, one at a time, each once the last
                // one has been taken: they are not held decoded while the main thread is busy.
                Ahead a = std::move(aheadQueue_.front());
                aheadQueue_.pop_front();
                // Set before the lock is let go, so the other loader does not start a second
                // picture. After that, the entry in aheadDone_ holds further ones back until
                // takeDecodedAhead empties it.
                aheadBusy_ = true;
                l.unlock();
                decodeAhead(a);
                l.lock();
                aheadBusy_ = false;
                aheadDone_.push_back(std::move(a));
                continue;
            }
            req = queue_.front();
            queue_.pop_front();
            // The other loader (or addImage) is decoding this file: its result will do.
            finished_.wait(l, [&] { return stop_ || !loading_.count(req->path); });
            if (stop_) return;
            // If one file is requested twice, the second loader finds the first one's texture
            // here. If the first failed, it finds nothing and decodes the file itself.
            auto it = cache_.find(req->path);
            if (it != cache_.end()) {
                req->result = it->second;
                req->done = true;
                doneOrder_.push_back(req);
                finished_.notify_all();
                continue;
            }
            loading_.insert(req->path);
        }
        TexturePtr t = decode(req->path);
        {
            std::lock_guard<std::mutex> l(mutex_);
            loading_.erase(req->path);
            if (t) {
                auto [it, inserted] = cache_.emplace(req->path, t);
                t = it->second;
            }
            req->result = t;
            req->done = true;
            doneOrder_.push_back(req);
            finished_.notify_all();
        }
    }
}

void TextureCache::processCompletions() {
    takeDecodedAhead();
#ifdef VEXMO_NO_THREADS
    // No loader thread: the queue is loaded here, one file a frame (all of it in deterministic
    // mode), and completes as if the loader had just finished it.
    size_t loads = 1;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (deterministic_) loads = queue_.size();
    }
    for (; loads > 0; --loads) {
        std::shared_ptr<Request> req;
        TexturePtr t;
        {
            std::lock_guard<std::mutex> l(mutex_);
            if (queue_.empty()) break;
            req = queue_.front();
            queue_.pop_front();
            auto it = cache_.find(req->path);
            if (it != cache_.end()) t = it->second;
        }
        if (!t) t = decode(req->path);
        std::lock_guard<std::mutex> l(mutex_);
        if (t) t = cache_.emplace(req->path, t).first->second;
        req->result = t;
        req->done = true;
        doneOrder_.push_back(req);
    }
#endif
    std::vector<std::shared_ptr<Request>> ready;
    {
        std::unique_lock<std::mutex> l(mutex_);
        if (inFlight_.empty()) return;
        if (deterministic_) {
            // Everything requested before this frame, in request order.
            auto pending = inFlight_;
            // The wait lets go of the lock and inFlight_ may grow meanwhile; the copy in pending
            // fixes which requests this frame runs.
            finished_.wait(l, [&] {
                return std::all_of(pending.begin(), pending.end(), [](auto& r) { return r->done; });
            });
            ready.assign(pending.begin(), pending.end());
            for (auto& r : ready) {
                inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), r));
                doneOrder_.erase(std::find(doneOrder_.begin(), doneOrder_.end(), r));
            }
        } else {
            ready.assign(doneOrder_.begin(), doneOrder_.end());
            doneOrder_.clear();
            for (auto& r : ready) inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), r));
        }
    }
    // Callbacks run without the lock, so they may use the cache; what they request joins inFlight_
    // and is completed by a later call.
    for (auto& r : ready) {
        if (r->path.empty() || !r->result) logTag("engine", "asynchronous load failed");
        if (r->hasOwner && r->owner.expired()) continue;
        // Keeps the owner alive until its callback has returned.
        auto keep = r->owner.lock();
        if (r->callback) r->callback(r->result.get());
    }
}

void TextureCache::takeDecodedAhead() {
    // Owners that have gone no longer keep their pictures.
    const size_t keepers = keepers_.size();
    std::erase_if(keepers_, [](const Keeper& k) { return k.owner.expired(); });
    if (keepers_.size() != keepers) refreshKept();
    std::deque<Ahead> done;
    {
        std::lock_guard<std::mutex> l(mutex_);
#ifdef VEXMO_NO_THREADS
        // No loader thread: one picture a frame is decoded here.
        if (!aheadQueue_.empty()) {
            aheadDone_.push_back(std::move(aheadQueue_.front()));
            aheadQueue_.pop_front();
            decodeAhead(aheadDone_.back());
        }
#endif
        done.swap(aheadDone_);
    }
    if (!done.empty()) wake_.notify_one();  // the next one kept ready may be decoded
    for (Ahead& a : done) {
        if (!isWanted(a.texture->getPath())) continue;
        a.texture->takeDecoded(std::move(a.pixels), a.scale);
        if (pixelsTaken_ && a.texture->holdsStored()) pixelsTaken_(*a.texture);
    }
}

void TextureCache::setDecodedOnDemand(std::function<bool(const std::string&)> which, float scale) {
    std::lock_guard<std::mutex> l(mutex_);
    onDemand_ = std::move(which);
    onDemandScale_ = scale > 0 ? scale : 1;
}

void TextureCache::setOnDemandScale(float scale) {
    std::vector<TexturePtr> onDemand;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!onDemand_ || !(scale > 0) || scale == onDemandScale_) return;
        onDemandScale_ = scale;
        for (auto& [path, t] : cache_)
            if (t->decodedOnDemand()) onDemand.push_back(t);
    }
    // Outside the lock, as the backend's copies are let go here. The pictures then hold nothing,
    // so refreshKept queues the wanted ones at the new scale.
    for (auto& t : onDemand) t->setDecodeScale(scale);
    refreshKept();
}

void TextureCache::keepReady(const std::vector<std::string>& names, const std::weak_ptr<Node>& owner) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!onDemand_) return;
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        std::string path = FileUtils::instance().fullPathForFilename(name);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    // Two weak pointers are the same owner when neither orders before the other. This compares the
    // ownership they share and not the object, so it also works once the owner is gone.
    auto same = [&owner](const Keeper& k) { return !k.owner.owner_before(owner) && !owner.owner_before(k.owner); };
    auto it = std::find_if(keepers_.begin(), keepers_.end(), same);
    // A known owner keeps its place in keepers_, and with it its priority; a new one comes last.
    if (it == keepers_.end()) it = keepers_.insert(keepers_.end(), Keeper{owner, {}});
    it->paths = std::move(paths);
    std::erase_if(keepers_, [](const Keeper& k) { return k.owner.expired(); });
    refreshKept();
}

// Callers must not hold the lock: it is taken here in short stretches, and by addImage. Owners
// keeping a, b and b, c give wanted_ = a, b, c.
void TextureCache::refreshKept() {
    wanted_.clear();  // in order, the first owner's first
    for (const Keeper& k : keepers_)
        for (const std::string& p : k.paths)
            if (!isWanted(p)) wanted_.push_back(p);
    // A picture kept ready that is not loaded yet is loaded now (only its size is read).
    for (const std::string& p : wanted_) {
        bool loaded;
        {
            std::lock_guard<std::mutex> l(mutex_);
            loaded = cache_.count(p) > 0;
        }
        if (!loaded) addImage(p);
    }
    std::vector<TexturePtr> letGo;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Whatever was queued for pictures no longer wanted is not decoded.
        std::erase_if(aheadQueue_, [&](const Ahead& a) { return !isWanted(a.texture->getPath()); });
        for (auto& [path, t] : cache_)
            if (t->decodedOnDemand() && !isWanted(path) && (t->holdsStored() || t->backendHandle)) letGo.push_back(t);
        for (const std::string& p : wanted_) {
            auto found = cache_.find(p);
            if (found == cache_.end() || !found->second->decodedOnDemand()) continue;
            const TexturePtr& t = found->second;
            if (t->holdsStored() || t->backendHandle) continue;
            // An entry queued at an older scale does not count: takeDecoded would drop its pixels.
            const bool queued = std::any_of(aheadQueue_.begin(), aheadQueue_.end(), [&](const Ahead& a) {
                return a.texture == t && a.scale == onDemandScale_;
            });
            if (!queued) aheadQueue_.push_back({t, onDemandScale_, {}});
        }
        if (!aheadQueue_.empty()) {
            ensureThread();
            wake_.notify_all();
        }
    }
    // The backend's copies go on this (the main) thread, outside the lock.
    for (auto& t : letGo) t->letGo();
}

bool TextureCache::isWanted(const std::string& path) const {
    return std::find(wanted_.begin(), wanted_.end(), path) != wanted_.end();
}

size_t TextureCache::onDemandHeld() const {
    std::lock_guard<std::mutex> l(mutex_);
    size_t n = 0;
    for (auto& [path, t] : cache_)
        if (t->decodedOnDemand() && (t->holdsStored() || t->backendHandle)) ++n;
    return n;
}

// Lets go of the cache's own references; a texture held elsewhere lives on. Loads under way are
// not cancelled: they fill cache_ again and still run their callbacks.
void TextureCache::removeAllTextures() {
    std::lock_guard<std::mutex> l(mutex_);
    cache_.clear();
    aheadQueue_.clear();
    aheadDone_.clear();
    keepers_.clear();
    wanted_.clear();
    pixelsTaken_ = nullptr;
}

size_t TextureCache::count() const {
    std::lock_guard<std::mutex> l(mutex_);
    return cache_.size();
}

size_t TextureCache::storedBytes() const {
    std::lock_guard<std::mutex> l(mutex_);
    size_t n = 0;
    // holdsStored() is asked first because stored() would decode a released picture. One held in
    // parts counts as released, so its parts are not added.
    for (auto& [k, t] : cache_)
        if (t->holdsStored()) n += t->stored().rgba.size();
    return n;
}

bool TextureCache::hasPendingLoads() const {
    std::lock_guard<std::mutex> l(mutex_);
    // Stays true for a load that has finished, until processCompletions takes it out.
    return !inFlight_.empty();
}

}  // namespace vx
