// Giving the console's buttons other keys and pad buttons: what is taken, swapped and refused,
// what the window is then given, and what is kept in the store.
#include "app/key_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/store/key_value_store.h"
#include "save/player_settings.h"

namespace {

using B = brick::ConsoleButton;

// The order of the list is part of what the tests compare. A button missing from the controls
// gives an empty list, the same as one with no keys.
std::vector<std::string> keysOf(const app::Controls& controls, B button) {
    for (const auto& c : controls)
        if (c.button == button) return c.keys;
    return {};
}
std::vector<std::string> padOf(const app::Controls& controls, B button) {
    for (const auto& c : controls)
        if (c.button == button) return c.padButtons;
    return {};
}

// The command each key gives in these bindings (-1: none).
int commandOfKey(const vx::sdl::InputBindings& bindings, const std::string& key) {
    // Names are compared exactly, case included, and the first match decides.
    for (const auto& k : bindings.keys)
        if (k.name == key) return k.command;
    return -1;
}

// Each test starts from an empty store in memory, so it sees the default bindings and no choice
// saved by the test before it. TearDown puts in a fresh store again, so that nothing written here
// reaches later tests in the same program.
class KeyBindings : public ::testing::Test {
protected:
    void SetUp() override { vx::setDeviceStore(vx::makeMemoryStore()); }
    void TearDown() override { vx::setDeviceStore(vx::makeMemoryStore()); }
};

}  // namespace

