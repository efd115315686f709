// The table of games: one row per game, in the order of the selector's letters. A game's type is
// its row's index (the store keeps it as the current game; scripts, recordings and the runner's
// dumps name games by it). The saved games, the selector, the scenes' names, the program's
// factories and the keys page all read their game's row here.
//
// A new game is a row here, its factory in app/game_registry.cpp and its folder under games/.
#pragma once
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace brick {

enum GameType { kConstructionGame = 0, kTankGame = 1, kCarGame = 2, kBreakerGame = 3, kShooterGame = 4 };

// The store keys of a game's saved record: the key of the record (one compact JSON text) and
// the names of its members. (Every other store key is in store_keys.h.)
struct RecordLayout {
    const char* key;
    const char* score;
    const char* level;
    const char* hScore;
    const char* speed;  // nullptr: the game keeps no speed
};

// A line of the keys page for one game: a console button and what it does in that game. The
// buttons are named "Left, Right", "Up", "Down" and "action" (the keys page and the README add
// their keys); the other buttons do the same in every game.
struct ButtonUse {
    const char* button;
    const char* use;
};

inline constexpr ButtonUse kConstructionButtons[] = {
    {"Left, Right", "move the piece"},
    {"action", "turn the piece"},
    {"Up", "next level (Up does not turn)"},
    {"Down", "move it down"},
};
inline constexpr ButtonUse kTankButtons[] = {
    {"Left, Right", "turn and drive the tank"},
    {"action", "fire"},
    {"Up", "turn and drive up"},
    {"Down", "turn and drive down"},
};
inline constexpr ButtonUse kCarButtons[] = {
    {"Left, Right", "change lanes"},
    {"action", "boost while held"},
    {"Up", "next level"},
    {"Down", "start (nothing in the race)"},
};
inline constexpr ButtonUse kBreakerButtons[] = {
    {"Left, Right", "move the paddle"},
    {"action", "fast ball while held"},
    {"Up", "next level (starts it again)"},
    {"Down", "speed 0 to 9"},
};
inline constexpr ButtonUse kShooterButtons[] = {
    {"Left, Right", "move the gun"},
    {"action", "fire while held"},
    {"Up", "continuous fire on, off"},
    {"Down", "continuous fire on, off"},
};

struct GameInfo {
    GameType type;
    const char* letter;       // its pictures on the selector: LETTER_map_N.png, LETTER_demo_N.png
    int demoFrames;           // how many LETTER_demo_N.png there are
    const char* name;         // the scene's name ("construction" ...), as the runner reports it
    const char* selectEvent;  // the analytics event of launching it from the selector
    RecordLayout record;
    std::span<const ButtonUse> buttons;  // the keys page's lines for this game
    const char* title;                   // what the keys page and the README call it
};

inline constexpr GameInfo kGames[] = {
    {kConstructionGame, "a", 5, "construction", "Select_Brick_Construction_Game",
     {"CS_DATA", "CS_SCORE", "CS_LEVEL", "CS_H_SCORE", nullptr}, kConstructionButtons, "construction game"},
    {kTankGame, "b", 6, "tank", "Select_Brick_Tank_Game",
     {"TANK_DATA", "TANK_SCORE", "TANK_LEVEL", "TANK_H_SCORE", nullptr}, kTankButtons, "tank battle"},
    {kCarGame, "c", 5, "car", "Select_Brick_Car_Game",
     {"CAR_DATA", "CAR_SCORE", "CAR_LEVEL", "CAR_H_SCORE", nullptr}, kCarButtons, "car race"},
    {kBreakerGame, "d", 5, "breaker", "Select_Brick_Breaker_Game",
     {"BREAKER_DATA", "BREAKER_SCORE", "BREAKER_LEVEL", "BREAKER_H_SCORE", "BREAKER_SPEED"}, kBreakerButtons,
     "breaker"},
    {kShooterGame, "e", 5, "shooter", "Select_Brick_Shoot_Game",
     {"SHOOTER_DATA", "SHOOTER_SCORE", "SHOOTER_LEVEL", "SHOOTER_H_SCORE", nullptr}, kShooterButtons, "shooter"},
};

inline constexpr int kGameCount = static_cast<int>(std::size(kGames));

constexpr bool rowsAreInTypeOrder() {
    for (int i = 0; i < kGameCount; ++i)
        if (kGames[i].type != i) return false;
    return true;
}
static_assert(rowsAreInTypeOrder(), "a game's type is the index of its row");

constexpr bool isGameType(int type) { return type >= 0 && type < kGameCount; }

// The row of a game type; nullptr for a number that names no game (read from the store, a
// script or a recording).
constexpr const GameInfo* findGame(int type) { return isGameType(type) ? &kGames[type] : nullptr; }

// The row of the game whose scene has this name; nullptr for any other (the selector's "home").
constexpr const GameInfo* findGameNamed(std::string_view name) {
    for (const GameInfo& game : kGames)
        if (name == game.name) return &game;
    return nullptr;
}

}  // namespace brick
