// What the X server shows of a window (the desktop test's screenshots). Apart from the test
// itself: Xlib's macros would clash with the test framework's names.
#pragma once
#include "engine/image.h"

namespace window_test {

// A picture of the window's inside as the screen shows it (RGBA, row 0 at the top); empty when
// there is no display or no such window.
vx::Image grabWindow(unsigned long window);

}  // namespace window_test
