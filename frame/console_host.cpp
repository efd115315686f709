/*
 * Keeps the program's single ConsoleHost in a function-local static made on first use, so it can
 * be asked for whatever order other globals are initialised in.
 */
#include "frame/console_host.h"

namespace brick {

namespace {

class NoHost : public ConsoleHost {
public:
    void logEvent(const std::string&) override {}
    void showAdvertisement() override {}
    void askToQuit() override {}
    void quitAfterQuickSecondBack() override {}
    void openStorePage() override {}
    vx::ScenePtr homeScene(int) override { return vx::Scene::create(); }
    vx::ScenePtr gameScene(int, int, int) override { return vx::Scene::create(); }
};

std::unique_ptr<ConsoleHost>& host() {
    static auto* h = new std::unique_ptr<ConsoleHost>(std::make_unique<NoHost>());  // lives to the end
    return *h;
}

}  // namespace

ConsoleHost& consoleHost() { return *host(); }

// Destroys the previous host, so a reference from consoleHost() must not be kept across this call.
// Null brings back a NoHost.
void setConsoleHost(std::unique_ptr<ConsoleHost> h) { host() = h ? std::move(h) : std::make_unique<NoHost>(); }

}  // namespace brick
