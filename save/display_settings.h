// The player's choices about how the console is shown, kept in the device store beside the
// saved games. They change only the picture, never a game.
#pragma once

namespace brick {

// "LCD_AFTERGLOW": whether a cell that goes dark fades out like a real LCD's (off when never set).
bool getLcdAfterglow();
void saveLcdAfterglow(bool on);

// "KEYS_HINT_SHOWN": the first start's hint "F1: keys" has been shown (false when never set).
bool getKeysHintShown();
void saveKeysHintShown();

}  // namespace brick
