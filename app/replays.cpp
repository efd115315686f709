/*
 * Finds the numbered recordings in the data folder, reads each for its length and the time it was
 * written, and skips those that do not load as a recording; playLength() turns such a frame count
 * into text.
 */
#include "app/replays.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace runner {

namespace {
// How long a recording without an end line plays past its last press.
constexpr int64_t kFramesAfterTheLastPress = 60;
}  // namespace

std::vector<RecentReplay> recentReplays(const std::string& dataDir) {
    std::vector<RecentReplay> out;
    if (dataDir.empty()) return out;
    namespace fs = std::filesystem;
    for (int n = 1; n <= kRecentRecordings; ++n) {
        const fs::path file = fs::path(dataDir) / "replays" / ("replay-" + std::to_string(n) + ".script");
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::string text;
        auto events = loadScript(file.string(), nullptr, &text);
        auto header = events ? readRecording(text, nullptr) : std::nullopt;
        if (!header) continue;
        const int64_t last = events->empty() ? 0 : events->back().frame;
        // Without an end line, a last press at frame 600 gives 660, and a recording with no events
        // gives 60.
        RecentReplay r{file.string(), header->end.value_or(last + kFramesAfterTheLastPress), 0};
        // File times may count from another epoch, so the file's age is carried over to the system
        // clock. On an error the time stays 0.
        const auto written = fs::last_write_time(file, ec);
        if (!ec)
            r.when = std::chrono::system_clock::to_time_t(
                std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                    written - fs::file_time_type::clock::now() + std::chrono::system_clock::now()));
        out.push_back(std::move(r));
    }
    return out;
}

std::string playLength(int64_t frames) {
    // 7530 frames are 125 whole seconds, shown as "2:05".
    const int64_t seconds = frames / 60;
    std::string s = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" + s : s);
}

}  // namespace runner
