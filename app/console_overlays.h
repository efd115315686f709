// Pages the program shows over the console, drawn in its style (a dark bezel round an LCD
// panel): the quit question "Quit?" with Yes and No, the keys page (F1), the menu and its pages
// (app/console_pages.h) and the first start's hint "F1: keys". While the question or a page is
// up it takes the keys' presses and every touch, and the game stands still behind it. Above them
// all, a small plate on the console's body just over the screen's frame, "NO SAVE", while saving
// does not work.
//
// While a replay plays, a bar over the console's name says REPLAY with its speed (PAUSED, END)
// and has plates to pause it, change its speed and leave it, which S/P (or the action button),
// the direction pad and the back key (or ON/OFF) work too. The replayed game sees none of the
// player's presses or touches then, only the recording's.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <optional>
#include <string>
#include <vector>

#include "app/console_page.h"
#include "app/console_pages.h"
#include "engine/command.h"
#include "engine/node.h"

namespace vx {
class Button;
}

namespace app {

// What the replay bar's plates and keys ask for.
struct ReplayBarActions {
    std::function<void()> pauseOrPlay;
    std::function<void(int step)> speed;  // +1 faster, -1 slower
    std::function<void()> leave;
};

// The page on top as a player sees it: its name and its lines of text, top to bottom (the
// texts of one line left to right, two spaces apart; a highlighted one in brackets).
struct ShownPage {
    std::string name;
    std::vector<std::string> lines;
};
// nullopt when no page is up.
std::optional<ShownPage> shownPage();

class ConsoleOverlays : private PageHost {
public:
    ConsoleOverlays();
    ~ConsoleOverlays();

    // Shows "Quit?" with No chosen; `answer` is called once, with the player's choice.
    void askQuit(std::function<void(bool yes)> answer);
    bool isAsking() const { return page_ == Page::Quit; }
    // Opens or closes the keys page.
    void toggleKeysPage();
    bool isKeysPageOpen() const { return page_ == Page::Keys; }
    // Opens the page of this name (app/console_pages.h) in place of the one up (not over
    // "Quit?"), or closes it when it is the one up.
    void togglePage(const std::string& name);
    // The name of the page up ("keys", "settings", "quit"...); "" when none.
    std::string pageName() const;
    // What the menu's pages may reach (the window fills in its parts).
    PageServices& pageServices() { return services_; }
    // Something a page shows changed outside it (a key of the window's own): it is drawn again
    // at the next tick.
    void pageChanged() { redrawDue_ = true; }
    // Shows the hint "F1: keys" over the running console's screen until the given frame.
    void showHint(int64_t untilFrame);
    bool isHintShown() const { return page_ == Page::Hint; }
    int64_t hintEndFrame() const { return hintUntil_; }
    // Every loop pass, with the frames stepped so far (the hint goes at its frame).
    void tick(int64_t frame);
    // A page that is up stands the game still.
    bool holdsTheGame() const { return page_ == Page::Quit || page_ == Page::Keys || page_ == Page::List; }
    // Offers a key's command: true when a page took it (the scene must not see it).
    bool take(const vx::Command& command);
    // The highlighted choice of the question: true for Yes.
    bool yesHighlighted() const { return yesSelected_; }
    // Every loop pass: whether saving fails now (the plate shows while it does).
    void showSavingFails(bool failing);
    bool isSavingMarkShown() const { return mark_ != nullptr; }

    // The replay bar: shown while a replay plays, with its state.
    void showReplayBar(ReplayBarActions actions);
    void setReplayState(bool paused, int pace, bool ended);
    void hideReplayBar();
    bool isReplayBarShown() const { return bar_ != nullptr; }
    // What the bar says: "REPLAY 2x", "REPLAY PAUSED", "REPLAY END"; "" without it.
    const std::string& replayBarText() const { return barText_; }
    // Closes the page that is up ("Quit?" excepted) and the hint.
    void closeAnyPage() {
        if (page_ != Page::Quit) close();
    }
    // Puts what is shown back over the console (after the director let every overlay go).
    void refresh();

private:
    enum class Page { None, Hint, Keys, Quit, List };
    // PageHost, for the menu's pages.
    PageServices& services() override { return services_; }
    void openPage(const std::string& name) override;
    void closePage() override { close(); }
    void redrawPage() override;
    bool takeInList(const vx::Command& command);
    void moveHighlight(int step);
    // A touch on the console's name plate (no button there) opens the menu.
    void touchedBesideTheButtons(vx::Vec2 point);
    // Puts up a page's root (nullptr: none) with the plate above it when it shows.
    void present(vx::NodePtr root, bool modal);
    void close();
    void answer(bool yes);
    void highlight(bool yes);

    Page page_ = Page::None;
    std::function<void(bool)> answer_;
    bool yesSelected_ = false;
    int64_t hintUntil_ = 0;
    struct Choice;
    std::unique_ptr<Choice> yes_, no_;
    vx::NodePtr pageRoot_;
    bool modal_ = false;
    vx::NodePtr mark_;
    std::unique_ptr<ConsolePage> list_, retired_;
    size_t highlighted_ = 0;
    bool redrawDue_ = false;
    PageServices services_;

    // The replay bar.
    void drawReplayBar();
    bool takeInReplay(const vx::Command& command);
    vx::NodePtr bar_;
    ReplayBarActions barActions_;
    std::vector<std::shared_ptr<vx::Button>> barButtons_;
    std::string barText_;
    bool paused_ = false, ended_ = false;
    int pace_ = 1;
};

}  // namespace app
