// Runs on SDL's dummy audio driver (set by the test environment), which plays in real time and
// discards the samples.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/log.h"
#include "engine/sdl/audio_sdl.h"

namespace fs = std::filesystem;

namespace {

// Builds small WAV files in memory, writes them to a temporary directory and plays them through
// the three players (effects, music and the profile player), which share the one device that
// installSdlAudio opens and shutdownSdlAudio closes. Results are seen from outside: returned ids,
// the number of sounds playing, whether anything is audible, and captured log lines. Sounds end in
// real time, so the tests poll for an end instead of assuming it. The last two tests do without
// the fixture, because they choose SDL's driver through the environment before installing.
void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}
// Low half first, so the bytes are little-endian on any host, as WAV requires: 44100 (0xAC44)
// becomes 44 AC 00 00.
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v & 0xFFFF));
    put16(s, static_cast<uint16_t>(v >> 16));
}

// 16-bit mono PCM square wave.
std::string wav(double seconds) {
    const uint32_t rate = 44100;
    // 3.0 s gives 132300 samples, which at 2 bytes each is 264600 bytes of data.
    auto samples = static_cast<uint32_t>(seconds * rate);
    std::string s = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, plus the samples.
    put32(s, 36 + samples * 2);
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, 1);
    put32(s, rate);
    // Bytes per second: one channel of 2 bytes at 44100 is 88200. It must agree with the rate,
    // channels and sample width around it.
    put32(s, rate * 2);
    put16(s, 2);
    put16(s, 16);
    s += "data";
    put32(s, samples * 2);
    // The sign flips after each 50 samples, a 441 Hz tone. 0xE000 read as a signed 16-bit value is
    // -0x2000, so both halves have the same height, which the mix test measures.
    for (uint32_t i = 0; i < samples; ++i) put16(s, (i / 50) % 2 ? 0x2000 : 0xE000);
    return s;
}

// Counts effects and the profile player's sounds together: in the full-group test a profile sound
// takes the count from 22 to 23.
int playingChannels() { return vx::sdlSoundsPlaying(); }

// Waits for the mixer to reach a state in real time; false if it never does.
template <class Pred>
bool eventually(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline, in case this thread slept past it while the state was
    // reached. The predicate may act as well as look: the profile test passes one that starts a
    // sound.
    return pred();
}

class SdlAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's files.
        dir = fs::temp_directory_path() / ("vexmo_sdl_audio_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Three seconds outlast the checks that count playing sounds; the 0.05 s sound serves the
        // tests that wait for an end.
        longSound = write("long.wav", wav(3.0));
        shortSound = write("short.wav", wav(0.05));
        // Added before the install, so that whatever opening the device logs is captured too.
        sink = vx::addLogSink([this](const std::string&, const std::string& line) { lines.push_back(line); });
        ASSERT_TRUE(vx::installSdlAudio()) << "the dummy audio driver should open";
    }
    void TearDown() override {
        // The device closes first, while the sink and the sound files are still there.
        vx::shutdownSdlAudio();
        vx::removeLogSink(sink);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is handed to a player.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    int linesMentioning(const std::string& text) const {
        int n = 0;
        // Adds 0 or 1 per line: a line that mentions the text twice counts once.
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }

    fs::path dir;
    std::string longSound, shortSound;
    std::vector<std::string> lines;
    int sink = 0;
};

TEST_F(SdlAudioTest, EffectsPlayAndStopOneOrAll) {
    auto& fx = vx::soundEffects();
    int a = fx.playEffect(longSound);
    int b = fx.playEffect(longSound, true, 1.5f, -0.7f, 0.5f);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(playingChannels(), 2);
    fx.stopEffect(a);
    EXPECT_EQ(playingChannels(), 1);
    fx.stopEffect(a);  // already stopped: nothing else stops
    EXPECT_EQ(playingChannels(), 1);
    fx.stopAllEffects();
    EXPECT_EQ(playingChannels(), 0);
}

TEST_F(SdlAudioTest, ManyEffectsAtOnceReuseTheOldestChannel) {
    // Far more effects than there are voices, yet each still gets an id: a full group gives up a
    // voice and does not refuse the new sound.
    for (int i = 0; i < 100; ++i) EXPECT_GT(vx::soundEffects().playEffect(longSound), 0);
    EXPECT_GT(playingChannels(), 1);
    vx::soundEffects().stopAllEffects();
    EXPECT_EQ(playingChannels(), 0);
}

