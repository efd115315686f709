// The scripted headless runner: runs the program frame by frame without a window, delivers the
// script's presses, and prints the state as JSON lines.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

#include "app/runner_options.h"

namespace runner {

// Runs to the end; returns the exit status (0, or 2 for a bad script).
int runHeadless(const Options& options, std::ostream& out, std::ostream& err);

// Starts the application headless (native entry, launch, and the --game shortcut).
void launchApplication(const Options& options);

// The JSON dump of the running scene now, with the events since the last dump; its "frame" is
// the director's frame count, or the one given (the runner's, which goes on in the background).
std::string dumpState();
std::string dumpState(int64_t frame);

}  // namespace runner
