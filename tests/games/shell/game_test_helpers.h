// Helpers for the game scene tests: the game node of a scene, button presses as the frame
// delivers them, and a reader of a game's saved record.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"

#include "engine/director.h"
#include "engine/events.h"
#include "engine/host/desktop_host.h"
#include "games/shell/game_scene.h"
#include "save/user_data_controller.h"
#include "tests/support/headless_app.h"

namespace game_test {

// A phone's own activity as the program sees it: its back key is the phone's. Its calls are
// recorded and logged as the desktop host's are.
struct PhoneHost : vx::DesktopHost {
    bool hasPhoneBackKey() const override { return true; }
};

template <class Game>
Game* gameOf(vx::Scene* scene) {
    return scene ? scene->getChildByName<Game>(brick::kGameLayerName) : nullptr;
}

template <class Game>
Game* runningGame() {
    return gameOf<Game>(vx::Director::getInstance()->getRunningScene());
}

inline void press(brick::GameScene* game, brick::ConsoleButton button) {
    game->onConsoleButton(button, vx::TouchPhase::Began);
}
inline void release(brick::GameScene* game, brick::ConsoleButton button) {
    game->onConsoleButton(button, vx::TouchPhase::Ended);
}
inline void tap(brick::GameScene* game, brick::ConsoleButton button) {
    press(game, button);
    release(game, button);
}

// A game's record as the store hands it back (nothing when no record is stored).
struct Record : brick::SaveableGame {
    bool loaded = false;
    int score = 0, hScore = 0, level = 0;
    double getScore() const override { return score; }
    double getHScore() const override { return hScore; }
    int getLevel() const override { return level; }
    bool getIsSound() const override { return true; }
    void syncGameData(int s, int h, int l) override {
        loaded = true;
        score = s;
        hScore = h;
        level = l;
    }
};

inline Record readRecord(brick::GameType type) {
    Record r;
    brick::UserDataController::getInstance()->loadGame(type, &r);
    return r;
}

inline void writeRecord(brick::GameType type, int score, int hScore, int level) {
    Record r;
    r.score = score;
    r.hScore = hScore;
    r.level = level;
    brick::UserDataController::getInstance()->saveGame(type, &r);
}

// The game's own log lines while it lives.
struct LogCapture {
    std::vector<std::string> lines;
    int sink = 0;
    ~LogCapture() { vx::removeLogSink(sink); }
};

inline std::unique_ptr<LogCapture> captureLog() {
    auto capture = std::make_unique<LogCapture>();
    capture->sink = vx::addLogSink([lines = &capture->lines](const std::string& tag, const std::string& line) {
        if (tag == "Pravik") lines->push_back(line);
    });
    return capture;
}

// The values of the recorded events of one type, in order.
inline std::vector<std::string> valuesOf(const std::vector<vx::RecordedEvent>& events, const std::string& type) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.type == type) out.push_back(e.value);
    return out;
}

// "type:value" of the events that are sounds or host calls, in order.
inline std::vector<std::string> soundsAndCalls(const std::vector<vx::RecordedEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.type == "effect" || e.type == "effects_stop_all" || e.type == "music_stop" || e.type == "host")
            out.push_back(e.type + ":" + e.value);
    return out;
}

}  // namespace game_test
