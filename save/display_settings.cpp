/*
 * Reads and writes the display choices directly in the device store, keeping no copy in memory, so
 * every getter sees the last value saved. Values are written as given, and the window's numbers
 * are checked only when read back.
 */
#include "save/display_settings.h"

#include <climits>

#include "engine/store/key_value_store.h"
#include "save/store_keys.h"

namespace brick {

namespace {

// Sizes and places beyond any screen are not a window's (a damaged or hand-edited store).
constexpr int kLargestSize = 16384;
// An exclusive limit on either side of zero. INT_MIN, the default for a missing coordinate, lies
// outside it, so a place never saved is rejected by the same test.
constexpr int kFarthestPlace = 1 << 20;
}  // namespace

bool getLcdAfterglow() { return vx::deviceStore().getBool(store_keys::kLcdAfterglow, false); }

void saveLcdAfterglow(bool on) { vx::deviceStore().setBool(store_keys::kLcdAfterglow, on); }

bool getKeysHintShown() { return vx::deviceStore().getBool(store_keys::kKeysHintShown, false); }

void saveKeysHintShown() { vx::deviceStore().setBool(store_keys::kKeysHintShown, true); }

SavedWindow getSavedWindow() {
    auto& store = vx::deviceStore();
    SavedWindow saved;
    const int width = store.getInt(store_keys::kWindowWidth, 0), height = store.getInt(store_keys::kWindowHeight, 0);
    // Width and height count only as a pair: 800 x 0 leaves both at 0. The place is judged
    // separately, so a bad size does not lose it.
    if (width > 0 && height > 0 && width <= kLargestSize && height <= kLargestSize) {
        saved.width = width;
        saved.height = height;
    }
    const int x = store.getInt(store_keys::kWindowX, INT_MIN), y = store.getInt(store_keys::kWindowY, INT_MIN);
    if (x > -kFarthestPlace && x < kFarthestPlace && y > -kFarthestPlace && y < kFarthestPlace)
        saved.place = SavedWindow::Place{x, y};
    saved.fullscreen = store.getBool(store_keys::kWindowFullscreen, false);
    return saved;
}

void saveWindow(int x, int y, int width, int height, bool fullscreen) {
    auto& store = vx::deviceStore();
    store.setInt(store_keys::kWindowX, x);
    store.setInt(store_keys::kWindowY, y);
    store.setInt(store_keys::kWindowWidth, width);
    store.setInt(store_keys::kWindowHeight, height);
    store.setBool(store_keys::kWindowFullscreen, fullscreen);
}

// Leaves the stored size and place alone, so the window's own measures survive a switch to full
// screen.
void saveWindowFullscreen(bool on) { vx::deviceStore().setBool(store_keys::kWindowFullscreen, on); }

}  // namespace brick
