// PluginHelper forwards to the program's host activity class with the host's method names; the
// store page is a setting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/plugin_helper.h"
#include "app/settings.h"
#include "engine/events.h"
#include "engine/host/host_bridge.h"
#include "engine/host/url_opener.h"

namespace {

// One captured bridge call. The defaulted equality compares all four strings, so a test can check
// a whole sequence of calls with a single vector comparison.
struct Call {
    std::string className, method, descriptor, arg;
    bool operator==(const Call&) const = default;
};

class RecordingHost : public vx::HostBridge {
public:
    explicit RecordingHost(std::vector<Call>& calls) : calls_(calls) {}
    void callStaticVoid(const std::string& c, const std::string& m, const std::string& d) override {
        // A call without an argument is stored with an empty arg, which is why its expected entry
        // ends in "".
        calls_.push_back({c, m, d, ""});
    }
    void callStaticVoidWithString(const std::string& c, const std::string& m, const std::string& d,
                                  const std::string& a) override {
        calls_.push_back({c, m, d, a});
    }

private:
    // A reference, because the bridge itself is given away through a unique_ptr and the test could
    // not read a log kept inside it. The vector must outlive the calls made through the bridge.
    std::vector<Call>& calls_;
};

TEST(PluginHelperTest, ForwardsToTheHostActivity) {
    std::vector<Call> calls;
    vx::setHostBridge(std::make_unique<RecordingHost>(calls));

    auto* helper = PluginHelper::getInstance();
    EXPECT_EQ(helper, PluginHelper::getInstance());
    helper->logFireBaseEvent("Select_Brick_Car_Game");
    helper->showFbCompleteAd();
    helper->showConfirmDialog();

    // Vector equality checks order and count too: an extra, missing or swapped host call fails
    // here.
    EXPECT_EQ(calls, (std::vector<Call>{
                         {"org/vexmo/game/AppActivity", "logEventWithFirebase", "(Ljava/lang/String;)V",
                          "Select_Brick_Car_Game"},
                         {"org/vexmo/game/AppActivity", "showFbCompleteAd", "()V", ""},
                         {"org/vexmo/game/AppActivity", "showConfirmDialog", "()V", ""},
                     }));
    // Uninstalls the recorder while the vector it refers to still exists.
    vx::setHostBridge(nullptr);
}

TEST(PluginHelperTest, TheStorePageIsASetting) {
    // The variable may be set in the environment the test was started from, so it is cleared
    // before the default address is checked.
    unsetenv("VEXMO_STORE_URL");
    EXPECT_EQ(app::storePageUrl(), "https://example.org/vexmo");
    EXPECT_TRUE(vx::isOpenableUrl(app::storePageUrl()));
    // The final 1 overwrites an existing value. The next check passes only if the earlier lookup
    // of the default was not cached.
    setenv("VEXMO_STORE_URL", "https://example.net/other", 1);
    EXPECT_EQ(app::storePageUrl(), "https://example.net/other");
    // With the opener disabled, the request is observed through the event log, which is emptied
    // first so that exactly one event is expected.
    vx::setUrlOpenerEnabled(false);
    vx::EventLog::instance().setEnabled(true);
    vx::EventLog::instance().clear();
    PluginHelper::getInstance()->openStorePage();
    auto events = vx::EventLog::instance().take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, "https://example.net/other");
    unsetenv("VEXMO_STORE_URL");
}

}  // namespace
