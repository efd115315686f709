/*
 * Turns what the store holds at the start of a run into lines of text, and writes such lines back.
 * savedPlayState and restorePlayState share one format, a word, a space and a value, so a change
 * to what one writes needs the same change in what the other accepts. The current game, the sound
 * switch and the best go through UserDataController, while records are copied as raw text under
 * their recordKey.
 */
#include "save/play_state.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "engine/from_chars.h"
#include "engine/store/key_value_store.h"
#include "save/user_data_controller.h"

namespace brick {

namespace {

// Succeeds only when the number fills the whole text: "12" passes, while "12x" stops at the x and
// fails.
template <class T>
bool number(std::string_view text, T& out) {
    auto [end, ec] = vx::fromChars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// As many digits as read back to the same number.
std::string formatNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

std::vector<std::string> savedPlayState() {
    auto* saves = UserDataController::getInstance();
    std::vector<std::string> lines{
        "current-game " + std::to_string(saves->getCurrentGameType()),
        std::string("sound ") + (saves->getIsSound() ? "on" : "off"),
        "best " + formatNumber(saves->getSharedHighScore()),
    };
    for (int type = 0; type < kGameCount; ++type) {
        const std::string record = vx::deviceStore().getString(UserDataController::recordKey(GameType(type)), "");
        // A line break inside a record would split its entry in two, so such a record is left out.
        if (!record.empty() && record.find('\n') == std::string::npos)
            lines.push_back("record " + std::to_string(type) + " " + record);
    }
    return lines;
}

bool restorePlayState(const std::vector<std::string>& lines, std::string* error) {
    auto* saves = UserDataController::getInstance();
    for (const std::string& line : lines) {
        const std::string_view l(line);
        const size_t space = l.find(' ');
        // Without a space the whole line becomes the word and the value is empty.
        const std::string_view what = l.substr(0, space), value = space == l.npos ? "" : l.substr(space + 1);
        int i = 0;
        double d = 0;
        if (what == "current-game" && number(value, i) && isGameType(i)) {
            saves->saveCurrentGameType(i);
        } else if (what == "sound" && (value == "on" || value == "off")) {
            saves->saveIsSound(value == "on");
        } else if (what == "best" && number(value, d)) {
            // This setter only raises the best, so a store that already holds a higher one keeps
            // it.
            saves->saveSharedHighScore(d);
        } else if (what == "record" && value.size() > 2 && number(value.substr(0, 1), i) && isGameType(i) &&
                   value[1] == ' ') {
            // For "record 3 {...}" the value is "3 {...}": one digit of type, the space at index
            // 1, and the record from index 2 on, stored without being parsed.
            vx::deviceStore().setString(UserDataController::recordKey(GameType(i)), std::string(value.substr(2)));
        } else {
            // The lines before this one have already been written and stay so.
            if (error) *error = "unknown saved state \"" + line + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace brick
