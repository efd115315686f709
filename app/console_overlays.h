// Pages the program shows over the console, drawn in its style (a dark bezel round an LCD
// panel): the quit question "Quit?" with Yes and No, the keys page (F1) and the first start's
// hint "F1: keys". While the question or the keys page is up it takes the keys' presses and
// every touch, and the game stands still behind it. Above them all, a small plate on the
// console's body just over the screen's frame, "NO SAVE", while saving does not work.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/command.h"
#include "engine/node.h"

namespace app {

// The program's commands beyond the console's buttons (the keys give them, see key_bindings).
inline constexpr int kKeysPageCommand = 100;
inline constexpr int kYesCommand = 101;
inline constexpr int kNoCommand = 102;

class ConsoleOverlays {
public:
    ConsoleOverlays();
    ~ConsoleOverlays();

    // Shows "Quit?" with No chosen; `answer` is called once, with the player's choice.
    void askQuit(std::function<void(bool yes)> answer);
    bool isAsking() const { return page_ == Page::Quit; }
    // Opens or closes the keys page.
    void toggleKeysPage();
    bool isKeysPageOpen() const { return page_ == Page::Keys; }
    // Shows the hint "F1: keys" until the given frame.
    void showHint(int64_t untilFrame);
    bool isHintShown() const { return page_ == Page::Hint; }
    int64_t hintEndFrame() const { return hintUntil_; }
    // Every loop pass, with the frames stepped so far (the hint goes at its frame).
    void tick(int64_t frame);
    // A page that is up stands the game still.
    bool holdsTheGame() const { return page_ == Page::Quit || page_ == Page::Keys; }
    // Offers a key's command: true when a page took it (the scene must not see it).
    bool take(const vx::Command& command);
    // The highlighted choice of the question: true for Yes.
    bool yesHighlighted() const { return yesSelected_; }
    // Every loop pass: whether saving fails now (the plate shows while it does).
    void showSavingFails(bool failing);
    bool isSavingMarkShown() const { return mark_ != nullptr; }

private:
    enum class Page { None, Hint, Keys, Quit };
    // Puts up a page's root (nullptr: none) with the plate above it when it shows.
    void present(vx::NodePtr root, bool modal);
    void refresh();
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
};

}  // namespace app
