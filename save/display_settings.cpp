/*
 * Reads and writes display choices under fixed keys of the device store, with nothing cached, so
 * each getter sees the latest stored value. Writes go in unchecked, and getSavedWindow filters
 * size and place on the way out.
 */
#include "save/display_settings.h"

#include <climits>

#include "engine/store/key_value_store.h"

namespace brick {

namespace {
// These strings are the stored format: renaming one makes existing settings read as never set.
const char* const kLcdAfterglowKey = "LCD_AFTERGLOW";
const char* const kKeysHintShownKey = "KEYS_HINT_SHOWN";
const char* const kWindowXKey = "WINDOW_X";
const char* const kWindowYKey = "WINDOW_Y";
const char* const kWindowWidthKey = "WINDOW_WIDTH";
const char* const kWindowHeightKey = "WINDOW_HEIGHT";
const char* const kWindowFullscreenKey = "WINDOW_FULLSCREEN";

// Sizes and places beyond any screen are not a window's (a damaged or hand-edited store).
constexpr int kLargestSize = 16384;
constexpr int kFarthestPlace = 1 << 20;
}  // namespace

bool getLcdAfterglow() { return vx::deviceStore().getBool(kLcdAfterglowKey, false); }

void saveLcdAfterglow(bool on) { vx::deviceStore().setBool(kLcdAfterglowKey, on); }

bool getKeysHintShown() { return vx::deviceStore().getBool(kKeysHintShownKey, false); }

void saveKeysHintShown() { vx::deviceStore().setBool(kKeysHintShownKey, true); }

SavedWindow getSavedWindow() {
    auto& store = vx::deviceStore();
    SavedWindow saved;
    // A missing size reads as 0 and fails the test below. Width and height stand or fall together,
    // so 800 x 0 leaves 0 x 0.
    const int width = store.getInt(kWindowWidthKey, 0), height = store.getInt(kWindowHeightKey, 0);
    if (width > 0 && height > 0 && width <= kLargestSize && height <= kLargestSize) {
        saved.width = width;
        saved.height = height;
    }
    // INT_MIN marks a missing coordinate and lies outside the range, so place stays empty unless
    // both are present. Negative places such as -1200 are valid, which is why 0 can't be the
    // marker.
    const int x = store.getInt(kWindowXKey, INT_MIN), y = store.getInt(kWindowYKey, INT_MIN);
    if (x > -kFarthestPlace && x < kFarthestPlace && y > -kFarthestPlace && y < kFarthestPlace)
        saved.place = SavedWindow::Place{x, y};
    saved.fullscreen = store.getBool(kWindowFullscreenKey, false);
    return saved;
}

void saveWindow(int x, int y, int width, int height, bool fullscreen) {
    auto& store = vx::deviceStore();
    store.setInt(kWindowXKey, x);
    store.setInt(kWindowYKey, y);
    store.setInt(kWindowWidthKey, width);
    store.setInt(kWindowHeightKey, height);
    store.setBool(kWindowFullscreenKey, fullscreen);
}

// Leaves the stored size and place untouched.
void saveWindowFullscreen(bool on) { vx::deviceStore().setBool(kWindowFullscreenKey, on); }

}  // namespace brick
