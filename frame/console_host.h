// What the console's scenes ask of the program around them: the host's calls (an analytics
// event, the full-screen advertisement, the quit dialog, the store page) and the other scenes
// (the selector, a game by its type). The program sets it at start-up, so that the selector
// and the games never include each other or the program; until then every call does nothing
// and every scene asked for is an empty one.
#pragma once
#include <memory>
#include <string>

#include "engine/director.h"

namespace brick {

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    virtual void logEvent(const std::string& name) = 0;
    virtual void showAdvertisement() = 0;
    virtual void askToQuit() = 0;
    // A game's quick second press of the back key, once the game has saved: on a phone the
    // program ends at once, as a phone's back key does; in a window or a page, where the key is
    // Escape, the player is asked "Quit?" first.
    virtual void quitAfterQuickSecondBack() = 0;
    virtual void openStorePage() = 0;
    // The selector with this game chosen (a type of the table of games, save/game_table.h).
    virtual vx::ScenePtr homeScene(int selectedGame) = 0;
    // A game by its type, at a level (and, for the breaker, a speed), as the selector starts it.
    virtual vx::ScenePtr gameScene(int game, int level, int speed) = 0;
};

ConsoleHost& consoleHost();
void setConsoleHost(std::unique_ptr<ConsoleHost> host);

}  // namespace brick
