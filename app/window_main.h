// The console in a real window (the window backend's main loop).
#pragma once
#include "app/runner_options.h"

int runWindow(const runner::Options& options);
