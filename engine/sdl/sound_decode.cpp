/*
 * Turns a sound file into 16-bit samples at one common rate. The first bytes of the file pick the
 * WAV or the MP3 decoder, and both hand their raw samples to a single conversion step, which
 * resamples, mixes down and refuses an empty result. The MP3 half exists in two versions with the
 * same signatures, one of which is compiled in, so the entry points at the end are the same for
 * both builds. A failure at any stage comes back as nullopt with its reason in the caller's
 * string.
 */
#include "engine/sdl/sound_decode.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#ifdef __EMSCRIPTEN__  // browser build: the header-only decoder
#define DR_MP3_IMPLEMENTATION
#define DR_MP3_NO_STDIO
#include <dr_mp3.h>
#else
#include <mpg123.h>
#endif

namespace vx::sdl {
namespace {

struct StreamDeleter {
    void operator()(SDL_AudioStream* s) const { SDL_FreeAudioStream(s); }
};

// Samples of the given format, channels and rate as 16-bit at kSoundRate, mono kept mono and
// more than two channels mixed to two.
std::optional<DecodedSound> toSoundRate(const void* data, size_t bytes, SDL_AudioFormat format, int channels,
                                        int rate, std::string& error) {
    if (channels < 1 || rate < 1) {
        error = "no samples";
        return std::nullopt;
    }
    DecodedSound sound;
    sound.channels = channels == 1 ? 1 : 2;
    // Samples already in the target form are copied as they are, without a converter. Six channels
    // never match here, since sound.channels is then 2.
    if (format == AUDIO_S16SYS && channels == sound.channels && rate == kSoundRate) {
        // The division rounds down, and the copy uses the rounded size, so a stray odd byte at the
        // end is neither read nor kept.
        sound.samples.resize(bytes / sizeof(int16_t));
        std::memcpy(sound.samples.data(), data, sound.samples.size() * sizeof(int16_t));
    } else {
        std::unique_ptr<SDL_AudioStream, StreamDeleter> stream(
            SDL_NewAudioStream(format, static_cast<Uint8>(channels), rate, AUDIO_S16SYS,
                               static_cast<Uint8>(sound.channels), kSoundRate));
        // The flush must come before the available size is asked for: the converter holds back
        // input while it resamples, and the sound's tail would be missing without it.
        if (!stream || SDL_AudioStreamPut(stream.get(), data, static_cast<int>(bytes)) != 0 ||
            SDL_AudioStreamFlush(stream.get()) != 0) {
            error = SDL_GetError();
            return std::nullopt;
        }
        sound.samples.resize(static_cast<size_t>(SDL_AudioStreamAvailable(stream.get())) / sizeof(int16_t));
        // The result is a count of bytes, negative on failure. A failure empties the samples and
        // so ends as "no samples" below.
        const int got = SDL_AudioStreamGet(stream.get(), sound.samples.data(),
                                           static_cast<int>(sound.samples.size() * sizeof(int16_t)));
        sound.samples.resize(got > 0 ? static_cast<size_t>(got) / sizeof(int16_t) : 0);
    }
    // frames() rounds down: 7 stereo samples make 3 frames, so 6 samples stay.
    sound.samples.resize(sound.frames() * static_cast<size_t>(sound.channels));  // whole frames only
    if (sound.samples.empty()) {
        error = "no samples";
        return std::nullopt;
    }
    return sound;
}

std::optional<DecodedSound> decodeWav(const std::string& path, std::string& error) {
    SDL_AudioSpec spec{};
    Uint8* buffer = nullptr;
    Uint32 bytes = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &bytes)) {
        error = SDL_GetError();
        return std::nullopt;
    }
    // The result holds its own copy of the samples, so SDL's buffer can be freed whether or not
    // the conversion worked.
    auto sound = toSoundRate(buffer, bytes, spec.format, spec.channels, spec.freq, error);
    SDL_FreeWAV(buffer);
    return sound;
}

// Bytes 4 to 7 hold a size and are not compared. A file shorter than 12 bytes, or one that cannot
// be opened, gives false and so gets its error from the MP3 decoder.
bool isWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    return in.read(head, sizeof head) && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

#ifdef __EMSCRIPTEN__

bool prepareMp3(std::string&) { return true; }

std::optional<DecodedSound> decodeMp3(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit without the end-of-file bit, so it is told apart from a file
    // that is not MP3.
    if (!in.eof() && in.fail()) {
        error = "cannot read the file";
        return std::nullopt;
    }
    drmp3_config config{};
    drmp3_uint64 frames = 0;
    drmp3_int16* samples = drmp3_open_memory_and_read_pcm_frames_s16(bytes.data(), bytes.size(), &config, &frames, nullptr);
    if (!samples || frames == 0) {
        drmp3_free(samples, nullptr);
        error = "not an MP3 file";
        return std::nullopt;
    }
    // A frame holds one sample per channel: 1000 stereo frames are 1000 * 2 * 2 = 4000 bytes.
    auto sound = toSoundRate(samples, static_cast<size_t>(frames) * config.channels * sizeof(int16_t), AUDIO_S16SYS,
                             static_cast<int>(config.channels), static_cast<int>(config.sampleRate), error);
    drmp3_free(samples, nullptr);
    return sound;
}

#else

struct Mpg123Deleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

bool prepareMp3(std::string& error) {
    const int status = mpg123_init();
    if (status == MPG123_OK) return true;
    error = mpg123_plain_strerror(status);
    return false;
}

std::optional<DecodedSound> decodeMp3(const std::string& path, std::string& error) {
    int status = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Deleter> h(mpg123_new(nullptr, &status));
    if (!h) {
        error = mpg123_plain_strerror(status);
        return std::nullopt;
    }
    // 16-bit samples at the file's own rate and channels; quiet about damaged frames.
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // All output formats are cleared, then only signed 16-bit is allowed at each rate the library
    // lists, because the samples are passed on below as AUDIO_S16SYS.
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(h.get(), path.c_str()) != MPG123_OK ||
        mpg123_getformat(h.get(), &rate, &channels, &encoding) != MPG123_OK) {
        error = mpg123_strerror(h.get());
        return std::nullopt;
    }
    std::vector<unsigned char> pcm;
    unsigned char block[16384];
    for (;;) {
        size_t got = 0;
        status = mpg123_read(h.get(), block, sizeof block, &got);
        // Bytes can arrive together with a status other than MPG123_OK, so they are kept before
        // the status is looked at.
        pcm.insert(pcm.end(), block, block + got);
        if (status == MPG123_DONE) break;
        long nowRate = 0;
        int nowChannels = 0;
        // A new format is accepted only if rate and channels stay the same. All the samples are
        // converted as one run, so a part at 22050 inside a 44100 file would play at the wrong
        // speed.
        if (status == MPG123_NEW_FORMAT &&
            (mpg123_getformat(h.get(), &nowRate, &nowChannels, &encoding) != MPG123_OK || nowRate != rate ||
             nowChannels != channels)) {
            error = "its frames change their rate or channels";
            return std::nullopt;
        }
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            error = mpg123_strerror(h.get());
            return std::nullopt;
        }
    }
    return toSoundRate(pcm.data(), pcm.size(), AUDIO_S16SYS, channels, static_cast<int>(rate), error);
}

#endif

}  // namespace

bool prepareSoundDecoding(std::string& error) { return prepareMp3(error); }

std::optional<DecodedSound> decodeSoundFile(const std::string& path, std::string& error) {
    return isWav(path) ? decodeWav(path, error) : decodeMp3(path, error);
}

}  // namespace vx::sdl
