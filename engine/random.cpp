#include "engine/random.h"

#include <cstdint>
#include <random>

namespace vx {

namespace {
std::mt19937_64& generator() {
    static std::mt19937_64 gen;
    return gen;
}
}  // namespace

// The top 53 bits as a fraction: exact in a double and never 1.
double random0_1() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

void seedRandom(unsigned seed) { generator().seed(seed); }

}  // namespace vx
