// The games' draws: rand31 gives the desktop C library's rand() sequence for every seed (the
// corpus and the tests were written with it), and so the page, whose own C library draws
// another, plays a seed as the window does.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/random.h"

#ifdef __GLIBC__
TEST(Rand31, GivesTheDesktopCLibrarysSequenceForEverySeed) {
    for (unsigned seed : {0u, 1u, 7u, 12345u, 2147483647u, 2147483653u, 3000000000u, 4294967295u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        vx::seedRand31(seed);
        int differing = 0;
        for (int i = 0; i < 20000; ++i) differing += std::rand() != vx::rand31();
        EXPECT_EQ(differing, 0);
    }
}
#endif

TEST(Rand31, ASeedStartsItsSequenceAgain) {
    vx::seedRand31(42);
    const int a = vx::rand31(), b = vx::rand31();
    vx::rand31();
    vx::seedRand31(42);
    EXPECT_EQ(vx::rand31(), a);
    EXPECT_EQ(vx::rand31(), b);
    EXPECT_GE(a, 0);
}
