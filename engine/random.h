// The engine's uniform random source: its own seeded generator, independent of rand(), so
// that a seed replays the same sequence on every platform. Main thread only.
#pragma once

namespace vx {

// The next value, uniform in [0, 1).
double random0_1();
// Starts the sequence again from this seed.
void seedRandom(unsigned seed);

// The games' draws: the desktop C library's rand() (31-bit values from an additive feedback
// generator, its 31 words seeded by a multiplicative one), computed here so that a seed gives
// the same sequence in the page as in the window and the runner. Main thread only.
int rand31();
void seedRand31(unsigned seed);

}  // namespace vx
