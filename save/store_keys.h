// Every key of the device store is named here, but for the keys of each game's record, which are
// in its row of the table of games (game_table.h). Nothing outside save/ names a key.
#pragma once

namespace brick::store_keys {

// The saved games (user_data_controller.h).
inline constexpr const char* kCurrentGame = "CURRENT_GAME";       // an int: a game type
inline constexpr const char* kIsSound = "GAME_IS_SOUND";          // a bool
inline constexpr const char* kSharedHighScore = "high_score";     // a double
inline constexpr const char* kCurrentLevel = "current_level";     // an int

// How the console is shown (display_settings.h).
inline constexpr const char* kLcdAfterglow = "LCD_AFTERGLOW";     // a bool
inline constexpr const char* kKeysHintShown = "KEYS_HINT_SHOWN";  // a bool
inline constexpr const char* kWindowX = "WINDOW_X";               // ints, in points
inline constexpr const char* kWindowY = "WINDOW_Y";
inline constexpr const char* kWindowWidth = "WINDOW_WIDTH";
inline constexpr const char* kWindowHeight = "WINDOW_HEIGHT";
inline constexpr const char* kWindowFullscreen = "WINDOW_FULLSCREEN";  // a bool

// The player's settings (player_settings.h).
inline constexpr const char* kSoundVolume = "SOUND_VOLUME";  // an int: steps of 1 to 10
inline constexpr const char* kVibration = "VIBRATION";       // a bool
inline constexpr const char* kKeyBindings = "KEY_BINDINGS";  // text: JSON, buttons' names to keys
inline constexpr const char* kPadBindings = "PAD_BINDINGS";  // text: JSON, buttons' names to pad buttons

// Each game's records for the records page (play_records.h).
inline constexpr const char* kPlayRecords = "PLAY_RECORDS";  // text: JSON, games' names to records

}  // namespace brick::store_keys
