// Feeds the bytes as a saved-game record to every game's load and to the home scene's load, on an
// in-memory store. Whatever was read must survive a save and a load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/store/key_value_store.h"
#include "save/user_data_controller.h"

namespace {

using brick::GameType;
using brick::UserDataController;

// What a load handed over. calls is part of the comparison, so a load that reports twice fails
// even when its numbers are right.
struct Values {
    int score = 0, hScore = 0, level = 0, speed = 0;
    int calls = 0;
    bool operator==(const Values&) const = default;
};

class Game : public brick::SaveableGame {
public:
    Values got;
    Values toSave;
    double getScore() const override { return toSave.score; }
    double getHScore() const override { return toSave.hScore; }
    int getLevel() const override { return toSave.level; }
    int getSpeed() const override { return toSave.speed; }
    bool getIsSound() const override { return true; }
    // Without a speed the field becomes 0. The old count on the right is read before the
    // assignment, so it goes up by one.
    void syncGameData(int s, int h, int l) override { got = {s, h, l, 0, got.calls + 1}; }
    void syncGameDataWithSpeed(int s, int h, int l, int sp) override { got = {s, h, l, sp, got.calls + 1}; }
};

class Home : public brick::HomeDataSink {
public:
    explicit Home(int letter) : letter_(letter) {}
    int calls = 0;
    int getLetterIdx() const override { return letter_; }
    void syncGameData(int, int, int, int) override { ++calls; }

private:
    int letter_;
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process, so the inputs share one store; a game's record is overwritten before
    // that game is loaded.
    static const bool ready = [] {
        vx::setDeviceStore(vx::makeMemoryStore());
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    UserDataController& store = *UserDataController::getInstance();

    for (const brick::GameInfo& row : brick::kGames) {
        const GameType type = row.type;
        const std::string key = UserDataController::recordKey(type);
        vx::deviceStore().setString(key, text);

        Game game;
        store.loadGame(type, &game);
        // An empty string counts as no record and must give no callback; any other text, however
        // malformed, must give exactly one.
        check(game.got.calls == (text.empty() ? 0 : 1));
        (void)UserDataController::isValidRecord(type, text);

        Home home(type);
        store.loadHomeSceneDataForGame(&home);
        // The home scene is called back once even when the record is empty.
        check(home.calls == 1);

        if (text.empty()) continue;
        // What was read is written back and read again as it was.
        Game again;
        again.toSave = game.got;
        store.saveGame(type, &again);
        const std::string saved = vx::deviceStore().getString(key, "");
        // The saved text must be valid even when the input was not.
        check(UserDataController::isValidRecord(type, saved));
        store.loadGame(type, &again);
        Values expected = game.got;
        // One load into a new object makes its count 1; a callback during the save would make it
        // 2.
        expected.calls = 1;
        check(again.got == expected);
    }
    return 0;
}
