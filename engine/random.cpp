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

namespace {
// The additive generator: each value is the sum of the words 31 and 28 places back.
struct Additive {
    static constexpr int kWords = 31, kLag = 3;
    uint32_t words[kWords] = {};
    int front = kLag, rear = 0;
    Additive() { seed(1); }
    void seed(unsigned seed) {
        int32_t word = seed == 0 ? 1 : static_cast<int32_t>(seed);
        words[0] = static_cast<uint32_t>(word);
        for (int i = 1; i < kWords; ++i) {
            // 16807 * word mod (2^31 - 1), without overflow.
            const int32_t hi = word / 127773, lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            words[i] = static_cast<uint32_t>(word);
        }
        front = kLag;
        rear = 0;
        for (int i = 0; i < 10 * kWords; ++i) next();
    }
    int next() {
        words[front] += words[rear];
        const int value = static_cast<int>(words[front] >> 1);
        front = (front + 1) % kWords;
        rear = (rear + 1) % kWords;
        return value;
    }
};

Additive& additive() {
    static Additive a;
    return a;
}
}  // namespace

int rand31() { return additive().next(); }

void seedRand31(unsigned seed) { additive().seed(seed); }

}  // namespace vx