TEST_F(SdlAudioTest, MissingFileIsLoggedOnceAndPlaysNothing) {
    std::string missing = (dir / "nowhere.mp3").string();
    EXPECT_EQ(vx::soundEffects().playEffect(missing), -1);
    EXPECT_EQ(vx::soundEffects().playEffect(missing), -1);
    // The profile player is asked for the same missing file, and the log still holds one line: the
    // two players do not each report it.
    EXPECT_EQ(vx::profileAudio().play2d(missing, false, 1.0f, {"au_profile", 1, 0}), -1);
    EXPECT_EQ(linesMentioning("nowhere.mp3"), 1);
    // This file exists but cannot be decoded, a different failure with the same result: -1 and one
    // log line.
    std::string broken = write("broken.mp3", "not a sound at all");
    EXPECT_EQ(vx::soundEffects().playEffect(broken), -1);
    EXPECT_EQ(linesMentioning("broken.mp3"), 1);
    EXPECT_EQ(playingChannels(), 0);
}

TEST_F(SdlAudioTest, MusicPlaysUntilStoppedOrFinished) {
    auto& music = vx::backgroundMusic();
    EXPECT_FALSE(music.isBackgroundMusicPlaying());
    music.playBackgroundMusic(longSound, true);
    EXPECT_TRUE(music.isBackgroundMusicPlaying());
    music.stopBackgroundMusic();
    EXPECT_FALSE(music.isBackgroundMusicPlaying());

    music.playBackgroundMusic(shortSound);
    EXPECT_TRUE(eventually([&] { return !music.isBackgroundMusicPlaying(); }));
    music.playBackgroundMusic(shortSound, true);
    // 300 ms is about six lengths of the 0.05 s sound, so without the loop it would be long over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(music.isBackgroundMusicPlaying()) << "a looped tune starts again at its end";
    music.stopBackgroundMusic();

    music.playBackgroundMusic((dir / "nowhere.mp3").string());
    EXPECT_FALSE(music.isBackgroundMusicPlaying());
}

TEST_F(SdlAudioTest, ProfileAllowsOneInstanceUntilItEndsOrIsStopped) {
    // The 1 is the number of sounds this profile may have at once; the count goes by profile, so
    // "other" is accepted while "au_profile" is full.
    const vx::AudioProfile profile{"au_profile", 1, 0};
    auto& player = vx::profileAudio();
    // An id of 0 passes here, while effects are checked for ids above 0; a refusal is -1 from
    // both.
    ASSERT_GE(player.play2d(longSound, false, 1.0f, profile), 0);
    EXPECT_EQ(player.play2d(longSound, false, 1.0f, profile), -1);
    EXPECT_GE(player.play2d(longSound, false, 1.0f, {"other", 1, 0}), 0);

    // The effects' stop leaves the profile player alone.
    vx::soundEffects().stopAllEffects();
    // The refusal is the evidence: the profile's first sound must still be playing to hold its one
    // place.
    EXPECT_EQ(player.play2d(longSound, false, 1.0f, profile), -1);

    player.stopAll();
    EXPECT_EQ(playingChannels(), 0);
    ASSERT_GE(player.play2d(shortSound, false, 0.5f, profile), 0);
    // Refused while the short sound plays, accepted once the mixer has finished it.
    EXPECT_TRUE(eventually([&] { return player.play2d(shortSound, false, 1.0f, profile) >= 0; }));
    // The attempt that ended the wait started another sound, which is stopped here.
    player.stopAll();
}

// What the page asks before it lets its sound context sleep.
TEST_F(SdlAudioTest, AudibleOnlyWhileSomethingPlaysUnpausedAndAboveNothing) {
    EXPECT_FALSE(vx::sdlAudioAudible());
    int id = vx::soundEffects().playEffect(longSound);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(vx::sdlAudioAudible());
    // Pausing keeps the sound in place: it is audible again after the pause without being played
    // anew.
    vx::pauseSdlAudio(true);
    EXPECT_FALSE(vx::sdlAudioAudible());
    vx::pauseSdlAudio(false);
    EXPECT_TRUE(vx::sdlAudioAudible());
    // At volume 0 the sound still holds its voice but counts as inaudible, and it is heard again
    // once the volume returns.
    vx::setSdlSoundVolume(0);
    EXPECT_FALSE(vx::sdlAudioAudible());
    vx::setSdlSoundVolume(1);
    EXPECT_TRUE(vx::sdlAudioAudible());
    vx::soundEffects().stopEffect(id);
    EXPECT_FALSE(vx::sdlAudioAudible());

    vx::backgroundMusic().playBackgroundMusic(longSound, true);
    EXPECT_TRUE(vx::sdlAudioAudible());
    vx::backgroundMusic().stopBackgroundMusic();
    EXPECT_FALSE(vx::sdlAudioAudible());

    ASSERT_GE(vx::profileAudio().play2d(shortSound, false, 1.0f, {"au_profile", 1, 0}), 0);
    EXPECT_TRUE(vx::sdlAudioAudible());
    EXPECT_TRUE(eventually([] { return !vx::sdlAudioAudible(); })) << "the short sound has played out";
}

