// Sound files decoded whole into 16-bit samples at the sound device's rate: MP3 (libmpg123 on the
// desktop; the single-header dr_mp3 in the browser, chosen when it is built) and WAV (SDL's own
// reader).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::sdl {

// The rate every decoded sound has, and the device plays at.
inline constexpr int kSoundRate = 44100;

struct DecodedSound {
    int channels = 0;              // 1 (mono) or 2 (left, right interleaved)
    std::vector<int16_t> samples;  // frames * channels
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Sets up the MP3 decoder once, before any decoding; false (with the reason) when it cannot.
bool prepareSoundDecoding(std::string& error);
// The whole file, or nullopt with the reason in `error`. A WAV file is known by its header;
// anything else is decoded as MP3. Safe on any thread once prepared.
std::optional<DecodedSound> decodeSoundFile(const std::string& path, std::string& error);

}  // namespace vx::sdl
