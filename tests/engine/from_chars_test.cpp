// The browser build reads floating-point numbers with fromCharsByStrtod; it must accept and
// refuse exactly what std::from_chars does on the desktop.
#include "engine/from_chars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

template <class T>
void expectSameAsFromChars(const std::string& text) {
    // Both start at the same value because from_chars leaves it untouched on failure: after "-" or
    // "1e400" each must still hold 42.
    T expected = 42, actual = 42;
    auto e = std::from_chars(text.data(), text.data() + text.size(), expected);
    auto a = vx::fromCharsByStrtod(text.data(), text.data() + text.size(), actual);
    EXPECT_EQ(static_cast<int>(a.ec), static_cast<int>(e.ec)) << '"' << text << '"';
    // Where parsing stops is part of the result: "1.5abc" ends at offset 3, and "1e" at 1, since
    // an exponent without digits is not consumed.
    EXPECT_EQ(a.ptr - text.data(), e.ptr - text.data()) << '"' << text << '"';
    // NaN never equals itself, so the plain comparison would fail even when both calls read it.
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(actual)) << '"' << text << '"';
    else EXPECT_EQ(actual, expected) << '"' << text << '"';
}

TEST(FromCharsByStrtod, AcceptsAndRefusesWhatFromCharsDoes) {
    for (const char* text : {"0", "1.5", "-2", "-0", "1e3", "2.5E-3", ".5", "5.", "123456789012345678901234567890",
                             "0.1", "inf", "-infinity", "nan", "INF", "", " 1", "\t1", "+1", "-", ".", "e5",
                             "0x10", "1.5abc", "1e", "1e+", "3,5", "1e400", "-1e400", "1e-400", "1e5000"}) {
        SCOPED_TRACE(text);
        // Both types are run because rounding and range limits differ between them.
        expectSameAsFromChars<double>(text);
        expectSameAsFromChars<float>(text);
    }
}

}  // namespace