TEST_F(SdlAudioTest, WorkersPreloadWhileTheMainThreadPlays) {
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) files.push_back(write("fx" + std::to_string(i) + ".wav", wav(0.2)));
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&files, w] {
            // Four workers make 20 rounds over 6 files, 480 preloads in all. Each worker starts at
            // a different file, so loads of different files and of the same file overlap.
            for (int round = 0; round < 20; ++round)
                for (size_t i = 0; i < files.size(); ++i)
                    vx::soundEffects().preloadEffect(files[(i + static_cast<size_t>(w)) % files.size()]);
        });
    // The results are ignored here: the profile player refuses while its one sound plays, and what
    // matters is playing while the workers load.
    for (int i = 0; i < 200; ++i) {
        vx::soundEffects().playEffect(files[static_cast<size_t>(i) % files.size()]);
        vx::profileAudio().play2d(files[0], false, 1.0f, {"au_profile", 1, 0});
    }
    // Joined before the final check and before the vectors the workers refer to go away.
    for (auto& t : workers) t.join();
    for (const auto& f : files) EXPECT_GT(vx::soundEffects().playEffect(f), 0);
}

// The game's sounds are MP3: the game's own files when they exist, else one from the encoder.
TEST_F(SdlAudioTest, PlaysMp3EffectsAndMusic) {
    std::vector<std::string> sounds;
    std::error_code ec;
    fs::path assets = fs::path(VEXMO_SOURCE_ASSETS);
    // With the error code passed in, a missing assets directory gives false and does not throw.
    if (fs::is_directory(assets, ec))
        for (const auto& e : fs::recursive_directory_iterator(assets, ec))
            if (e.path().extension() == ".mp3") sounds.push_back(e.path().string());
    // The shell returns 0 only if both commands are found, so a machine without them ends in a
    // skip, not a failure.
    if (sounds.empty() && std::system("command -v sox >/dev/null 2>&1 && command -v lame >/dev/null 2>&1") == 0) {
        std::string wavFile = write("tone.wav", wav(0.3)), mp3 = (dir / "tone.mp3").string();
        std::string make = "lame --quiet -b 128 '" + wavFile + "' '" + mp3 + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
        sounds.push_back(mp3);
    }
    if (sounds.empty()) GTEST_SKIP() << "no MP3 file to play";
    for (const auto& f : sounds) {
        vx::soundEffects().preloadEffect(f);
        EXPECT_GT(vx::soundEffects().playEffect(f), 0) << f;
        vx::backgroundMusic().playBackgroundMusic(f);
        EXPECT_TRUE(vx::backgroundMusic().isBackgroundMusicPlaying()) << f;
    }
    vx::soundEffects().stopAllEffects();
    vx::backgroundMusic().stopBackgroundMusic();
    // Catches trouble that reaches the log even though the calls above returned normally.
    EXPECT_EQ(linesMentioning("cannot"), 0);
}

TEST_F(SdlAudioTest, AFullGroupStopsItsOldestEffect) {
    auto& fx = vx::soundEffects();
    std::vector<int> ids;
    // 24 effects fill the group: the next one leaves the count at 24.
    for (int i = 0; i < 24; ++i) ids.push_back(fx.playEffect(longSound));
    EXPECT_EQ(playingChannels(), 24);
    const int newest = fx.playEffect(longSound);  // takes the voice of ids[0]
    ASSERT_GT(newest, 0);
    EXPECT_EQ(playingChannels(), 24);
    // An id belongs to one playing, not to a voice. This old id must not stop the newest effect,
    // which now uses that voice.
    fx.stopEffect(ids[0]);
    EXPECT_EQ(playingChannels(), 24) << "the oldest effect had already been stopped";
    fx.stopEffect(ids[1]);
    EXPECT_EQ(playingChannels(), 23);
    fx.stopEffect(newest);
    EXPECT_EQ(playingChannels(), 22);
    // The profile player's voices are its own: they never take an effect's place.
    EXPECT_GE(vx::profileAudio().play2d(longSound, false, 1.0f, {"au_profile", 0, 0}), 0);
    EXPECT_EQ(playingChannels(), 23);
    // Both calls are needed, since stopping the effects leaves the profile player's sounds
    // running.
    fx.stopAllEffects();
    vx::profileAudio().stopAll();
}

