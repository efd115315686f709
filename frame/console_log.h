// The console's log lines (the frame's, the selector's and the games'), under the console's own
// tag: the headless runner shows them without one, other tags' lines with theirs.
#pragma once
#include "engine/log.h"

namespace brick {

inline constexpr const char* kConsoleLogTag = "Pravik";

}  // namespace brick

// printf-style line under the console's tag.
#define CONSOLE_LOG(...) ::vx::logTag(::brick::kConsoleLogTag, __VA_ARGS__)
