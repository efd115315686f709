// The desktop program: the console in a window, or the scripted headless runner.
#include <iostream>

#include "app/headless_runner.h"
#include "app/monkey.h"
#include "app/runner_options.h"
#include "app/services.h"
#include "app/window_main.h"

int main(int argc, char** argv) {
    auto options = runner::parseCommandLine(argc, argv, std::cerr);
    if (!options) return 2;
    if (options->help) {
        std::cout << runner::usageText(app::defaultAssetRoot());
        return 0;
    }
    if (options->headless && options->monkeySeconds > 0) return runner::runMonkey(*options, std::cout, std::cerr);
    if (options->headless) return runner::runHeadless(*options, std::cout, std::cerr);
    return runWindow(*options);
}
