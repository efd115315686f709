#include "engine/sdl/audio_sdl.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/audio/audio.h"
#include "engine/file_utils.h"
#include "engine/log.h"

namespace vx {
namespace {

// Channels 0..23 play effects, 24..31 the profile player, so that stopping one player's sounds
// never cuts the other's.
constexpr int kChannels = 32;
constexpr int kEffectChannels = 24;
constexpr int kEffectGroup = 1;
constexpr int kProfileGroup = 2;

// What plays on each channel: an effect id, or a profile id (0 = nothing). Set by the main thread
// before the channel starts; cleared by the mixer when the channel ends, on its audio thread.
std::array<std::atomic<int>, kChannels> effectOnChannel;
std::array<std::atomic<int>, kChannels> profileOnChannel;

void SDLCALL onChannelFinished(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    effectOnChannel[channel].store(0);
    profileOnChannel[channel].store(0);
}

struct ChunkDeleter {
    void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};
struct MusicDeleter {
    void operator()(Mix_Music* m) const { Mix_FreeMusic(m); }
};
using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkDeleter>;
using MusicPtr = std::unique_ptr<Mix_Music, MusicDeleter>;

// 0..1 (anything else clamped, NaN as full) to the mixer's 0..128.
int mixVolume(float v) {
    if (std::isnan(v)) v = 1.0f;
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}

// -1 left .. 1 right: the far side fades out, the near side stays at full level.
void setPan(int channel, float pan) {
    if (std::isnan(pan)) pan = 0.0f;
    pan = std::clamp(pan, -1.0f, 1.0f);
    auto left = static_cast<Uint8>(std::lround(255 * (pan > 0 ? 1 - pan : 1.0f)));
    auto right = static_cast<Uint8>(std::lround(255 * (pan < 0 ? 1 + pan : 1.0f)));
    Mix_SetPanning(channel, left, right);  // 255/255 removes the panning effect
}

// The open device and the decoded effects. One per process; it closes when the last player
// holding it goes.
class Mixer {
public:
    static std::shared_ptr<Mixer> open();
    ~Mixer();
    Mixer() = default;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The decoded sound, loaded on first use; nullptr for a missing or unreadable file (logged
    // once). Thread-safe; the chunk lives as long as the mixer.
    Mix_Chunk* chunk(const std::string& file);
    // The mixer's decoders keep lazily initialised global state: one load at a time.
    std::mutex& loadMutex() { return loadMutex_; }

private:
    std::mutex cacheMutex_;
    std::mutex loadMutex_;
    std::map<std::string, ChunkPtr> chunks_;
};

std::mutex currentMutex;
std::weak_ptr<Mixer> currentMixer;
float soundVolume = 1.0f;  // main thread
bool soundPaused = false;  // main thread

void applySoundVolume() {
    const int volume = static_cast<int>(std::lround(std::clamp(soundVolume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
    Mix_MasterVolume(volume);
    Mix_VolumeMusic(volume);
}

std::shared_ptr<Mixer> Mixer::open() {
    std::lock_guard<std::mutex> lock(currentMutex);
    if (auto existing = currentMixer.lock()) return existing;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logTag("engine", "audio: no device, running silent (%s)", SDL_GetError());
        return nullptr;
    }
    if ((Mix_Init(MIX_INIT_MP3) & MIX_INIT_MP3) == 0)
        logTag("engine", "audio: no MP3 decoder (%s)", Mix_GetError());
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        logTag("engine", "audio: no device, running silent (%s)", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(kChannels);
    Mix_GroupChannels(0, kEffectChannels - 1, kEffectGroup);
    Mix_GroupChannels(kEffectChannels, kChannels - 1, kProfileGroup);
    for (int i = 0; i < kChannels; ++i) {
        effectOnChannel[i].store(0);
        profileOnChannel[i].store(0);
    }
    Mix_ChannelFinished(onChannelFinished);
    applySoundVolume();
    soundPaused = false;

    auto mixer = std::make_shared<Mixer>();
    currentMixer = mixer;
    return mixer;
}

Mixer::~Mixer() {
    std::lock_guard<std::mutex> lock(currentMutex);  // a new open waits until this one is closed
    Mix_ChannelFinished(nullptr);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    chunks_.clear();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* Mixer::chunk(const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto it = chunks_.find(file);
        if (it != chunks_.end()) return it->second.get();
    }
    // Decode without the cache lock, so the main thread is not held up by a worker's preload
    // of another file.
    ChunkPtr loaded;
    std::string path = FileUtils::instance().fullPathForFilename(file);  // logs a missing file
    if (!path.empty()) {
        std::lock_guard<std::mutex> lock(loadMutex_);
        loaded.reset(Mix_LoadWAV(path.c_str()));
        if (!loaded) logTag("engine", "audio: cannot load \"%s\": %s", file.c_str(), Mix_GetError());
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Another thread may have loaded it meanwhile; its copy wins and ours is freed.
    return chunks_.try_emplace(file, std::move(loaded)).first->second.get();
}

// Takes a free channel of the group; when every one is busy, the one that started first.
int takeChannel(int group, bool steal) {
    int channel = Mix_GroupAvailable(group);
    if (channel >= 0 || !steal) return channel;
    channel = Mix_GroupOldest(group);
    if (channel >= 0) Mix_HaltChannel(channel);
    return channel;
}

class SdlEffects final : public SoundEffects {
public:
    explicit SdlEffects(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

    void preloadEffect(const std::string& file) override { mixer_->chunk(file); }

    // SDL_mixer cannot change a chunk's pitch: every effect plays at its recorded pitch.
    int playEffect(const std::string& file, bool loop, float /*pitch*/, float pan, float gain) override {
        Mix_Chunk* sound = mixer_->chunk(file);
        if (!sound) return -1;
        int channel = takeChannel(kEffectGroup, true);
        if (channel < 0) return -1;
        Mix_Volume(channel, mixVolume(gain));
        setPan(channel, pan);
        int id = nextId_++;
        if (nextId_ <= 0) nextId_ = 1;
        effectOnChannel[channel].store(id);
        if (Mix_PlayChannel(channel, sound, loop ? -1 : 0) < 0) {
            effectOnChannel[channel].store(0);
            logTag("engine", "audio: cannot play \"%s\": %s", file.c_str(), Mix_GetError());
            return -1;
        }
        return id;
    }

    void stopEffect(int id) override {
        if (id <= 0) return;
        for (int channel = 0; channel < kEffectChannels; ++channel)
            if (effectOnChannel[channel].load() == id) Mix_HaltChannel(channel);
    }

    void stopAllEffects() override { Mix_HaltGroup(kEffectGroup); }

private:
    std::shared_ptr<Mixer> mixer_;
    int nextId_ = 1;
};

class SdlMusic final : public BackgroundMusic {
public:
    explicit SdlMusic(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}
    ~SdlMusic() override {
        Mix_HaltMusic();
        music_.reset();  // before the mixer it was decoded by
    }

    void playBackgroundMusic(const std::string& file, bool loop) override {
        Mix_HaltMusic();
        music_.reset();
        std::string path = FileUtils::instance().fullPathForFilename(file);
        if (path.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mixer_->loadMutex());
            music_.reset(Mix_LoadMUS(path.c_str()));
        }
        if (!music_) {
            logTag("engine", "audio: cannot load \"%s\": %s", file.c_str(), Mix_GetError());
            return;
        }
        if (Mix_PlayMusic(music_.get(), loop ? -1 : 0) != 0)
            logTag("engine", "audio: cannot play \"%s\": %s", file.c_str(), Mix_GetError());
    }

    void stopBackgroundMusic() override { Mix_HaltMusic(); }
    bool isBackgroundMusicPlaying() override { return Mix_PlayingMusic() != 0; }

private:
    std::shared_ptr<Mixer> mixer_;
    MusicPtr music_;
};

class SdlProfiles final : public ProfileAudio {
public:
    explicit SdlProfiles(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

    int play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) override {
        Mix_Chunk* sound = mixer_->chunk(file);
        if (!sound) return -1;
        Profile& state = profileNamed(profile.name);
        if (profile.maxInstances > 0 && playingCount(state.id) >= profile.maxInstances) return -1;
        Uint64 now = SDL_GetTicks64();
        if (state.hasPlayed && profile.minDelay > 0 && double(now - state.lastStart) < profile.minDelay * 1000)
            return -1;
        int channel = takeChannel(kProfileGroup, false);
        if (channel < 0) return -1;
        Mix_Volume(channel, mixVolume(volume));
        Mix_SetPanning(channel, 255, 255);
        profileOnChannel[channel].store(state.id);
        if (Mix_PlayChannel(channel, sound, loop ? -1 : 0) < 0) {
            profileOnChannel[channel].store(0);
            logTag("engine", "audio: cannot play \"%s\": %s", file.c_str(), Mix_GetError());
            return -1;
        }
        state.hasPlayed = true;
        state.lastStart = now;
        return channel;
    }

    void stopAll() override { Mix_HaltGroup(kProfileGroup); }

private:
    struct Profile {
        int id = 0;
        bool hasPlayed = false;
        Uint64 lastStart = 0;
    };

    Profile& profileNamed(const std::string& name) {
        auto it = profiles_.find(name);
        if (it == profiles_.end()) {
            Profile p;
            p.id = static_cast<int>(profiles_.size()) + 1;
            it = profiles_.emplace(name, p).first;
        }
        return it->second;
    }

    static int playingCount(int profileId) {
        int n = 0;
        for (int channel = kEffectChannels; channel < kChannels; ++channel)
            if (profileOnChannel[channel].load() == profileId) ++n;
        return n;
    }

    std::shared_ptr<Mixer> mixer_;
    std::map<std::string, Profile> profiles_;
};

}  // namespace

bool installSdlAudio() {
    auto mixer = Mixer::open();
    if (!mixer) {
        setAudioBackend(nullptr, nullptr, nullptr);
        return false;
    }
    setAudioBackend(std::make_shared<SdlEffects>(mixer), std::make_shared<SdlMusic>(mixer),
                    std::make_shared<SdlProfiles>(mixer));
    return true;
}

void pauseSdlAudio(bool paused) {
    auto mixer = currentMixer.lock();  // the device is opened and closed on this thread
    if (!mixer) return;
    soundPaused = paused;
    if (paused) {
        Mix_Pause(-1);
        Mix_PauseMusic();
    } else {
        Mix_Resume(-1);
        Mix_ResumeMusic();
    }
}

void setSdlSoundVolume(float share) {
    soundVolume = share;
    if (currentMixer.lock()) applySoundVolume();
}

bool sdlAudioAudible() {
    if (soundPaused || !(soundVolume > 0) || !currentMixer.lock()) return false;
    return Mix_Playing(-1) > 0 || Mix_PlayingMusic() != 0;
}

void shutdownSdlAudio() { setAudioBackend(nullptr, nullptr, nullptr); }

}  // namespace vx
