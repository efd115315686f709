// The player's choices about how the console is shown, kept in the device store beside the
// saved games. They change only the picture, never a game.
#pragma once
#include <optional>

namespace brick {

// "LCD_AFTERGLOW": whether a cell that goes dark fades out like a real LCD's (off when never set).
bool getLcdAfterglow();
void saveLcdAfterglow(bool on);

// "KEYS_HINT_SHOWN": the first start's hint "F1: keys" has been shown (false when never set).
bool getKeysHintShown();
void saveKeysHintShown();

// The desktop window as the last run left it: "WINDOW_X" and "WINDOW_Y" (its top-left corner on
// the screen), "WINDOW_WIDTH" and "WINDOW_HEIGHT" (its size as a window, also while it is full
// screen) and "WINDOW_FULLSCREEN", in points.
struct SavedWindow {
    struct Place {
        int x = 0, y = 0;
    };
    int width = 0, height = 0;  // 0 x 0: none kept (or not a size a window can have)
    std::optional<Place> place;
    bool fullscreen = false;
};
SavedWindow getSavedWindow();
void saveWindow(int x, int y, int width, int height, bool fullscreen);
void saveWindowFullscreen(bool on);

}  // namespace brick