// Each case starts from the default controls and makes one assignment. A heard key takes the first
// place in the button's list and pushes out the key that stood there; if the heard key belonged to
// another button, that button gets the pushed-out key in the same position. A refusal must leave
// both lists as they were.
TEST_F(KeyBindings, AKeyIsTakenSwappedOrRefusedAndSaysSo) {
    struct Case {
        const char* name;
        B button;
        // The first member tells a pad button (true) from a key (false); the second is the input's
        // name.
        vx::sdl::HeardInput input;
        bool changed;
        const char* message;
        std::vector<std::string> keys;   // the button's keys after it
        B other;                         // another button, and its keys after it
        std::vector<std::string> otherKeys;
    };
    // Traced for "P" to ACTION: ACTION has only Space, so its list becomes P, and Space fills the
    // third place of S/P, where P was. For "space" to LEFT the match with Space ignores case, yet
    // the list keeps the name as it was heard.
    const Case cases[] = {
        {"a free key", B::Action, {false, "J"}, true, "J now presses ACTION, in place of Space", {"J"}, B::SP,
         {"Return", "Keypad Enter", "P"}},
        {"another button's key is swapped", B::Left, {false, "Space"}, true,
         "Space now presses LEFT; Left went to ACTION in its place", {"Space", "A"}, B::Action, {"Left"}},
        {"a second key of another button", B::Action, {false, "P"}, true,
         "P now presses ACTION; Space went to S/P in its place", {"P"}, B::SP, {"Return", "Keypad Enter", "Space"}},
        {"the button's own key", B::Left, {false, "A"}, false, "A already presses LEFT", {"Left", "A"}, B::Right,
         {"Right", "D"}},
        {"the keys page's key", B::Like, {false, "F1"}, false, "F1 opens the keys page: it stays so", {"L"}, B::Reset,
         {"R"}},
        {"full screen's", B::Reset, {false, "F11"}, false, "F11 switches full screen: it stays so", {"R"}, B::Like, {"L"}},
        {"the afterglow's", B::Reset, {false, "G"}, false, "G switches the afterglow: it stays so", {"R"}, B::Like,
         {"L"}},
        {"an answer of \"Quit?\"", B::Up, {false, "Y"}, false, "Y answers yes to \"Quit?\": it stays so",
         {"Up", "W"}, B::Down, {"Down", "S"}},
        {"a name in another case", B::Left, {false, "space"}, true,
         "space now presses LEFT; Left went to ACTION in its place", {"space", "A"}, B::Action, {"Left"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since assignInput changes the controls it is given.
        app::Controls controls = app::defaultControls();
        const app::Assignment done = app::assignInput(controls, c.button, c.input);
        EXPECT_EQ(done.changed, c.changed);
        EXPECT_EQ(done.message, c.message);
        EXPECT_EQ(keysOf(controls, c.button), c.keys);
        EXPECT_EQ(keysOf(controls, c.other), c.otherKeys);
        // However it went, no key presses two buttons.
        std::vector<std::string> all;
        for (const auto& b : controls) all.insert(all.end(), b.keys.begin(), b.keys.end());
        // Sorting brings equal names together, so adjacent_find reaches the end only when there
        // are no duplicates. It compares case too: "space" beside "Space" would pass here, and it
        // is the exact list expected of ACTION that rules this out.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    }
}

// By default RESET and LIKE have no pad button, which adds an outcome the keys' cases do not have:
// a button in use can move with nothing to give back.
TEST_F(KeyBindings, PadButtonsAreGivenTheSameWay) {
    struct Case {
        const char* name;
        B button;
        const char* padButton;
        bool changed;
        const char* message;
        // Both lists come before the button the second one belongs to, so the initializers below
        // must keep this order.
        std::vector<std::string> pad, otherPad;
        B other;
    };
    // Giving "a" to RESET leaves ACTION with an empty list, because RESET had nothing to swap.
    // Giving "start" to ACTION is a true swap, as ACTION had "a" to hand over to S/P.
    const Case cases[] = {
        {"a free pad button", B::Reset, "x", true, "pad x now presses RESET", {"x"}, {"a"}, B::Action},
        {"one in use, to a button with none", B::Reset, "a", true, "pad a now presses RESET, not ACTION", {"a"}, {},
         B::Action},
        {"swapped", B::Action, "start", true, "pad start now presses ACTION; pad a went to S/P in its place",
         {"start"}, {"a"}, B::SP},
        {"the menu's", B::Like, "y", false, "pad y opens the menu: it stays so", {}, {"a"}, B::Action},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Controls controls = app::defaultControls();
        const app::Assignment done = app::assignInput(controls, c.button, {true, c.padButton});
        EXPECT_EQ(done.changed, c.changed);
        EXPECT_EQ(done.message, c.message);
        EXPECT_EQ(padOf(controls, c.button), c.pad);
        EXPECT_EQ(padOf(controls, c.other), c.otherPad);
    }
}

// Follows two changes through the store to the window's bindings and the keys page, then saves the
// defaults to undo them.
TEST_F(KeyBindings, WhatIsKeptIsWhatTheWindowIsGivenAndTheDefaultsComeBack) {
    app::Controls controls = app::playerControls();
    EXPECT_EQ(controls.size(), app::defaultControls().size());
    app::assignInput(controls, B::Action, {false, "J"});
    // Space is free by now, so this replaces Left without a swap, and Left ends up with no button.
    // Had ACTION still held Space, Left would have gone there.
    app::assignInput(controls, B::Left, {false, "Space"});  // the key ACTION gave up
    app::savePlayerControls(controls);
    // Only what differs from the defaults is stored.
    EXPECT_EQ(vx::deviceStore().getString("KEY_BINDINGS", ""), R"({"action":["J"],"left":["Space","A"]})");
    // No pad button was changed, so there is nothing to store for the pad.
    EXPECT_EQ(vx::deviceStore().getString("PAD_BINDINGS", ""), "");
    // Called without the edited controls, so the new keys can show up here only if they were saved
    // and read back.
    const vx::sdl::InputBindings bindings = app::consoleKeyBindings();
    EXPECT_EQ(commandOfKey(bindings, "J"), static_cast<int>(B::Action));
    EXPECT_EQ(commandOfKey(bindings, "Space"), static_cast<int>(B::Left));
    EXPECT_EQ(commandOfKey(bindings, "Left"), -1) << "the key given up presses nothing";
    EXPECT_NE(commandOfKey(bindings, "F1"), -1) << "the program's own keys stay";
    // The keys page follows.
    const auto help = app::keyHelpLines();
    EXPECT_NE(std::find(help.begin(), help.end(), std::pair<std::string, std::string>{"J", "action button"}),
              help.end());
    // With nothing different from the defaults, the earlier choices must be cleared from the
    // store, not left beside the new state.
    app::savePlayerControls(app::defaultControls());
    EXPECT_EQ(vx::deviceStore().getString("KEY_BINDINGS", ""), "");
    EXPECT_EQ(commandOfKey(app::consoleKeyBindings(), "Space"), static_cast<int>(B::Action));
}

// The stored text skips the checks made by assignInput, so playerControls has to apply the same
// rules when it reads: the program's keys stay its own and a key presses one button.
TEST_F(KeyBindings, AStoreWrittenByHandCannotTakeTheProgramsKeysNorGiveAKeyTwice) {
    struct Case {
        const char* name;
        const char* stored;
        std::vector<std::string> left, right;
    };
    // A usable list replaces the default one whole: with F11 dropped, LEFT has J alone and no
    // longer A. When J is listed for both buttons LEFT keeps it and RIGHT is left with K. A number
    // in a list is not a name, so [1,2] leaves RIGHT its defaults.
    const Case cases[] = {
        {"not JSON", "{left", {"Left", "A"}, {"Right", "D"}},
        {"not lists of names", R"({"left":"J","right":[1,2]})", {"Left", "A"}, {"Right", "D"}},
        {"the program's key", R"({"left":["F11","J"]})", {"J"}, {"Right", "D"}},
        {"one key for two buttons", R"({"left":["J"],"right":["J","K"]})", {"J"}, {"K"}},
        {"an unknown button", R"({"jump":["J"]})", {"Left", "A"}, {"Right", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the text of the case before, so the cases do not add up.
        vx::deviceStore().setString("KEY_BINDINGS", c.stored);
        const app::Controls controls = app::playerControls();
        EXPECT_EQ(keysOf(controls, B::Left), c.left);
        EXPECT_EQ(keysOf(controls, B::Right), c.right);
    }
}
