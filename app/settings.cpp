/*
 * Picks the store page's address from the environment on each call.
 */
#include "app/settings.h"

#include <cstdlib>

namespace app {

// A variable set but empty counts as unset.
std::string storePageUrl() {
    const char* env = std::getenv("VEXMO_STORE_URL");
    if (env && *env) return env;
    return "https://example.org/vexmo";
}

}  // namespace app
