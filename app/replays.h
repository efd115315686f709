// The recordings of the last runs kept in the data folder, newest first, as the replays page
// lists them.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/recording.h"
#include "app/runner_script.h"

namespace runner {

struct RecentReplay {
    std::string file;
    int64_t frames = 0;    // how long it plays
    std::time_t when = 0;  // when it was last written
};

// The kept recordings of DIR/replays that can be played, newest first (at most
// kRecentRecordings); none when DIR is "".
std::vector<RecentReplay> recentReplays(const std::string& dataDir);

// "2:05": minutes and seconds of play at the game's 60 frames a second.
std::string playLength(int64_t frames);

}  // namespace runner
