/*
 * Passes requests on to static methods of the host activity, named by text, and the store page to
 * the URL opener. A method name and its signature must match the Java side.
 */
#include "app/plugin_helper.h"

#include "app/settings.h"
#include "engine/host/host_bridge.h"
#include "engine/host/url_opener.h"

PluginHelper* PluginHelper::getInstance() {
    static PluginHelper instance;
    return &instance;
}

void PluginHelper::logFireBaseEvent(std::string name) {
    // The signature stands for one String argument and no result.
    vx::hostBridge().callStaticVoidWithString(app::kHostActivityClass, "logEventWithFirebase",
                                              "(Ljava/lang/String;)V", name);
}

void PluginHelper::showFbCompleteAd() {
    vx::hostBridge().callStaticVoid(app::kHostActivityClass, "showFbCompleteAd", "()V");
}

void PluginHelper::showConfirmDialog() {
    vx::hostBridge().callStaticVoid(app::kHostActivityClass, "showConfirmDialog", "()V");
}

void PluginHelper::openStorePage() { vx::openURL(app::storePageUrl()); }
