// The host when there is no JVM (desktop window, headless runner, tests). Each call is logged
// and recorded as a "host" event: the method name, then a space and the argument if there is
// one ("logEventWithFirebase Select_game_from_home"). "showConfirmDialog" asks the player
// through the confirmation provider; a yes ends the application through exitApplication().
#pragma once
#include <functional>
#include <string>

#include "engine/host/host_bridge.h"

namespace vx {

// Asks "Quit?" and calls answer(yes) once, now or later, on any thread.
using ConfirmationProvider = std::function<void(std::function<void(bool yes)> answer)>;

class DesktopHost : public HostBridge {
public:
    // Without a provider every confirmation is answered no.
    explicit DesktopHost(ConfirmationProvider provider = {});

    void setConfirmationProvider(ConfirmationProvider provider);

    void callStaticVoid(const std::string& className, const std::string& method,
                        const std::string& descriptor) override;
    void callStaticVoidWithString(const std::string& className, const std::string& method,
                                  const std::string& descriptor, const std::string& arg) override;

private:
    void handle(const std::string& className, const std::string& method, const std::string& value);
    void askToQuit();

    ConfirmationProvider provider_;
};

}  // namespace vx
