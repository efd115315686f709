// The saves a recording starts from: the bytes as its "# saved" lines, restored into an
// in-memory device store. A line this program does not know is one error naming it; what was
// restored is written out as saved lines again, and those restore to the same saves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/store/key_value_store.h"
#include "save/play_state.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));
    vx::setDeviceStore(vx::makeMemoryStore());
    std::string error;
    if (!brick::restorePlayState(lines, &error)) {
        check(error.rfind("unknown saved state \"", 0) == 0);
        return 0;
    }
    check(error.empty());
    const std::vector<std::string> saved = brick::savedPlayState();
    vx::setDeviceStore(vx::makeMemoryStore());
    check(brick::restorePlayState(saved, &error));
    check(brick::savedPlayState() == saved);
    return 0;
}
