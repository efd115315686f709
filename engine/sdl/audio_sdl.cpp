#include "engine/sdl/audio_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/sdl/sound_decode.h"

namespace vx {
namespace {

using SoundPtr = std::shared_ptr<const sdl::DecodedSound>;

// Voices 0..23 play effects, 24..31 the profile player, so that stopping one player's sounds
// never cuts the other's.
constexpr int kVoices = 32;
constexpr int kEffectVoices = 24;

// One sound playing (or the place for one).
struct Voice {
    SoundPtr sound;
    size_t frame = 0;  // the next frame to play
    bool playing = false;
    bool loop = false;
    float left = 1, right = 1;  // the volume of each side
    int effect = 0;             // the effect id it plays, or 0
    int profile = 0;            // the profile id it plays, or 0
    uint64_t start = 0;         // the order it started in, to find the oldest
};

// 0..1, anything else clamped, NaN as full.
float share(float v) { return std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f); }

// -1 left .. 1 right: the far side fades out, the near side stays at full level.
void setPan(Voice& v, float volume, float pan) {
    pan = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    v.left = volume * (pan > 0 ? 1 - pan : 1.0f);
    v.right = volume * (pan < 0 ? 1 + pan : 1.0f);
}

// The open device, its voices, the music and the decoded effects. One per process; it closes
// when the last player holding it goes. The sound device's thread mixes the voices; the main
// thread starts and stops them, each side under the voices' lock.
class Mixer {
public:
    static std::shared_ptr<Mixer> open(float volume);
    ~Mixer();
    Mixer() = default;
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // The decoded sound, loaded on first use; nullptr for a missing or unreadable file (logged
    // once). Thread-safe; the sound lives as long as the mixer.
    SoundPtr sound(const std::string& file);
    // The file decoded now, not kept (the music); nullptr as above, logged each time.
    static SoundPtr decode(const std::string& file);

    // Starts a sound on a free voice of [first, last); when every one is busy and `steal`, on
    // the one that started first. Returns the voice, or -1.
    int start(int first, int last, bool steal, SoundPtr sound, bool loop, float volume, float pan, int effect,
              int profile);
    // Stops the voices of [first, last) that `which` picks.
    void stop(int first, int last, const std::function<bool(const Voice&)>& which);
    int playing(int first, int last, const std::function<bool(const Voice&)>& which);
    void playMusic(SoundPtr music, bool loop);
    void stopMusic();
    bool musicPlaying();
    void setVolume(float volume);
    void hold(bool held);
    bool audible();

private:
    static void SDLCALL fill(void* mixer, Uint8* stream, int bytes);
    void mix(int16_t* out, int frames);
    void add(Voice& v, float volume, int frames);

    SDL_AudioDeviceID device_ = 0;
    std::mutex cacheMutex_;
    std::mutex loadMutex_;  // one decode at a time
    std::map<std::string, SoundPtr> sounds_;

