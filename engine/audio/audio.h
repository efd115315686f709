// The audio players: sound effects, background music, and a second player whose named profiles
// limit how many instances of a sound play at once. File names are asset names.
//
// The process-wide players returned by soundEffects(), backgroundMusic() and profileAudio() are
// fronts that live for the whole process (never destroyed, so a detached worker may still
// preload while the process exits). They forward to the backend installed with
// setAudioBackend(); until one is installed they are silent. Only preloadEffect() may be called
// from other threads; everything else belongs to the main thread.
#pragma once
#include <memory>
#include <string>

namespace vx {

class SoundEffects {
public:
    virtual ~SoundEffects() = default;
    // Loads a sound ahead of its first play. Thread-safe.
    virtual void preloadEffect(const std::string& file) = 0;
    // Plays a sound (loaded on demand if it was not preloaded). pitch 1 is the recorded pitch,
    // pan -1 left .. 1 right, gain 0..1. Returns an id for stopEffect, or -1 when nothing plays.
    virtual int playEffect(const std::string& file, bool loop = false, float pitch = 1.0f,
                           float pan = 0.0f, float gain = 1.0f) = 0;
    virtual void stopEffect(int id) = 0;
    virtual void stopAllEffects() = 0;
};

class BackgroundMusic {
public:
    virtual ~BackgroundMusic() = default;
    // Replaces any music playing.
    virtual void playBackgroundMusic(const std::string& file, bool loop = false) = 0;
    virtual void stopBackgroundMusic() = 0;
    // True until the music has played to its end (never, when looped) or is stopped.
    virtual bool isBackgroundMusicPlaying() = 0;
};

struct AudioProfile {
    std::string name;
    int maxInstances = 0;  // sounds of this profile playing at once; 0 = no limit
    double minDelay = 0;   // seconds between two accepted plays; 0 = none
};

class ProfileAudio {
public:
    virtual ~ProfileAudio() = default;
    // volume 0..1. Returns an id, or -1 when the profile refuses (or nothing can play).
    virtual int play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) = 0;
    virtual void stopAll() = 0;
};

SoundEffects& soundEffects();
BackgroundMusic& backgroundMusic();
ProfileAudio& profileAudio();

// Installs the players behind the process-wide fronts; a null one is replaced by a silent
// player. Safe while other threads preload: a call in flight finishes on the old player, which
// is released after it.
void setAudioBackend(std::shared_ptr<SoundEffects> effects, std::shared_ptr<BackgroundMusic> music,
                     std::shared_ptr<ProfileAudio> profiles);

}  // namespace vx
