/*
 * Stands in for real playback by logging calls and computing from a clock what would still be
 * sounding. The three players share one SoundFiles, which resolves each name once and reads its
 * length only when music or a profile needs it. Nothing runs in the background: music compares the
 * clock with its start when asked, and profiles drop finished instances at the next play2d(). File
 * lookups are made before a player takes its own mutex, so a slow read does not hold that lock.
 */
#include "engine/audio/headless_audio.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/audio/mp3_length.h"
#include "engine/events.h"
#include "engine/file_utils.h"

namespace vx {
namespace {

// frames x frame interval is not exact in binary; a sound ends at its length, not a hair after.
constexpr double kTimeEpsilon = 1e-9;

// %g drops trailing zeros, so 1.5f is logged as "1.5" and 2.0f as "2".
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Calling an empty std::function throws, so a missing clock becomes one that stands at 0; with it,
// unlooped music of some length plays until it is stopped.
AudioClock orZero(AudioClock clock) {
    if (clock) return clock;
    return [] { return 0.0; };
}

}  // namespace

SoundFiles::Entry& SoundFiles::entry(const std::string& file) {
    auto it = entries_.find(file);
    if (it == entries_.end()) {
        Entry e;
        e.path = FileUtils::instance().fullPathForFilename(file);  // logs a missing file
        // A missing file is stored too, with an empty path, so it is not looked up again.
        // References into a std::map stay valid when other entries are added.
        it = entries_.emplace(file, std::move(e)).first;
    }
    return it->second;
}

std::string SoundFiles::pathOf(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry(file).path;
}

double SoundFiles::lengthOf(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& e = entry(file);
    // Negative means not read yet, while 0 is a final answer, so an unreadable file is not parsed
    // again.
    if (e.length < 0) e.length = e.path.empty() ? 0 : mp3FileDuration(e.path);
    return e.length;
}

HeadlessSoundEffects::HeadlessSoundEffects(std::shared_ptr<SoundFiles> files) : files_(std::move(files)) {}

void HeadlessSoundEffects::preloadEffect(const std::string& file) {
    // The path is not used; the call fills the cache and gets a missing file logged early.
    files_->pathOf(file);
    std::lock_guard<std::mutex> lock(mutex_);
    preloaded_.push_back(file);
}

int HeadlessSoundEffects::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    files_->pathOf(file);
    // Only settings that differ from the defaults are added: a looped "a.mp3" at pitch 1.5 gives
    // "a.mp3 loop pitch 1.5".
    std::string value = file;
    if (loop) value += " loop";
    if (pitch != 1.0f) value += " pitch " + number(pitch);
    if (pan != 0.0f) value += " pan " + number(pan);
    if (gain != 1.0f) value += " gain " + number(gain);
    EventLog::instance().record("effect", value);
    std::lock_guard<std::mutex> lock(mutex_);
    return nextId_++;
}

void HeadlessSoundEffects::stopEffect(int id) {
    EventLog::instance().record("effect_stop", std::to_string(id));
}

void HeadlessSoundEffects::stopAllEffects() { EventLog::instance().record("effects_stop_all", ""); }

std::vector<std::string> HeadlessSoundEffects::preloadedFiles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preloaded_;
}

HeadlessMusic::HeadlessMusic(AudioClock clock, std::shared_ptr<SoundFiles> files)
    : clock_(orZero(std::move(clock))), files_(std::move(files)) {}

void HeadlessMusic::playBackgroundMusic(const std::string& file, bool loop) {
    EventLog::instance().record("music", loop ? file + " loop" : file);
    double length = files_->lengthOf(file);
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing or unreadable file plays nothing, looped or not.
    started_ = length > 0;
    loop_ = loop;
    length_ = length;
    // The clock is called with the mutex held, so it must not call back into this player.
    startTime_ = clock_();
}

void HeadlessMusic::stopBackgroundMusic() {
    EventLog::instance().record("music_stop", "");
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
}

bool HeadlessMusic::isBackgroundMusicPlaying() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return false;
    if (loop_) return true;
    // Started at 1.0 with length 2.0, music is playing at 2.9 and over at 3.0. The epsilon keeps a
    // clock sum just under 3.0 from adding one more frame.
    return clock_() - startTime_ < length_ - kTimeEpsilon;
}

HeadlessProfileAudio::HeadlessProfileAudio(AudioClock clock, std::shared_ptr<SoundFiles> files)
    : clock_(orZero(std::move(clock))), files_(std::move(files)) {}

int HeadlessProfileAudio::play2d(const std::string& file, bool loop, float volume, const AudioProfile& profile) {
    double length = files_->lengthOf(file);
    std::lock_guard<std::mutex> lock(mutex_);
    double now = clock_();
    // State is kept per profile name, but the limits are taken from the profile passed with each
    // call.
    ProfileState& state = profiles_[profile.name];
    // Finished instances must go before the count below, or they would still fill the profile.
    std::erase_if(state.endTimes, [now](double end) { return end - kTimeEpsilon <= now; });

    bool full = profile.maxInstances > 0 && static_cast<int>(state.endTimes.size()) >= profile.maxInstances;
    // With minDelay 0.5 and a last start at 2.0, a play at 2.4 is refused and one at 2.5 accepted.
    // hasPlayed keeps the initial lastStart of 0 from blocking a first play near time 0.
    bool tooSoon = state.hasPlayed && profile.minDelay > 0 && now - state.lastStart < profile.minDelay - kTimeEpsilon;
    if (full || tooSoon) {
        EventLog::instance().record("profile_refused", file);
        // A refusal leaves lastStart alone, so repeated attempts do not extend the wait.
        return -1;
    }

    std::string value = file;
    if (loop) value += " loop";
    if (volume != 1.0f) value += " volume " + number(volume);
    EventLog::instance().record("profile_effect", value);
    // A file of length 0 ends at once, looped or not, so it cannot hold a place for ever; it still
    // counts as the last start.
    state.endTimes.push_back(loop && length > 0 ? std::numeric_limits<double>::infinity() : now + length);
    state.hasPlayed = true;
    state.lastStart = now;
    return nextId_++;
}

void HeadlessProfileAudio::stopAll() {
    EventLog::instance().record("profile_stop_all", "");
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the instances are cleared; lastStart stays, so minDelay still applies after a stop.
    for (auto& [name, state] : profiles_) state.endTimes.clear();
}

HeadlessAudio installHeadlessAudio(AudioClock clock) {
    auto files = std::make_shared<SoundFiles>();
    HeadlessAudio audio{std::make_shared<HeadlessSoundEffects>(files),
                        std::make_shared<HeadlessMusic>(clock, files),
                        std::make_shared<HeadlessProfileAudio>(clock, files)};
    setAudioBackend(audio.effects, audio.music, audio.profiles);
    return audio;
}

}  // namespace vx
