// The player's choices on the settings page, kept in the device store beside the saved games:
// the sound's volume, the vibration of the page and the keys and pad buttons of each console
// button. None of them changes a game.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace brick {

// "SOUND_VOLUME": the volume in steps of 1 to kVolumeSteps (kVolumeSteps, the loudest, when
// never set; a stored number outside them reads as the nearest). MUSIC's switch stays
// "GAME_IS_SOUND".
inline constexpr int kVolumeSteps = 10;
int getSoundVolume();
void saveSoundVolume(int steps);

// "VIBRATION": whether a press of a console button gives a short vibration where the page can
// (on when never set).
bool getVibration();
void saveVibration(bool on);

// The keys ("KEY_BINDINGS") and pad buttons ("PAD_BINDINGS") the player gave the console's
// buttons: by the button's name ("left" ... "back") the names of its keys or pad buttons, first
// the one it was given last. A button that is not there keeps its own; empty (never set, or
// text that is not such an object): every button keeps its own.
using ButtonInputs = std::map<std::string, std::vector<std::string>>;
ButtonInputs getKeyBindings();
void saveKeyBindings(const ButtonInputs& keys);
ButtonInputs getPadBindings();
void savePadBindings(const ButtonInputs& padButtons);

}  // namespace brick
