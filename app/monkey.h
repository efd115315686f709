// The monkey soak: random presses, holds and releases of every button and of the back key, at
// random moments, through every scene, for a number of seconds of virtual time, checking the
// game's invariants as it goes. An application end (a quick double back press) starts a new run
// of the application in the same process, on the same store.
#pragma once
#include <ostream>

#include "app/runner_options.h"

namespace runner {

// 0 when every check held; 1 (with a report) at the first breach.
int runMonkey(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace runner
