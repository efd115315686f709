// PluginHelper forwards to the host activity class with the host's method names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/plugin_helper.h"
#include "engine/host/host_bridge.h"

namespace {

struct Call {
    std::string className, method, descriptor, arg;
    bool operator==(const Call&) const = default;
};

class RecordingHost : public vx::HostBridge {
public:
    explicit RecordingHost(std::vector<Call>& calls) : calls_(calls) {}
    void callStaticVoid(const std::string& c, const std::string& m, const std::string& d) override {
        calls_.push_back({c, m, d, ""});
    }
    void callStaticVoidWithString(const std::string& c, const std::string& m, const std::string& d,
                                  const std::string& a) override {
        calls_.push_back({c, m, d, a});
    }

private:
    std::vector<Call>& calls_;
};

TEST(PluginHelperTest, ForwardsToTheActivityClassSetting) {
    std::vector<Call> calls;
    vx::setHostBridge(std::make_unique<RecordingHost>(calls));
    vx::setHostActivityClass("com/example/Other");

    auto* helper = PluginHelper::getInstance();
    EXPECT_EQ(helper, PluginHelper::getInstance());
    helper->logFireBaseEvent("Select_Brick_Car_Game");
    helper->showFbCompleteAd();
    helper->showConfirmDialog();

    EXPECT_EQ(calls, (std::vector<Call>{
                         {"com/example/Other", "logEventWithFirebase", "(Ljava/lang/String;)V",
                          "Select_Brick_Car_Game"},
                         {"com/example/Other", "showFbCompleteAd", "()V", ""},
                         {"com/example/Other", "showConfirmDialog", "()V", ""},
                     }));
    vx::setHostActivityClass("org/vexmo/game/AppActivity");
    vx::setHostBridge(nullptr);
}

}  // namespace
