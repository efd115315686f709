// The desktop program: the console in a window, or the scripted headless runner.
#include <iostream>
#include <string>
#include <vector>

#include "app/headless_runner.h"
#include "app/monkey.h"
#include "app/runner_options.h"
#include "app/services.h"
#include "app/window_main.h"

// Turns the command line into options and hands over to the monkey, the headless runner or the
// window, whose result becomes the exit code.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = runner::parseOptions(args, &error);
    if (!options) {
        std::cerr << "vexmo: " << error << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << runner::usageText(app::defaultAssetRoot());
        return 0;
    }
    // Tested before the plain headless run, whose condition is true for a monkey run as well.
    if (options->headless && options->monkeySeconds > 0) return runner::runMonkey(*options, std::cout, std::cerr);
    if (options->headless) return runner::runHeadless(*options, std::cout, std::cerr);
    return runWindow(*options);
}
