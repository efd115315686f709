// Replays watched in the window or the page, without a command line: the replays page lists
// the recordings kept of the last runs; one chosen there, a recording dropped onto the window or
// opened from a file in the page is played in place of the player's run, from the saves it
// carries, in a store of its own in memory; the player's store is set aside meanwhile, untouched.
// While it plays, the replay bar says so and the player can pause it, run it at 2x or 4x and
// leave it; at its end it stands still. Leaving brings the player's run back on their own
// store, at the selector with the game they were at (a game in play was saved as ON/OFF saves
// it). Switches happen at the top of a loop pass, never inside a scene's handler.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "app/runner_options.h"
#include "app/runner_script.h"
#include "app/session.h"
#include "engine/types.h"

namespace vx {
class KeyValueStore;
namespace sdl {
class WindowBackend;
}
}  // namespace vx

namespace app {

class ConsoleOverlays;

class ReplayDeck {
public:
    struct Setup {
        vx::sdl::WindowBackend* window = nullptr;
        ConsoleOverlays* overlays = nullptr;
        std::unique_ptr<Session>* session = nullptr;  // the run shown now: the deck replaces it
        vx::Size scene;                                // the size the layout is computed for
        // Where the player's runs keep their recordings ("" = the default data folder), and
        // whether they do.
        runner::Options player;
        bool keepsRecordings = true;
        // A player's run has started recording, or a recording has been written to its end.
        std::function<void()> recordingsChanged;
    };
    explicit ReplayDeck(Setup setup);
    ~ReplayDeck();
    // The deck of the window or page running now (the page's functions reach it); nullptr.
    static ReplayDeck* current();
    ReplayDeck(const ReplayDeck&) = delete;
    ReplayDeck& operator=(const ReplayDeck&) = delete;

    // The run was started as a replay (--replay): it shows the bar, and leaving it ends the
    // program, as its end does when endsAtItsEnd (not for a screenshot, which ends by itself).
    void startedAsReplay(bool endsAtItsEnd);
    // Plays a recording from the next loop pass on; false, with the reason logged, when it cannot
    // be played (not a recording, "Quit?" is being asked).
    bool play(const std::string& file);
    // At the top of every loop pass, with the frames stepped so far: makes the switch asked
    // for, and stands a replay still at its end.
    void tick(int64_t frame);
    // The first frame at or after `frame` at which tick does anything.
    int64_t nextBusyFrame(int64_t frame) const;
    // A replay is shown (not the player's run).
    bool playing() const { return replay_.has_value(); }
    // The loop steps no frame: the replay is paused or at its end.
    bool holds() const;
    // A recording's window event (its background, foreground, close): in a replay it reaches
    // the replayed game as the headless runner delivers it, not through the window; in the
    // player's run (a --script) it goes through the window as its own events do.
    void deliverLifecycle(runner::Lifecycle event);
    // The real window went to the background or came back: a replay stands still meanwhile,
    // and its game is not told (its recording says when its player's window went).
    void windowInBackground(bool background);
    // A recording's press is handed to the game now: not while its game stands in the
    // background, as the headless runner drops it.
    bool takesRecordedPresses() const;
    // "Quit?" asked in a replay: the player's answer, at once. A replay the player ended with
    // Yes ends there: the program (--replay), or the replay, which stands still at that end.
    void answerQuestion(std::function<void(bool)> answer);
    // What the replay bar says ("REPLAY 2x", "REPLAY END"); "" without a replay.
    const std::string& barText() const;
    // The player's store back in place (when the program ends during a replay).
    void restorePlayerStore();

private:
    struct Replay {
        bool fromCommandLine = false;
        int64_t end = 0;
        bool paused = false, ended = false;
        bool windowAway = false;  // the real window is in the background
        int pace = 1;
        std::function<void(bool)> unanswered;  // the question the replay's Yes left open
    };
    void startReplay();
    void backToThePlayer();
    // The scenes of the run shown go (saving into its store), then the new run's start.
    void tearDown();
    void launch();
    void showState();
    void leave();

    Setup setup_;
    std::optional<Replay> replay_;
    std::unique_ptr<vx::KeyValueStore> playerStore_;  // set aside while a replay plays
    std::unique_ptr<Session> wanted_;                  // a recording to play at the next pass
    bool leaving_ = false;                             // back to the player at the next pass
};

}  // namespace app
