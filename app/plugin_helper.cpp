#include "app/plugin_helper.h"

#include "engine/host/host_bridge.h"

PluginHelper* PluginHelper::getInstance() {
    static PluginHelper instance;
    return &instance;
}

void PluginHelper::logFireBaseEvent(std::string name) {
    vx::hostBridge().callStaticVoidWithString(vx::hostActivityClass(), "logEventWithFirebase",
                                              "(Ljava/lang/String;)V", name);
}

void PluginHelper::showFbCompleteAd() {
    vx::hostBridge().callStaticVoid(vx::hostActivityClass(), "showFbCompleteAd", "()V");
}

void PluginHelper::showConfirmDialog() {
    vx::hostBridge().callStaticVoid(vx::hostActivityClass(), "showConfirmDialog", "()V");
}
