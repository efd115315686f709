/*
 * Turns each host call into a log line and an event, standing in for the Java side. Both call
 * forms meet in handle(), which joins no Java code and acts on one method name only, whatever the
 * class. The quit answer travels back through a callback.
 */
#include "engine/host/desktop_host.h"

#include "engine/events.h"
#include "engine/log.h"

namespace vx {

DesktopHost::DesktopHost(ConfirmationProvider provider) : provider_(std::move(provider)) {}

void DesktopHost::setConfirmationProvider(ConfirmationProvider provider) {
    provider_ = std::move(provider);
}

void DesktopHost::callStaticVoid(const std::string& className, const std::string& method,
                                 const std::string& /*descriptor*/) {
    handle(className, method, method);
}

void DesktopHost::callStaticVoidWithString(const std::string& className, const std::string& method,
                                           const std::string& /*descriptor*/,
                                           const std::string& arg) {
    handle(className, method, method + " " + arg);
}

void DesktopHost::handle(const std::string& className, const std::string& method,
                         const std::string& value) {
    logTag("host", "host call %s: %s", className.c_str(), value.c_str());
    EventLog::instance().record("host", value);
    if (method == "showConfirmDialog") askToQuit();
}

void DesktopHost::askToQuit() {
    // Captures nothing, so a provider may keep it and call it even after this host is gone.
    // Without a provider it runs at once with no.
    auto answer = [](bool yes) {
        logTag("host", "quit confirmation: %s", yes ? "yes" : "no");
        if (yes) exitApplication();
    };
    if (provider_) {
        provider_(answer);
    } else {
        answer(false);
    }
}

}  // namespace vx
