/*
 * Routes each audio call through a permanent front to the player its slot holds at that moment.
 * The slots start out with silent players, and setAudioBackend() swaps in others, putting a silent
 * one in place of a null. A slot filled this way is never empty, which is why the fronts call
 * through it without a test. The lock covers only the copy or swap of the pointer, never a call
 * into a player.
 */
#include "engine/audio/audio.h"

#include <mutex>
#include <utility>

namespace vx {
namespace {

// Reports -1 for every play, the value that means nothing is playing, so callers need no special
// case before a backend is installed.
class SilentEffects final : public SoundEffects {
public:
    void preloadEffect(const std::string&) override {}
    int playEffect(const std::string&, bool, float, float, float) override { return -1; }
    void stopEffect(int) override {}
    void stopAllEffects() override {}
};

class SilentMusic final : public BackgroundMusic {
public:
    void playBackgroundMusic(const std::string&, bool) override {}
    void stopBackgroundMusic() override {}
    // Music that never sounds counts as finished, so a caller waiting for its end is not held up.
    bool isBackgroundMusicPlaying() override { return false; }
};

class SilentProfiles final : public ProfileAudio {
public:
    int play2d(const std::string&, bool, float, const AudioProfile&) override { return -1; }
    void stopAll() override {}
};

// The installed player of one kind. A caller takes a counted reference under the lock and calls
// without it, so a swap never waits for a slow load and never frees a player still in use.
template <class Player>
class Slot {
public:
    explicit Slot(std::shared_ptr<Player> p) : player_(std::move(p)) {}
    // Returns a copy of the pointer, not a reference: the copy is what keeps the player alive once
    // the lock is gone.
    std::shared_ptr<Player> get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return player_;
    }
    void set(std::shared_ptr<Player> p) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapping instead of assigning matters: an assignment would run the old player's
            // destructor with the mutex held, and each caller of get() would wait for it.
            player_.swap(p);
        }
        // The old player (now in p) is released here, outside the lock.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Player> player_;
};

class EffectsFront final : public SoundEffects {
public:
    Slot<SoundEffects> slot{std::make_shared<SilentEffects>()};
    // The temporary pointer from get() lives until the end of the full expression, so it holds the
    // player for the whole call, even if a swap happens meanwhile. The other forwarding calls rely
    // on the same rule.
    void preloadEffect(const std::string& file) override { slot.get()->preloadEffect(file); }
    int playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) override {
        return slot.get()->playEffect(file, loop, pitch, pan, gain);
    }
    void stopEffect(int id) override { slot.get()->stopEffect(id); }
    void stopAllEffects() override { slot.get()->stopAllEffects(); }
};

class MusicFront final : public BackgroundMusic {
public:
    Slot<BackgroundMusic> slot{std::make_shared<SilentMusic>()};
    void playBackgroundMusic(const std::string& file, bool loop) override {
        slot.get()->playBackgroundMusic(file, loop);
    }
    void stopBackgroundMusic() override { slot.get()->stopBackgroundMusic(); }
    bool isBackgroundMusicPlaying() override { return slot.get()->isBackgroundMusicPlaying(); }
};

class ProfilesFront final : public ProfileAudio {
public:
    Slot<ProfileAudio> slot{std::make_shared<SilentProfiles>()};
    int play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) override {
        return slot.get()->play2d(file, loop, volume, profile);
    }
    void stopAll() override { slot.get()->stopAll(); }
};

// Never destroyed: detached workers may still preload while static objects are torn down.
EffectsFront& effectsFront() {
    // A local static is initialised once even when several threads arrive together, so a worker's
    // preload may be the first use.
    static EffectsFront* front = new EffectsFront;
    return *front;
}
MusicFront& musicFront() {
    static MusicFront* front = new MusicFront;
    return *front;
}
ProfilesFront& profilesFront() {
    static ProfilesFront* front = new ProfilesFront;
    return *front;
}

}  // namespace

SoundEffects& soundEffects() { return effectsFront(); }
BackgroundMusic& backgroundMusic() { return musicFront(); }
ProfileAudio& profileAudio() { return profilesFront(); }

void setAudioBackend(std::shared_ptr<SoundEffects> effects, std::shared_ptr<BackgroundMusic> music,
                     std::shared_ptr<ProfileAudio> profiles) {
    // Nulls are replaced before any slot is touched, since the fronts dereference what they get.
    if (!effects) effects = std::make_shared<SilentEffects>();
    if (!music) music = std::make_shared<SilentMusic>();
    if (!profiles) profiles = std::make_shared<SilentProfiles>();
    // Each slot is swapped under its own lock, so the three changes are not one atomic step.
    effectsFront().slot.set(std::move(effects));
    musicFront().slot.set(std::move(music));
    profilesFront().slot.set(std::move(profiles));
}

}  // namespace vx
