/*
 * Converts between doubles and text through string streams, so output keeps six significant digits
 * and input may start with blanks (" 12" gives 12).
 */
#include "board/cuti.h"

#include <sstream>

namespace cuti {

std::string doubleToString(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

double myAbs(double value) { return value < 0 ? -value : value; }

double stringToDouble(const std::string& text) {
    std::istringstream in(text);
    double v = 0;
    if (!(in >> v)) return 0;
    // the whole text must have been consumed
    if (in.peek() != std::char_traits<char>::eof()) return 0;
    return v;
}

}  // namespace cuti
