#include "engine/audio/mp3_length.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vx {
namespace {

// How far past the tags the first frame may start (encoders sometimes pad with zeros).
constexpr size_t kMaxLeadingJunk = 64 * 1024;

struct FrameHeader {
    int version = 0;  // the header's two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int sampleRate = 0;
    int samples = 0;  // samples per channel in the frame
    size_t length = 0;  // bytes, header included
    bool mono = false;
};

bool parseHeader(const uint8_t* p, size_t avail, FrameHeader& h) {
    if (avail < 4) return false;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    int version = (p[1] >> 3) & 3;
    int layer = (p[1] >> 1) & 3;
    int bitrateIndex = p[2] >> 4;
    int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer != 1) return false;  // reserved version, or not Layer III
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;  // free/bad
    if ((p[3] & 3) == 2) return false;  // reserved emphasis

    static const int kBitrateV1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kBitrateV2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRateV1[3] = {44100, 48000, 32000};
    bool mpeg1 = version == 3;
    int rate = kRateV1[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    int bitrate = (mpeg1 ? kBitrateV1 : kBitrateV2)[bitrateIndex] * 1000;
    int padding = (p[2] >> 1) & 1;

    h.version = version;
    h.sampleRate = rate;
    h.samples = mpeg1 ? 1152 : 576;
    h.length = static_cast<size_t>((mpeg1 ? 144 : 72) * bitrate / rate + padding);
    h.mono = (p[3] >> 6) == 3;
    return true;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate;
}

// Offset of the first byte after any ID3v2 tags at the start.
size_t skipId3v2(const uint8_t* d, size_t n) {
    size_t pos = 0;
    while (n - pos >= 10 && std::memcmp(d + pos, "ID3", 3) == 0) {
        const uint8_t* t = d + pos;
        if (t[3] == 0xFF || t[4] == 0xFF || ((t[6] | t[7] | t[8] | t[9]) & 0x80)) break;
        size_t size = (size_t(t[6]) << 21) | (size_t(t[7]) << 14) | (size_t(t[8]) << 7) | t[9];
        size_t total = 10 + size + ((t[5] & 0x10) ? 10 : 0);  // footer flag
        if (total > n - pos) return n;
        pos += total;
    }
    return pos;
}

// A frame here, followed by the end of the data or by another frame of the same stream.
bool frameStartsAt(const uint8_t* d, size_t n, size_t pos, FrameHeader& h) {
    if (!parseHeader(d + pos, n - pos, h) || h.length > n - pos) return false;
    size_t next = pos + h.length;
    if (next == n) return true;
    FrameHeader following;
    return parseHeader(d + next, n - next, following) && sameStream(h, following);
}

uint32_t readBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// What a Xing/Info header in the first frame says.
struct XingInfo {
    bool present = false;
    bool hasFrameCount = false;
    uint32_t frameCount = 0;
    int delay = 0;    // encoder delay, samples
    int padding = 0;  // encoder padding at the end, samples
};

XingInfo readXing(const uint8_t* frame, const FrameHeader& h) {
    XingInfo x;
    bool mpeg1 = h.version == 3;
    size_t sideInfo = mpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    size_t off = 4 + sideInfo;
    if (off + 8 > h.length) return x;
    if (std::memcmp(frame + off, "Xing", 4) != 0 && std::memcmp(frame + off, "Info", 4) != 0)
        return x;
    x.present = true;
    uint32_t flags = readBe32(frame + off + 4);
    size_t pos = off + 8;
    if (flags & 1) {
        if (pos + 4 > h.length) return x;
        x.hasFrameCount = true;
        x.frameCount = readBe32(frame + pos);
        pos += 4;
    }
    if (flags & 2) pos += 4;    // byte count
    if (flags & 4) pos += 100;  // seek table
    if (flags & 8) pos += 4;    // quality
    // The encoder's extension: 9 bytes of name and version, then 12 bits of delay and 12 of padding
    // at byte 21.
    if (pos + 24 > h.length) return x;
    const uint8_t* lame = frame + pos;
    if (std::memcmp(lame, "LAME", 4) != 0 && std::memcmp(lame, "Lav", 3) != 0) return x;
    x.delay = (lame[21] << 4) | (lame[22] >> 4);
    x.padding = ((lame[22] & 0x0F) << 8) | lame[23];
    return x;
}

}  // namespace

double mp3Duration(const uint8_t* data, size_t size) {
    if (!data || size < 4) return 0;
    size_t pos = skipId3v2(data, size);
    size_t searchEnd = size - pos > kMaxLeadingJunk ? pos + kMaxLeadingJunk : size;
    FrameHeader first;
    while (pos < searchEnd && !frameStartsAt(data, size, pos, first)) ++pos;
    if (pos >= searchEnd) return 0;

    XingInfo xing = readXing(data + pos, first);
    if (xing.present) pos += first.length;  // the info frame holds no audio

    uint64_t frames = 0;
    uint64_t samples = 0;
    FrameHeader h;
    while (pos < size && parseHeader(data + pos, size - pos, h) && sameStream(h, first) &&
           h.length <= size - pos) {
        ++frames;
        samples += static_cast<uint64_t>(h.samples);
        pos += h.length;
    }
    if (samples == 0) return 0;

    // A truncated file lost its end, and with it the padding.
    uint64_t trim = static_cast<uint64_t>(xing.delay);
    if (!xing.hasFrameCount || xing.frameCount == frames) trim += static_cast<uint64_t>(xing.padding);
    if (trim < samples) samples -= trim;
    return static_cast<double>(samples) / first.sampleRate;
}

double mp3Duration(std::string_view bytes) {
    return mp3Duration(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

double mp3FileDuration(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::vector<uint8_t> bytes;
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        bytes.insert(bytes.end(), buf, buf + in.gcount());
    return mp3Duration(bytes.data(), bytes.size());
}

}  // namespace vx
