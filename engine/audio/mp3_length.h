// Playing time of an MP3 file, read from its MPEG audio frame headers without decoding.
// Used by the headless players, which have no decoder but must know when a sound has ended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Seconds of audio in an MPEG-1/2/2.5 Layer III stream (leading ID3v2 tags skipped). When the
// first frame carries a Xing/Info header with a LAME tag, the encoder's delay and padding are
// left out, as a gapless decoder plays it. The walk stops at the first byte that is not a
// frame. Returns 0 for data that is not such a stream.
double mp3Duration(const uint8_t* data, size_t size);
double mp3Duration(std::string_view bytes);

// Same for a file on disk; 0 when it cannot be read.
double mp3FileDuration(const std::string& path);

}  // namespace vx