    std::mutex voicesMutex_;  // what follows; the device's thread takes it for each buffer
    Voice voices_[kVoices];
    Voice music_;
    uint64_t starts_ = 0;
    float volume_ = 1;
    bool held_ = false;
    std::vector<float> sums_;
};

std::mutex currentMutex;
std::weak_ptr<Mixer> currentMixer;
float soundVolume = 1.0f;  // main thread

std::shared_ptr<Mixer> Mixer::open(float volume) {
    std::lock_guard<std::mutex> lock(currentMutex);
    if (auto existing = currentMixer.lock()) return existing;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logTag("engine", "audio: no device, running silent (%s)", SDL_GetError());
        return nullptr;
    }
    std::string error;
    if (!sdl::prepareSoundDecoding(error)) logTag("engine", "audio: no MP3 decoder (%s)", error.c_str());
    auto mixer = std::make_shared<Mixer>();
    mixer->volume_ = share(volume);
    SDL_AudioSpec want{};
    want.freq = sdl::kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = mixer.get();
    SDL_AudioSpec have{};
    // SDL converts to whatever the device plays.
    mixer->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mixer->device_ == 0) {
        logTag("engine", "audio: no device, running silent (%s)", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(mixer->device_, 0);
    currentMixer = mixer;
    return mixer;
}

Mixer::~Mixer() {
    if (device_ == 0) return;  // never opened
    std::lock_guard<std::mutex> lock(currentMutex);  // a new open waits until this one is closed
    SDL_CloseAudioDevice(device_);  // returns once the device's thread has stopped
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

SoundPtr Mixer::decode(const std::string& file) {
    std::string path = FileUtils::instance().fullPathForFilename(file);  // logs a missing file
    if (path.empty()) return nullptr;
    std::string error;
    auto decoded = sdl::decodeSoundFile(path, error);
    if (!decoded) {
        logTag("engine", "audio: cannot load \"%s\": %s", file.c_str(), error.c_str());
        return nullptr;
    }
    return std::make_shared<const sdl::DecodedSound>(std::move(*decoded));
}

SoundPtr Mixer::sound(const std::string& file) {
    {
        std::lock_guard<std::mutex> lock(cacheMutex_);
        auto it = sounds_.find(file);
        if (it != sounds_.end()) return it->second;
    }
    // Decode without the cache lock, so the main thread is not held up by a worker's preload
    // of another file.
    SoundPtr loaded;
    {
        std::lock_guard<std::mutex> lock(loadMutex_);
        loaded = decode(file);
    }
    std::lock_guard<std::mutex> lock(cacheMutex_);
    // Another thread may have loaded it meanwhile; its copy wins and ours is freed.
    return sounds_.try_emplace(file, std::move(loaded)).first->second;
}

int Mixer::start(int first, int last, bool steal, SoundPtr sound, bool loop, float volume, float pan, int effect,
                 int profile) {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    int chosen = -1;
    for (int i = first; i < last && chosen < 0; ++i)
        if (!voices_[i].playing) chosen = i;
    if (chosen < 0 && steal)
        for (int i = first; i < last; ++i)
            if (chosen < 0 || voices_[i].start < voices_[chosen].start) chosen = i;
    if (chosen < 0) return -1;
    Voice& v = voices_[chosen];
    v = Voice{};
    v.sound = std::move(sound);
    v.playing = true;
    v.loop = loop;
    setPan(v, share(volume), pan);
    v.effect = effect;
    v.profile = profile;
    v.start = ++starts_;
    return chosen;
}

void Mixer::stop(int first, int last, const std::function<bool(const Voice&)>& which) {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    for (int i = first; i < last; ++i)
        if (voices_[i].playing && which(voices_[i])) voices_[i].playing = false;
}

int Mixer::playing(int first, int last, const std::function<bool(const Voice&)>& which) {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    int n = 0;
    for (int i = first; i < last; ++i) n += voices_[i].playing && which(voices_[i]);
    return n;
}

void Mixer::playMusic(SoundPtr music, bool loop) {
    Voice old;
    {
        std::lock_guard<std::mutex> lock(voicesMutex_);
        old = std::move(music_);
        music_ = Voice{};
        music_.sound = std::move(music);
        music_.playing = music_.sound != nullptr;
        music_.loop = loop;
    }
    // The music that played before is freed here, outside the lock.
}

void Mixer::stopMusic() { playMusic(nullptr, false); }

bool Mixer::musicPlaying() {
    SoundPtr ended;
    std::lock_guard<std::mutex> lock(voicesMutex_);
    if (!music_.playing) ended = std::move(music_.sound);  // played out: freed after the lock
    return music_.playing;
}

void Mixer::setVolume(float volume) {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    volume_ = share(volume);
}

void Mixer::hold(bool held) {
    {
        std::lock_guard<std::mutex> lock(voicesMutex_);
        held_ = held;
    }
    SDL_PauseAudioDevice(device_, held ? 1 : 0);
}

bool Mixer::audible() {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    if (held_ || !(volume_ > 0)) return false;
    return music_.playing || std::any_of(std::begin(voices_), std::end(voices_), [](const Voice& v) { return v.playing; });
}

void SDLCALL Mixer::fill(void* mixer, Uint8* stream, int bytes) {
    static_cast<Mixer*>(mixer)->mix(reinterpret_cast<int16_t*>(stream), bytes / static_cast<int>(2 * sizeof(int16_t)));
}

void Mixer::mix(int16_t* out, int frames) {
    std::lock_guard<std::mutex> lock(voicesMutex_);
    // Most buffers are silent (between a game's sounds, at rest): nothing to add up or round.
    const bool silent = held_ || (!music_.playing && std::none_of(std::begin(voices_), std::end(voices_),
                                                                  [](const Voice& v) { return v.playing; }));
    if (silent) {
        std::fill(out, out + static_cast<size_t>(frames) * 2, int16_t{0});
        return;
    }
    sums_.assign(static_cast<size_t>(frames) * 2, 0.0f);
    if (!held_) {
        for (Voice& v : voices_) add(v, volume_, frames);
        add(music_, volume_, frames);
    }
    for (size_t i = 0; i < sums_.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(std::clamp(sums_[i], -32768.0f, 32767.0f)));
}

// Adds a voice's next frames to the sums; a sound that is not looped ends with its last frame.
void Mixer::add(Voice& v, float volume, int frames) {
    if (!v.playing || !v.sound) return;
    const sdl::DecodedSound& sound = *v.sound;
    const size_t length = sound.frames(), channels = static_cast<size_t>(sound.channels);
    const float left = v.left * volume, right = v.right * volume;
    float* sum = sums_.data();
    for (int f = 0; f < frames; ++f, sum += 2) {
        if (v.frame >= length) {
            if (!v.loop || length == 0) break;
            v.frame = 0;
        }
        const int16_t* p = &sound.samples[v.frame * channels];
        sum[0] += static_cast<float>(p[0]) * left;
        sum[1] += static_cast<float>(p[channels - 1]) * right;
        ++v.frame;
    }
    if (!v.loop && v.frame >= length) v.playing = false;
}

class SdlEffects final : public SoundEffects {
public:
    explicit SdlEffects(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

    void preloadEffect(const std::string& file) override { mixer_->sound(file); }

    // Every effect plays at its recorded pitch.
    int playEffect(const std::string& file, bool loop, float /*pitch*/, float pan, float gain) override {
        SoundPtr sound = mixer_->sound(file);
        if (!sound) return -1;
        const int id = nextId_++;
        if (nextId_ <= 0) nextId_ = 1;
        if (mixer_->start(0, kEffectVoices, true, std::move(sound), loop, gain, pan, id, 0) < 0) return -1;
        return id;
    }

    void stopEffect(int id) override {
        if (id > 0) mixer_->stop(0, kEffectVoices, [id](const Voice& v) { return v.effect == id; });
    }

    void stopAllEffects() override {
        mixer_->stop(0, kEffectVoices, [](const Voice&) { return true; });
    }

private:
    std::shared_ptr<Mixer> mixer_;
    int nextId_ = 1;
};

class SdlMusic final : public BackgroundMusic {
public:
    explicit SdlMusic(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}
    ~SdlMusic() override { mixer_->stopMusic(); }

    void playBackgroundMusic(const std::string& file, bool loop) override {
        mixer_->stopMusic();
        mixer_->playMusic(Mixer::decode(file), loop);
    }

    void stopBackgroundMusic() override { mixer_->stopMusic(); }
    bool isBackgroundMusicPlaying() override { return mixer_->musicPlaying(); }

private:
    std::shared_ptr<Mixer> mixer_;
};

class SdlProfiles final : public ProfileAudio {
public:
    explicit SdlProfiles(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

    int play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) override {
        SoundPtr sound = mixer_->sound(file);
        if (!sound) return -1;
        Profile& state = profileNamed(profile.name);
        const int id = state.id;
        if (profile.maxInstances > 0 &&
            mixer_->playing(kEffectVoices, kVoices, [id](const Voice& v) { return v.profile == id; }) >=
                profile.maxInstances)
            return -1;
        const Uint64 now = SDL_GetTicks64();
        if (state.hasPlayed && profile.minDelay > 0 && double(now - state.lastStart) < profile.minDelay * 1000)
            return -1;
        const int voice = mixer_->start(kEffectVoices, kVoices, false, std::move(sound), loop, volume, 0, 0, id);
        if (voice < 0) return -1;
        state.hasPlayed = true;
        state.lastStart = now;
        return voice;
    }

    void stopAll() override {
        mixer_->stop(kEffectVoices, kVoices, [](const Voice&) { return true; });
    }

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

    std::shared_ptr<Mixer> mixer_;
    std::map<std::string, Profile> profiles_;
};

}  // namespace

bool installSdlAudio() {
    auto mixer = Mixer::open(soundVolume);
    if (!mixer) {
        setAudioBackend(nullptr, nullptr, nullptr);
        return false;
    }
    setAudioBackend(std::make_shared<SdlEffects>(mixer), std::make_shared<SdlMusic>(mixer),
                    std::make_shared<SdlProfiles>(mixer));
    return true;
}

void pauseSdlAudio(bool paused) {
    if (auto mixer = currentMixer.lock()) mixer->hold(paused);  // the device is opened and closed on this thread
}

void setSdlSoundVolume(float share) {
    soundVolume = share;
    if (auto mixer = currentMixer.lock()) mixer->setVolume(share);
}

bool sdlAudioAudible() {
    auto mixer = currentMixer.lock();
    return mixer && mixer->audible();
}

int sdlSoundsPlaying() {
    auto mixer = currentMixer.lock();
    return mixer ? mixer->playing(0, kVoices, [](const Voice&) { return true; }) : 0;
}

void shutdownSdlAudio() { setAudioBackend(nullptr, nullptr, nullptr); }

}  // namespace vx
