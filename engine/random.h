// The engine's uniform random source: its own seeded generator, independent of rand(), so
// that a seed replays the same sequence on every platform. Main thread only.
#pragma once

namespace vx {

// The next value, uniform in [0, 1).
double random0_1();
// Starts the sequence again from this seed.
void seedRandom(unsigned seed);

}  // namespace vx
