// The platform services the game uses, set up for one mode: the device store, the audio
// players, the host bridge, the URL opener, the log and the random seed.
#pragma once
#include "app/runner_options.h"

namespace app {

// Headless: the platform below, with the common services and workers run inline (the runner's
// and the monkey's runs are exact).
void installHeadlessServices(const runner::Options& options);

// The headless platform that the runner, the tests and the benchmarks all stand on: events
// recorded, the store in memory (or in --data-dir), recorded audio on the virtual clock, the
// desktop host answering the quit question as --quit-answer says (no by default), URLs recorded
// but not opened, the console host, the assets (from --assets or the source tree) and their
// folders, textures loaded in request order at the headless storage scale.
void installHeadlessPlatform(const runner::Options& options);

// Store in --data-dir or the player's data directory; the caller installs audio and the quit
// question of its window.
void installDesktopStore(const runner::Options& options);

// Common to both: seed, log to standard error when asked, the host's exit ends the director,
// the console host (app/game_registry.h).
// Where the assets are without --assets.
std::string defaultAssetRoot();

void installCommonServices(const runner::Options& options);

}  // namespace app
