/*
 * Tests the MP3 length reader and the silent audio players that stand on it. The reader is fed
 * streams built byte by byte, whose lengths follow from samples per frame and sample rate, as well
 * as damaged data and, where the tools exist, real encoder output. The players run on a virtual
 * clock that a test moves by assigning a frame number, so a sound ends on a predictable frame.
 * Their calls are checked through the shared event log, which the fixture switches on and clears
 * before each test. The last tests use the players from several threads and with no backend
 * installed.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/audio.h"
#include "engine/audio/headless_audio.h"
#include "engine/audio/mp3_length.h"
#include "engine/events.h"
#include "engine/log.h"

namespace fs = std::filesystem;

namespace {

// One kind of MPEG audio frame, with its size and length worked out by hand.
struct FrameKind {
    // Also used, with its punctuation replaced, as the name of the parameterized test.
    const char* name;
    uint8_t b1, b2, b3;  // header bytes after the first 0xFF
    size_t bytes;        // frame size, header included
    // Samples per channel in one frame. Divided by the rate it gives the frame's length: 1152 /
    // 44100 is about 0.026 s.
    int samples;
    int rate;
};

// MPEG-1 128 kbit/s 44.1 kHz joint stereo: 144 * 128000 / 44100 = 417 bytes.
const FrameKind kMpeg1{"MPEG-1 44.1 kHz", 0xFB, 0x90, 0x44, 417, 1152, 44100};
// Same with the padding bit: one byte more.
const FrameKind kMpeg1Padded{"MPEG-1 padded", 0xFB, 0x92, 0x44, 418, 1152, 44100};
// MPEG-2 64 kbit/s 24 kHz mono: 72 * 64000 / 24000 = 192 bytes.
const FrameKind kMpeg2{"MPEG-2 24 kHz", 0xF3, 0x84, 0xC0, 192, 576, 24000};
// MPEG-2.5 8 kbit/s 8 kHz mono: 72 * 8000 / 8000 = 72 bytes.
const FrameKind kMpeg25{"MPEG-2.5 8 kHz", 0xE3, 0x18, 0xC0, 72, 576, 8000};
// MPEG-1 128 kbit/s 32 kHz: 576 bytes, 0.036 s, so 25 frames are 0.9 s = 54 frames at 60 Hz.
const FrameKind kMpeg1At32k{"MPEG-1 32 kHz", 0xFB, 0x98, 0x44, 576, 1152, 32000};

// Builds one frame with a real header and a body of zeros. The reader needs the header and the
// frame size, not sound that can be decoded.
std::string frame(const FrameKind& k) {
    std::string f(k.bytes, '\0');
    f[0] = '\xFF';
    f[1] = static_cast<char>(k.b1);
    f[2] = static_cast<char>(k.b2);
    f[3] = static_cast<char>(k.b3);
    return f;
}

std::string frames(const FrameKind& k, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += frame(k);
    return s;
}

// The count is converted to double first, so nothing is lost to integer division: 25 * 1152 /
// 32000 = 0.9.
double seconds(const FrameKind& k, int n) { return double(n) * k.samples / k.rate; }

// Writes the highest byte first: the shift runs 24, 16, 8, 0, so 30 becomes 00 00 00 1E. The
// string must already hold the four bytes, as they are overwritten and not appended.
void putBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// An MPEG-1 joint-stereo info frame: all four Xing fields, then an encoder tag with the
// encoder's delay and padding.
std::string infoFrame(uint32_t frameCount, int delay, int padding) {
    // Starts from a valid frame and overwrites bytes in place, so the size stays 417 and the next
    // frame begins where the header says.
    std::string f = frame(kMpeg1);
    size_t at = 4 + 32;  // after the header and the stereo side information
    f.replace(at, 4, "Info");
    // The four low bits announce the frame count, byte count, seek table and quality fields. With
    // all of them present the encoder tag sits at a fixed distance.
    putBe32(f, at + 4, 0x0F);
    putBe32(f, at + 8, frameCount);
    // Skips the name and flags (8 bytes), the frame count (4), the byte count (4), the seek table
    // (100) and the quality (4), which puts the encoder tag at 36 + 120 = 156.
    size_t lame = at + 8 + 4 + 4 + 100 + 4;
    f.replace(lame, 9, "LAME3.100");
    // Delay and padding are 12 bits each, packed into three bytes, so both must lie in 0..4095.
    // For 576 (0x240) and 1000 (0x3E8) the bytes are 24 03 E8.
    f[lame + 21] = static_cast<char>(delay >> 4);
    f[lame + 22] = static_cast<char>(((delay & 0x0F) << 4) | (padding >> 8));
    f[lame + 23] = static_cast<char>(padding & 0xFF);
    return f;
}

// Builds a tag with a ten-byte header. The size it states covers the body alone, and the body is
// filled with 'x' so that it contains nothing resembling a frame header.
std::string id3v2Tag(size_t bodySize) {
    std::string tag = "ID3";
    tag += '\x04';
    tag += '\0';
    tag += '\0';
    // The size is stored in four bytes of 7 bits each, leaving the top bit clear. 300 is 2 * 128 +
    // 44, so it is written as 00 00 02 2C.
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((bodySize >> shift) & 0x7F);
    tag += std::string(bodySize, 'x');
    return tag;
}

// Asks the shell whether a program can be found; the shell's status is 0 when it can. The name
// goes into the command unquoted, so it should be a plain word.
bool haveCommand(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A directory of its own for each object, deleted with everything in it when the object goes away.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id separates test programs running side by side, and the counter separates
        // objects within one process.
        path_ = fs::temp_directory_path() /
                ("vexmo_audio_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed removal cannot escape from
        // the destructor.
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is handed out.
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

private:
    fs::path path_;
};

// ---- MP3 length reader ----

class Mp3StreamTest : public ::testing::TestWithParam<FrameKind> {};

TEST_P(Mp3StreamTest, SumsTheFramesOfAPlainStream) {
    const FrameKind& k = GetParam();
    // One whole frame is enough; the reader may not insist on a second one to confirm it.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(frames(k, 1)), seconds(k, 1));
    EXPECT_DOUBLE_EQ(vx::mp3Duration(frames(k, 37)), seconds(k, 37));
}

TEST_P(Mp3StreamTest, CountsOnlyWholeFramesOfATruncatedStream) {
    const FrameKind& k = GetParam();
    std::string full = frames(k, 10);
    // Losing a single byte costs the whole tenth frame.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(full.substr(0, full.size() - 1)), seconds(k, 9));
    // Nine frames and three bytes: the rest is too short even for the four-byte header.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(full.substr(0, 9 * k.bytes + 3)), seconds(k, 9));
}

INSTANTIATE_TEST_SUITE_P(FrameKinds, Mp3StreamTest,
                         ::testing::Values(kMpeg1, kMpeg1Padded, kMpeg2, kMpeg25, kMpeg1At32k),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "MPEG-1 44.1 kHz" becomes "MPEG_1_44_1_kHz". The results must stay
                             // distinct, as duplicate names are refused.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(Mp3Length, SkipsId3v2TagsAndLeadingZeros) {
    std::string stream = frames(kMpeg1, 20);
    EXPECT_DOUBLE_EQ(vx::mp3Duration(id3v2Tag(300) + stream), seconds(kMpeg1, 20));
    // Tags can follow one another, so skipping must go on until something other than a tag is
    // found.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(id3v2Tag(300) + id3v2Tag(7) + stream), seconds(kMpeg1, 20));
    EXPECT_DOUBLE_EQ(vx::mp3Duration(id3v2Tag(10) + std::string(1000, '\0') + stream), seconds(kMpeg1, 20));
}

TEST(Mp3Length, StopsAtGarbageAfterTheFrames) {
    std::string stream = frames(kMpeg1, 12);
    // An ID3v1 tag is 128 bytes at the end of a file: the three letters and 125 more.
    std::string id3v1 = "TAG" + std::string(125, ' ');
    EXPECT_DOUBLE_EQ(vx::mp3Duration(stream + id3v1), seconds(kMpeg1, 12));
    EXPECT_DOUBLE_EQ(vx::mp3Duration(stream + std::string(5000, '\x55')), seconds(kMpeg1, 12));
    // A frame of another stream kind is not a continuation.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(stream + frames(kMpeg2, 5)), seconds(kMpeg1, 12));
}

TEST(Mp3Length, IsZeroForDataThatIsNotAnMp3) {
    // A fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(20000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string layer2 = frames(kMpeg1, 5);
    // Steps by the frame size to change the second header byte of each frame; changing just the
    // first would leave valid frames further on.
    for (size_t i = 0; i < layer2.size(); i += kMpeg1.bytes) layer2[i + 1] = '\xFD';  // Layer II
    std::string freeFormat = frames(kMpeg1, 5);
    // Clears the byte with the bit rate index. Index 0 means free format, where the header does
    // not tell the frame size.
    for (size_t i = 0; i < freeFormat.size(); i += kMpeg1.bytes) freeFormat[i + 2] = '\x00';

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "hello, world"},
        {"a PNG signature", "\x89PNG\r\n\x1a\n" + std::string(200, '\0')},
        {"a WAV header", "RIFF\x24\x08\0\0WAVEfmt " + std::string(3000, '\0')},
        {"all ones", std::string(5000, '\xFF')},
        {"random bytes", noise},
        {"Layer II frames", layer2},
        {"free-format frames", freeFormat},
        {"a tag longer than the data", id3v2Tag(100).substr(0, 50)},
        {"a tag and nothing else", id3v2Tag(100)},
        {"a lone header", frame(kMpeg1).substr(0, 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::mp3Duration(c.bytes), 0.0) << c.what;
    // A null pointer gives 0 even when the stated length is not zero.
    EXPECT_EQ(vx::mp3Duration(nullptr, 100), 0.0);
}

TEST(Mp3Length, InfoFrameIsNotAudioAndItsEncoderDelayAndPaddingAreLeftOut) {
    const int n = 30, delay = 576, padding = 1000;
    std::string file = infoFrame(n, delay, padding) + frames(kMpeg1, n);
    // For 30 frames this is (34560 - 576 - 1000) / 44100, about 0.748 s. The info frame is a 31st
    // frame in the file but adds nothing.
    double expected = (double(n) * 1152 - delay - padding) / 44100;
    EXPECT_DOUBLE_EQ(vx::mp3Duration(file), expected);
    EXPECT_DOUBLE_EQ(vx::mp3Duration(id3v2Tag(64) + file), expected);

    // Cut short: the frames that are there, less the delay; the padding went with the end.
    std::string cut = infoFrame(n, delay, padding) + frames(kMpeg1, 10);
    // Ten of the promised 30 frames are present, so the length is (11520 - 576) / 44100, about
    // 0.248 s, and not the one the info frame announces.
    EXPECT_DOUBLE_EQ(vx::mp3Duration(cut), (10.0 * 1152 - delay) / 44100);

    // An info frame without the encoder tag only stops being counted.
    std::string plainInfo = frame(kMpeg1);
    // Offset 36 is the header plus the stereo side information. The flags behind the name stay
    // zero, so the frame announces no fields and the length comes from the 30 frames after it.
    plainInfo.replace(36, 4, "Xing");
    EXPECT_DOUBLE_EQ(vx::mp3Duration(plainInfo + frames(kMpeg1, n)), seconds(kMpeg1, n));
}

// Every prefix and many damaged copies: never a read past the end (the sanitizer build checks),
// never longer than the whole.
TEST(Mp3Length, SurvivesEveryTruncationAndRandomDamage) {
    // Combines a tag, an info frame and frames of two sizes. Padded and unpadded frames belong to
    // one stream, so all eight count: (9216 - 576 - 300) / 44100, about 0.189 s.
    std::string file = id3v2Tag(40) + infoFrame(8, 576, 300) + frames(kMpeg1Padded, 4) + frames(kMpeg1, 4);
    double whole = vx::mp3Duration(file);
    ASSERT_GT(whole, 0.0);
    for (size_t len = 0; len <= file.size(); ++len) {
        // Each prefix is copied into a buffer of exactly its size. Reading the prefix inside the
        // full string would hide an overrun, because the bytes behind it would still be valid
        // memory.
        std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(len));
        double d = vx::mp3Duration(prefix.data(), prefix.size());
        ASSERT_GE(d, 0.0) << len;
        // The bound leaves one frame of slack, about 0.026 s, above the length of the whole file.
        ASSERT_LE(d, whole + seconds(kMpeg1, 1)) << len;
    }
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> damaged(file.begin(), file.end());
        for (int i = 0; i < 8; ++i) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        // Cuts the damaged copy to a random length from 0 to one byte less than the full size, so
        // damage and truncation are tested together.
        damaged.resize(rng() % damaged.size());
        double d = vx::mp3Duration(damaged.data(), damaged.size());
        ASSERT_GE(d, 0.0);
        // The limit is loose because a damaged header can describe a frame of another length or
        // rate.
        ASSERT_LT(d, 10.0);
    }
}

TEST(Mp3Length, ReadsFilesAndGivesZeroForAMissingOne) {
    TempDir dir;
    // 50 * 576 / 24000 = 1.2 s, read back through a real file.
    EXPECT_DOUBLE_EQ(vx::mp3FileDuration(dir.write("a.mp3", frames(kMpeg2, 50))), seconds(kMpeg2, 50));
    EXPECT_EQ(vx::mp3FileDuration(dir.file("missing.mp3")), 0.0);
    EXPECT_EQ(vx::mp3FileDuration(dir.file("")), 0.0);  // a directory
}

// Files made by a real encoder, 0.5 s of tone each, when the encoder is installed.
TEST(Mp3Length, MatchesRealEncoderOutput) {
    // The encoder tools are optional, so the test is skipped and does not fail without them.
    if (!haveCommand("sox") || !haveCommand("lame")) GTEST_SKIP() << "sox or lame not installed";
    struct Case {
        const char* what;
        int rate;
        int channels;
        const char* lameOptions;
        bool exact;  // false: no info frame, so the encoder's delay and padding are counted
    } cases[] = {
        {"mono 44.1 kHz CBR", 44100, 1, "-b 128", true},
        {"stereo 48 kHz VBR", 48000, 2, "-V 4", true},
        {"MPEG-2 22.05 kHz", 22050, 1, "-b 64", true},
        {"MPEG-2.5 8 kHz", 8000, 1, "-b 32", true},
        {"frames too small for an info frame", 8000, 1, "-b 16", false},
        {"with an ID3v2 tag", 44100, 2, "-b 96 --id3v2-only --tt Tone --ta Test", true},
        {"without an info frame", 44100, 1, "-t -b 128", false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The cases share these two names, and each one overwrites the files of the case before
        // it.
        std::string wav = dir.file("tone.wav"), mp3 = dir.file("tone.mp3");
        std::string make = "sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) +
                           " -b 16 '" + wav + "' synth 0.5 square 880 vol 0.3 && lame --quiet " +
                           c.lameOptions + " '" + wav + "' '" + mp3 + "'";
        // The commands are joined with &&, so a failure of either one gives a nonzero status and
        // stops the test before an old file is measured.
        ASSERT_EQ(std::system(make.c_str()), 0) << c.what;
        double d = vx::mp3FileDuration(mp3);
        if (c.exact) {
            // With the delay and padding taken off, the length must match the tone to within one
            // sample, 1 / 44100 s at the highest quality mono case.
            EXPECT_NEAR(d, 0.5, 1.0 / c.rate) << c.what;
        } else {
            EXPECT_GE(d, 0.5) << c.what;
            // Without an info frame up to three frames of extra samples are allowed: at 44.1 kHz 3
            // * 1152 / 44100, about 0.078 s, and at 8 kHz 0.432 s.
            EXPECT_LE(d, 0.5 + 3.0 * 1152 / c.rate) << c.what;
        }
    }
}

TEST(Mp3Length, GameSoundsHaveAPlausibleLength) {
    fs::path dir = fs::path(VEXMO_SOURCE_ASSETS);
    std::vector<fs::path> sounds;
    std::error_code ec;
    // The error-code overloads turn a missing directory into an empty list, which leads to the
    // skip below instead of an exception.
    if (fs::is_directory(dir, ec))
        for (const auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.path().extension() == ".mp3") sounds.push_back(e.path());
    if (sounds.empty()) GTEST_SKIP() << "no game sounds generated yet";
    for (const auto& p : sounds) {
        double d = vx::mp3FileDuration(p.string());
        // A length of 0 is how the reader reports a file it cannot recognize, so this also checks
        // that each sound is a readable MP3.
        EXPECT_GT(d, 0.0) << p.filename();
        EXPECT_LT(d, 120.0) << p.filename();
    }
}

// ---- Headless players ----

class HeadlessAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock reads the frame member on each call, so a test moves time by assigning to it.
        // Frame 54 is 0.9 s.
        audio = vx::installHeadlessAudio([this] { return frame * (1.0 / 60); });
        vx::EventLog::instance().setEnabled(true);
        vx::EventLog::instance().clear();
        // 25 frames at 32 kHz: 0.9 s, 54 frames of virtual time.
        tune = dir.write("tune.mp3", frames(kMpeg1At32k, 25));
        // Effects use the same file as the music, so one of them also lasts 54 frames.
        shot = tune;
    }
    void TearDown() override {
        vx::EventLog::instance().setEnabled(false);
        vx::EventLog::instance().clear();
        // Removes the players, whose clock captured this fixture, before the fixture is destroyed.
        vx::setAudioBackend(nullptr, nullptr, nullptr);
    }
    // Reduces the logged events to type and value, so that a test can compare them with a literal
    // list.
    std::vector<std::pair<std::string, std::string>> events() {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& e : vx::EventLog::instance().take()) out.emplace_back(e.type, e.value);
        return out;
    }

    int64_t frame = 0;
    // Handles to the installed players, used where a test needs to see more than the shared front
    // functions show.
    vx::HeadlessAudio audio;
    TempDir dir;
    std::string tune, shot;
};

using Events = std::vector<std::pair<std::string, std::string>>;

TEST_F(HeadlessAudioTest, RecordsEffectCallsWithTheirNonDefaultArguments) {
    auto& fx = vx::soundEffects();
    int a = fx.playEffect("move.mp3");
    int b = fx.playEffect("shoot_long.mp3", true);
    fx.playEffect("shoot.mp3", false, 1.5f, -0.5f, 0.25f);
    // Pitch 1 and pan 0 are the defaults and are left out of the event, so only the gain is
    // expected in its text.
    fx.playEffect("shoot.mp3", false, 1.0f, 0.0f, 0.5f);
    fx.stopEffect(b);
    fx.stopAllEffects();
    // Each play gets its own positive number, so that stopEffect can name one sound; -1 is kept
    // for a play that did not happen.
    EXPECT_NE(a, b);
    EXPECT_GT(a, 0);
    EXPECT_EQ(events(), (Events{{"effect", "move.mp3"},
                                {"effect", "shoot_long.mp3 loop"},
                                {"effect", "shoot.mp3 pitch 1.5 pan -0.5 gain 0.25"},
                                {"effect", "shoot.mp3 gain 0.5"},
                                {"effect_stop", std::to_string(b)},
                                {"effects_stop_all", ""}}));
}

TEST_F(HeadlessAudioTest, MusicPlaysForExactlyItsLengthInVirtualTime) {
    auto& music = vx::backgroundMusic();
    EXPECT_FALSE(music.isBackgroundMusicPlaying());
    frame = 10;
    music.playBackgroundMusic(tune);
    EXPECT_TRUE(music.isBackgroundMusicPlaying());
    // The music began at frame 10, not 0. After 53 frames 0.883 s have passed and it still plays;
    // after 54 frames the full 0.9 s have passed and it has ended.
    frame = 10 + 53;
    EXPECT_TRUE(music.isBackgroundMusicPlaying());
    frame = 10 + 54;
    EXPECT_FALSE(music.isBackgroundMusicPlaying());

    // Playing again starts the length over.
    music.playBackgroundMusic(tune);
    // This is frame 117, far beyond the first play's end at 64, so the music can be playing only
    // if the second call restarted the length.
    frame += 53;
    EXPECT_TRUE(music.isBackgroundMusicPlaying());
    // Reaching the end by itself logs nothing; the two entries are the two play calls.
    EXPECT_EQ(events(), (Events{{"music", tune}, {"music", tune}}));
}

TEST_F(HeadlessAudioTest, MusicEndsWhenStoppedAndLoopedMusicOnlyThen) {
    auto& music = vx::backgroundMusic();
    music.playBackgroundMusic(tune);
    frame = 5;
    music.stopBackgroundMusic();
    EXPECT_FALSE(music.isBackgroundMusicPlaying());

    music.playBackgroundMusic(tune, true);
    // More than 27 minutes of virtual time, against a tune of 0.9 s.
    frame = 100000;
    EXPECT_TRUE(music.isBackgroundMusicPlaying());
    music.stopBackgroundMusic();
    EXPECT_FALSE(music.isBackgroundMusicPlaying());
    EXPECT_EQ(events(), (Events{{"music", tune}, {"music_stop", ""}, {"music", tune + " loop"}, {"music_stop", ""}}));
}

TEST_F(HeadlessAudioTest, MissingMusicIsLoggedAndDoesNotPlay) {
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it is removed as soon as the call under test is
    // done.
    int sink = vx::addLogSink([&](const std::string&, const std::string& line) { lines.push_back(line); });
    // Looping is requested on purpose: music without an end would stay "playing" forever if a
    // missing file were accepted.
    vx::backgroundMusic().playBackgroundMusic(dir.file("nowhere.mp3"), true);
    vx::removeLogSink(sink);
    EXPECT_FALSE(vx::backgroundMusic().isBackgroundMusicPlaying());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("nowhere.mp3"), std::string::npos);
}

TEST_F(HeadlessAudioTest, ProfileRefusesASecondInstanceUntilTheFirstHasEnded) {
    // The values are the profile's name, its limit of sounds at one time and the least delay in
    // seconds between plays.
    const vx::AudioProfile profile{"au_profile", 1, 0};
    auto& player = vx::profileAudio();
    EXPECT_GE(player.play2d(shot, false, 1.0f, profile), 0);
    frame = 30;
    EXPECT_EQ(player.play2d(shot, false, 1.0f, profile), -1);
    frame = 53;
    EXPECT_EQ(player.play2d(shot, false, 1.0f, profile), -1);
    // The refusals at 30 and 53 did not count as plays: the slot is free 54 frames after the first
    // sound, not after the last attempt.
    frame = 54;  // 0.9 s after the first
    EXPECT_GE(player.play2d(shot, false, 1.0f, profile), 0);
    EXPECT_EQ(events(), (Events{{"profile_effect", shot},
                                {"profile_refused", shot},
                                {"profile_refused", shot},
                                {"profile_effect", shot}}));
}

TEST_F(HeadlessAudioTest, ProfilesCountSeparatelyAndStopAllFreesThem) {
    const vx::AudioProfile one{"au_profile", 1, 0};
    const vx::AudioProfile two{"pair", 2, 0};
    // A limit of 0 means no limit, which the five overlapping plays below rely on.
    const vx::AudioProfile unlimited{"free", 0, 0};
    auto& player = vx::profileAudio();
    EXPECT_GE(player.play2d(shot, true, 0.5f, one), 0);  // looped: plays until stopped
    EXPECT_GE(player.play2d(shot, false, 1.0f, two), 0);
    EXPECT_GE(player.play2d(shot, false, 1.0f, two), 0);
    // The third play in this profile is refused because two are running. The sound of the other
    // profile does not count towards this limit.
    EXPECT_EQ(player.play2d(shot, false, 1.0f, two), -1);
    for (int i = 0; i < 5; ++i) EXPECT_GE(player.play2d(shot, false, 1.0f, unlimited), 0);
    frame = 10000;
    // The looped sound has no end, so after 10000 frames it still holds its profile's single slot.
    EXPECT_EQ(player.play2d(shot, false, 1.0f, one), -1);
    player.stopAll();
    EXPECT_GE(player.play2d(shot, false, 1.0f, one), 0);
    auto ev = events();
    ASSERT_FALSE(ev.empty());
    // Loop and volume appear in the text because they differ from the defaults; a plain play logs
    // the path alone.
    EXPECT_EQ(ev.front(), (std::pair<std::string, std::string>{"profile_effect", shot + " loop volume 0.5"}));
}

TEST_F(HeadlessAudioTest, ProfileMinimumDelayBetweenPlays) {
    const vx::AudioProfile spaced{"spaced", 0, 0.5};
    auto& player = vx::profileAudio();
    EXPECT_GE(player.play2d(shot, false, 1.0f, spaced), 0);
    // The delay of 0.5 s is 30 frames. At 29 only 0.483 s have passed, and this refusal does not
    // start the delay again, since frame 30 is accepted.
    frame = 29;
    EXPECT_EQ(player.play2d(shot, false, 1.0f, spaced), -1);
    frame = 30;
    EXPECT_GE(player.play2d(shot, false, 1.0f, spaced), 0);
}

TEST_F(HeadlessAudioTest, WorkersPreloadWhileTheMainThreadPlays) {
    constexpr int kWorkers = 4, kEach = 300;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([w] {
            // Each worker uses its own file name, so the counts below can show whose calls were
            // lost.
            for (int i = 0; i < kEach; ++i) vx::soundEffects().preloadEffect("w" + std::to_string(w) + ".mp3");
        });
    // The playing thread works on the effect and profile players while the workers add to the
    // preload list. The profile calls are mostly refused, because time stands still and one sound
    // holds the slot.
    for (int i = 0; i < 500; ++i) {
        vx::soundEffects().playEffect("move.mp3");
        vx::profileAudio().play2d(shot, false, 1.0f, {"au_profile", 1, 0});
    }
    // All workers must be finished before the list is read, or the count could be short.
    for (auto& t : workers) t.join();
    auto preloaded = audio.effects->preloadedFiles();
    // 4 * 300 = 1200: repeated names are kept and not merged, and a lost update would make the
    // list shorter.
    EXPECT_EQ(preloaded.size(), size_t(kWorkers * kEach));
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(std::count(preloaded.begin(), preloaded.end(), "w" + std::to_string(w) + ".mp3"), kEach);
}

TEST_F(HeadlessAudioTest, BackendCanBeSwappedWhileWorkersPreload) {
    // Atomic, because the workers read it in their loops while this thread sets it.
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&stop] {
            while (!stop.load()) vx::soundEffects().preloadEffect("move.mp3");
        });
    for (int i = 0; i < 200; ++i) {
        auto swapped = vx::installHeadlessAudio([] { return 0.0; });
        vx::soundEffects().playEffect("move.mp3");
        // Odd rounds remove the backend again, so the workers also call while there is none.
        if (i % 2) vx::setAudioBackend(nullptr, nullptr, nullptr);  // silent between swaps
    }
    auto last = vx::installHeadlessAudio([] { return 0.0; });
    while (last.effects->preloadedFiles().empty()) std::this_thread::yield();
    // Set only after a preload has reached the last backend, which proves that the workers were
    // still running and picked up the new one.
    stop = true;
    for (auto& t : workers) t.join();
}

TEST(AudioFronts, SilentUntilABackendIsInstalled) {
    // An earlier test in the same program may have installed a backend, so it is cleared here.
    vx::setAudioBackend(nullptr, nullptr, nullptr);
    // The log has to be on for the check at the end: an empty log then means that nothing was
    // recorded, not that recording was off.
    vx::EventLog::instance().setEnabled(true);
    vx::EventLog::instance().clear();
    vx::soundEffects().preloadEffect("move.mp3");
    EXPECT_EQ(vx::soundEffects().playEffect("move.mp3"), -1);
    vx::backgroundMusic().playBackgroundMusic("begin_music.mp3");
    EXPECT_FALSE(vx::backgroundMusic().isBackgroundMusicPlaying());
    // Without a backend a play returns -1, the same answer as a refusal by a profile, so callers
    // can treat both as "nothing is playing".
    EXPECT_EQ(vx::profileAudio().play2d("shoot_long.mp3", false, 1.0f, {"au_profile", 1, 0}), -1);
    EXPECT_TRUE(vx::EventLog::instance().take().empty());
    vx::EventLog::instance().setEnabled(false);
}

}  // namespace
