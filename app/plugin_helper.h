// Calls into the host activity: analytics events, the full-screen advertisement and the exit
// confirmation dialog; and the like button's store page in the browser. Stateless; the host
// may be missing, and then nothing happens.
#pragma once
#include <string>

class PluginHelper {
public:
    // Created on first use, lives as long as the process.
    static PluginHelper* getInstance();

    void logFireBaseEvent(std::string name);
    void showFbCompleteAd();
    void showConfirmDialog();
    void openStorePage();

    PluginHelper(const PluginHelper&) = delete;
    PluginHelper& operator=(const PluginHelper&) = delete;

private:
    PluginHelper() = default;
};
