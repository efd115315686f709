// Small number and text helpers used across the game.
#pragma once
#include <string>

namespace cuti {

// As a standard text stream writes it by default: 7 -> "7", 0.5 -> "0.5", 1234567 -> "1.23457e+06".
std::string doubleToString(double value);
double myAbs(double value);
// The number only when the whole text is one number; otherwise 0 ("12a", "12 " and "" give 0).
double stringToDouble(const std::string& text);

}  // namespace cuti
