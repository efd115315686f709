// The program's own names for the world around it: the host activity's Java class and the like
// button's store page. The engine takes them as parameters.
#pragma once
#include <string>

namespace app {

// Class path of the host activity on a device (the same name stands in its manifest).
inline constexpr const char* kHostActivityClass = "org/vexmo/game/AppActivity";

// The like button's store page: $VEXMO_STORE_URL if set, else "https://example.org/vexmo".
std::string storePageUrl();

}  // namespace app
