#include "save/display_settings.h"

#include "engine/store/key_value_store.h"

namespace brick {

namespace {
const char* const kLcdAfterglowKey = "LCD_AFTERGLOW";
const char* const kKeysHintShownKey = "KEYS_HINT_SHOWN";
}

bool getLcdAfterglow() { return vx::deviceStore().getBool(kLcdAfterglowKey, false); }

void saveLcdAfterglow(bool on) { vx::deviceStore().setBool(kLcdAfterglowKey, on); }

bool getKeysHintShown() { return vx::deviceStore().getBool(kKeysHintShownKey, false); }

void saveKeysHintShown() { vx::deviceStore().setBool(kKeysHintShownKey, true); }

}  // namespace brick
