// Players without a sound device: every call is recorded in the EventLog ("effect",
// "effect_stop", "effects_stop_all", "music", "music_stop", "profile_effect",
// "profile_refused", "profile_stop_all"), and the time a sound plays is measured on a virtual
// clock against the length read from the MP3 file.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio.h"

namespace vx {

// Seconds of virtual time since start-up.
using AudioClock = std::function<double()>;

// Asset names resolved once, with the file's playing time. Thread-safe.
class SoundFiles {
public:
    // Full path, or "" for a missing file (logged the first time).
    std::string pathOf(const std::string& file);
    // Seconds; 0 for a missing file or one that is not an MP3.
    double lengthOf(const std::string& file);

private:
    struct Entry {
        std::string path;
        double length = -1;  // not read yet
    };
    Entry& entry(const std::string& file);  // call with mutex_ held
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

class HeadlessSoundEffects final : public SoundEffects {
public:
    explicit HeadlessSoundEffects(std::shared_ptr<SoundFiles> files);
    void preloadEffect(const std::string& file) override;
    int playEffect(const std::string& file, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                   float gain = 1.0f) override;
    void stopEffect(int id) override;
    void stopAllEffects() override;

    // Every preloaded name, in the order the calls arrived.
    std::vector<std::string> preloadedFiles() const;

private:
    std::shared_ptr<SoundFiles> files_;
    mutable std::mutex mutex_;
    std::vector<std::string> preloaded_;
    int nextId_ = 1;
};

class HeadlessMusic final : public BackgroundMusic {
public:
    HeadlessMusic(AudioClock clock, std::shared_ptr<SoundFiles> files);
    void playBackgroundMusic(const std::string& file, bool loop = false) override;
    void stopBackgroundMusic() override;
    bool isBackgroundMusicPlaying() override;

private:
    AudioClock clock_;
    std::shared_ptr<SoundFiles> files_;
    std::mutex mutex_;
    bool started_ = false;
    bool loop_ = false;
    double startTime_ = 0;
    double length_ = 0;
};

class HeadlessProfileAudio final : public ProfileAudio {
public:
    HeadlessProfileAudio(AudioClock clock, std::shared_ptr<SoundFiles> files);
    int play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) override;
    void stopAll() override;

private:
    struct ProfileState {
        std::vector<double> endTimes;  // of the instances started; infinity when looped
        bool hasPlayed = false;
        double lastStart = 0;
    };
    AudioClock clock_;
    std::shared_ptr<SoundFiles> files_;
    std::mutex mutex_;
    std::map<std::string, ProfileState> profiles_;
    int nextId_ = 1;
};

struct HeadlessAudio {
    std::shared_ptr<HeadlessSoundEffects> effects;
    std::shared_ptr<HeadlessMusic> music;
    std::shared_ptr<HeadlessProfileAudio> profiles;
};

// Creates the three headless players on one clock and installs them as the process-wide ones.
HeadlessAudio installHeadlessAudio(AudioClock clock);

}  // namespace vx
