#include "app/window_main.h"

#include <iostream>

// Until the window exists the program says so and runs nothing.
int runWindow(const runner::Options&) {
    std::cerr << "vexmo: the window is not built yet; use --headless\n";
    return 1;
}
