// The settings page: the sound's volume, the LCD's afterglow, the page's vibration, and the keys
// and pad buttons of each console button, all kept with the saves.
#include "app/settings_page.h"

#include "app/key_bindings.h"
#include "save/display_settings.h"
#include "save/player_settings.h"
#include "save/user_data_controller.h"

namespace app {

namespace {

std::string onOff(bool on) { return on ? "ON" : "OFF"; }

// "Left, A  pad dpleft".
std::string controlsText(const ButtonControls& c) {
    std::string text;
    for (const std::string& key : c.keys) text += (text.empty() ? "" : ", ") + keyCaption(key);
    // Only keys count here: a button with just a pad binding reads "no key  pad dpleft".
    if (text.empty()) text = "no key";
    if (!c.padButtons.empty()) {
        text += "  pad ";
        for (size_t i = 0; i < c.padButtons.size(); ++i) text += (i ? ", " : "") + c.padButtons[i];
    }
    return text;
}

// A console page whose rows are built afresh from the saved settings on each call, so a change
// shows once the rows are asked for again. Its own state is just the note and whether it waits for
// a key; the host's optional callbacks are told after a setting is saved.
class SettingsPage : public ConsolePage {
public:
    explicit SettingsPage(PageHost& host) : host_(host) {}
    // The listener given to the host captures this page, so a pending one must be withdrawn before
    // the page is gone.
    ~SettingsPage() override { stopListening(); }

    std::string name() const override { return "settings"; }
    std::string title() const override { return "SETTINGS"; }
    std::string note() const override { return note_; }

    std::vector<PageRow> rows() override {
        std::vector<PageRow> rows;
        const bool muted = !brick::UserDataController::getInstance()->getIsSound();
        rows.push_back({"VOLUME", std::to_string(brick::getSoundVolume()) + (muted ? " (MUSIC: off)" : ""), {},
                        [this](int step) { changeVolume(step); }});
        rows.push_back({"LCD AFTERGLOW", onOff(brick::getLcdAfterglow()), {}, [this](int) { switchAfterglow(); }});
        // The row exists only when the host has this callback, which is why switchVibration calls
        // it without a check.
        if (host_.services().vibrationSwitched)
            rows.push_back({"VIBRATION", onOff(brick::getVibration()), {}, [this](int) { switchVibration(); }});
        for (const ButtonControls& c : playerControls())
            rows.push_back({buttonCaption(c.button), controlsText(c), [this, b = c.button] { listenFor(b); }, {}});
        rows.push_back({"DEFAULT KEYS AND PAD", "", [this] { restoreDefaults(); }, {}});
        rows.push_back({"BACK TO THE MENU", "", [this] { host_.openPage("menu"); }, {}});
        return rows;
    }

    // While it listens for a key, any button's press (a script's, the stick's) gives up.
    bool take(const vx::Command& c) override {
        if (!listening_) return false;
        if (c.phase == vx::CommandPhase::Press) {
            stopListening();
            note_ = "No key given";
        }
        // Other phases are taken too, and leave the listening on.
        return true;
    }

private:
    void changeVolume(int step) {
        // Saved before the host is told: volumeChanged carries no value, so the host has to read
        // the new one from the settings.
        brick::saveSoundVolume(brick::getSoundVolume() + step);
        if (host_.services().volumeChanged) host_.services().volumeChanged();
    }

    void switchAfterglow() {
        const bool on = !brick::getLcdAfterglow();
        brick::saveLcdAfterglow(on);
        if (host_.services().afterglowSwitched) host_.services().afterglowSwitched(on);
    }

    void switchVibration() {
        const bool on = !brick::getVibration();
        brick::saveVibration(on);
        host_.services().vibrationSwitched(on);
    }

    void listenFor(brick::ConsoleButton button) {
        auto& listen = host_.services().listenForInput;
        if (!listen) {
            note_ = "Keys are given in the window";
            return;
        }
        // Set before listen is called, so that an answer given during the call is not overwritten.
        listening_ = true;
        note_ = "Press a key or a pad button for " + buttonCaption(button) + "\n(Escape: none)";
        listen([this, button](const vx::sdl::HeardInput& input) {
            listening_ = false;
            // Only the keyboard's Escape gives up; a pad button is assigned whatever its name.
            if (!input.padButton && input.name == "Escape") {
                note_ = "No key given";
            } else {
                // The assignment works on a copy, which is saved only if something changed; the
                // message is shown either way.
                Controls controls = playerControls();
                const Assignment done = assignInput(controls, button, input);
                note_ = done.message;
                if (done.changed) {
                    savePlayerControls(controls);
                    if (host_.services().bindingsChanged) host_.services().bindingsChanged();
                }
            }
            // The note and perhaps the bindings are new, so the page is drawn again from here.
            host_.redrawPage();
        });
    }

    void stopListening() {
        // Without a pending request the host's listener is left alone; otherwise a null one
        // replaces it.
        if (!listening_) return;
        listening_ = false;
        if (host_.services().listenForInput) host_.services().listenForInput(nullptr);
    }

    void restoreDefaults() {
        savePlayerControls(defaultControls());
        if (host_.services().bindingsChanged) host_.services().bindingsChanged();
        note_ = "Every key and pad button is as it came";
    }

    // Held by reference: the host must outlive the page.
    PageHost& host_;
    std::string note_;
    // True from listenFor until an input arrives or stopListening runs.
    bool listening_ = false;
};

}  // namespace

std::unique_ptr<ConsolePage> makeSettingsPage(PageHost& host) { return std::make_unique<SettingsPage>(host); }

}  // namespace app
