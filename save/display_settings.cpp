#include "save/display_settings.h"

#include "engine/store/key_value_store.h"

namespace brick {

namespace {
const char* const kLcdAfterglowKey = "LCD_AFTERGLOW";
}

bool getLcdAfterglow() { return vx::deviceStore().getBool(kLcdAfterglowKey, false); }

void saveLcdAfterglow(bool on) { vx::deviceStore().setBool(kLcdAfterglowKey, on); }

}  // namespace brick
