// The reader of a recording's header: any bytes give a recording, "not a recording", or one error
// naming the fault. What it read is written back by the recorder's header and read again as it
// was.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/recording.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool sameHeader(const runner::Recording& a, const runner::Recording& b) {
    return a.version == b.version && a.seed == b.seed && a.width == b.width && a.height == b.height &&
           a.game == b.game && a.level == b.level && a.speed == b.speed && a.saved == b.saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto recording = runner::readRecording(text, &error);
    if (!recording) {
        check(error.empty() || error.rfind("recording line ", 0) == 0 || error.rfind("the recording has no ", 0) == 0);
        return 0;
    }
    check(error.empty());
    check(recording->width > 0 && recording->width <= 16384 && recording->height > 0 && recording->height <= 16384);
    check(recording->game >= -1 && recording->game <= 4 && recording->level >= 0 && recording->level <= 9 &&
          recording->speed >= 0 && recording->speed <= 9);
    check(!recording->end || *recording->end >= 0);
    for (const auto& answer : recording->quitAnswers) check(answer.frame >= 0);

    // A value ending in '\r' (a line that ended "\r\r\n") is written back ending in "\r\n", a
    // Windows line end, and read without it: the one header that does not read back whole.
    auto endsInReturn = [](const std::string& v) { return !v.empty() && v.back() == '\r'; };
    bool whole = !endsInReturn(recording->version);
    for (const std::string& s : recording->saved) whole = whole && !endsInReturn(s);
    if (!whole) return 0;
    std::string again;
    const auto reread = runner::readRecording(runner::recordingHeader(*recording), &again);
    check(reread && again.empty() && sameHeader(*reread, *recording));
    return 0;
}