// What the device is given, on SDL's disk driver (which writes the mixed samples to a file in
// real time): each side at the effect's gain and pan and the sound switch's volume.
TEST(SdlAudioMix, EachSideIsPlayedAtItsVolume) {
    const struct {
        const char* name;
        float pan, gain, volume;
        // Pan lowers the far side and leaves the near one alone. For pan 0.5 and gain 0.5, the
        // right is 0x2000 x 0.5 = 0x1000 and the left half of that again, 0x800.
        int left, right;  // the square wave's height on each side (full: 0x2000)
    } cases[] = {
        {"centre, full", 0.0f, 1.0f, 1.0f, 0x2000, 0x2000},
        {"far left", -1.0f, 1.0f, 1.0f, 0x2000, 0},
        {"half right, half gain", 0.5f, 0.5f, 1.0f, 0x800, 0x1000},
        {"the volume at a quarter", 0.0f, 1.0f, 0.25f, 0x800, 0x800},
    };
    const fs::path dir = fs::temp_directory_path() / ("vexmo_sdl_mix_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string sound = (dir / "tone.wav").string();
    std::ofstream(sound, std::ios::binary) << wav(0.2);
    const char* old = std::getenv("SDL_AUDIODRIVER");
    // Copied at once, because the setenv below may invalidate the pointer getenv returned; after
    // that the pointer only tells whether the variable was set.
    const std::string saved = old ? old : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (dir / "out.raw").string();
        // SDL reads these when the device is opened, so they must be set before the install, which
        // is repeated for each case.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        ASSERT_TRUE(vx::installSdlAudio());
        vx::setSdlSoundVolume(c.volume);
        ASSERT_GT(vx::soundEffects().playEffect(sound, false, 1.0f, c.pan, c.gain), 0);
        // Shutting down earlier could cut the sound off before its samples reach the file.
        EXPECT_TRUE(eventually([] { return !vx::sdlAudioAudible(); })) << "the sound has played out";
        vx::shutdownSdlAudio();  // closes the device: every buffer is written
        // Back to full, so that a case's volume does not carry over into later tests.
        vx::setSdlSoundVolume(1);
        std::ifstream in(out, std::ios::binary);
        std::vector<int16_t> samples;
        for (int16_t v; in.read(reinterpret_cast<char*>(&v), sizeof v);) samples.push_back(v);
        int left = 0, right = 0;
        // Samples alternate left and right. The i + 1 bound keeps an empty or odd-length recording
        // from being read past its end.
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            // Keeps the peak, so the silence recorded around the sound does not matter. Widening
            // to int first lets abs take -32768.
            left = std::max(left, std::abs(int{samples[i]}));
            right = std::max(right, std::abs(int{samples[i + 1]}));
        }
        // One step of tolerance allows for rounding in the mix.
        EXPECT_NEAR(left, c.left, 1);
        EXPECT_NEAR(right, c.right, 1);
    }
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(SdlAudioNoDevice, RunsSilentAndSaysSoOnce) {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    std::string saved = old ? old : "";
    // A driver name SDL does not know makes opening the device fail, whatever hardware the machine
    // has.
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    std::vector<std::string> lines;
    int sink = vx::addLogSink([&](const std::string&, const std::string& line) { lines.push_back(line); });

    EXPECT_FALSE(vx::installSdlAudio());
    // With no device the players still answer, with -1 or "not playing", and log nothing more, not
    // even about these files: the single line expected below proves it.
    EXPECT_EQ(vx::soundEffects().playEffect("move.mp3"), -1);
    vx::backgroundMusic().playBackgroundMusic("begin_music.mp3");
    EXPECT_FALSE(vx::backgroundMusic().isBackgroundMusicPlaying());
    EXPECT_EQ(vx::profileAudio().play2d("shoot_long.mp3", false, 1.0f, {"au_profile", 1, 0}), -1);
    EXPECT_FALSE(vx::sdlAudioAudible());

    // The sink refers to the local vector, so it must be gone before the test returns.
    vx::removeLogSink(sink);
    // Restored before the ASSERT below, which leaves the test at once on failure and would
    // otherwise pass the bad driver name on to later tests.
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("audio: no device, running silent"), std::string::npos);
}

}  // namespace
