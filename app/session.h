// One run of the program, whichever way it is shown: the options, the script or recording it
// plays, the services it stands on, the router every command goes through, the recorder of what
// the player does and the feeder that hands a script's events over at their frames. The window,
// the page and the headless runner each drive one: they open it, install its services, show it
// their way (a window, the page, JSON lines) and finish it.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/recording.h"
#include "app/runner_options.h"
#include "app/runner_script.h"
#include "frame/console_command.h"
#include "engine/command.h"
#include "engine/types.h"

namespace app {

class Session {
public:
    // The headless runner takes a recording as its --script (its header brings the seed, the
    // size, the game and the saves); the window and the page play one with --replay and take a
    // --script as presses only.
    enum class Kind { Headless, Window };

    // Reads the script or the recording the options name and fills in what the command line
    // left open; nullptr, with the message on err and *status set (2), when it cannot.
    static std::unique_ptr<Session> open(const runner::Options& options, Kind kind, std::ostream& err,
                                         int* status);

    const runner::Options& options() const { return options_; }
    // A recording is played again (the window's --replay, or the runner's recorded script).
    bool replaying() const { return replay_.has_value(); }
    brick::CommandRouter& commands() { return commands_; }

    // The headless platform, with the saves the recording started from.
    void installHeadlessServices(std::ostream& err);
    // The window's services, all but audio and the host: the saves of the player (or those a
    // replay started from, in memory). installStore: where the player's saves go instead of the
    // data folder (the page's storage); empty: the data folder.
    void installWindowServices(std::ostream& err, const std::function<void(const runner::Options&)>& installStore);

    // The recordings of this run: the newest of the recent ones and --record, when the run is
    // the player's own (not a replay). False, with the message on err, when --record cannot be
    // written. scene: the size the layout was computed for.
    bool startRecording(vx::Size scene, bool keepRecent, std::ostream& err);
    bool recording() const { return recorder_.recording(); }
    // Lines of the recording written so far.
    uint64_t recordedLines() const { return recorder_.linesWritten(); }

    // Every command the player gives (keys, pads, touches on the drawn buttons, a script's
    // presses) goes to the router, which records those that take effect at the director's frame.
    void send(const vx::Command& command);
    void send(const brick::ButtonCommand& command);
    // The window lost the player (to the background): every press of the player's keys, pads
    // and touches ends, cancelled. A script's presses are its own (a recording holds the
    // cancels its player's presses got).
    void cancelPlayerPresses();
    // The window went to the background (true) or came back.
    void noteLifecycle(bool background);
    // "Quit?" was answered by the player.
    void noteQuitAnswer(int64_t frame, bool yes);
    // A replay's answer to the next "Quit?": the player's, in turn; no when it holds none. A
    // yes ends the replay at `frame`.
    bool replayQuitAnswer(int64_t frame);

    // Where a script's events go as they fall due: its presses as commands, and the window's
    // lifecycle where it is pressed.
    struct ScriptSink {
        std::function<void(const vx::Command& command)> command;
        std::function<void(runner::Lifecycle event)> lifecycle;
    };
    // Hands over the script's events due by `frame`, in order, while the application runs.
    void feed(int64_t frame, const ScriptSink& sink);
    // The frame of the script's next event (max when none is left).
    int64_t nextEventFrame() const;
    // The frame of the script's last event (0 without one).
    int64_t lastEventFrame() const;
    // Where a replay stops: its end (a little later when it ends with the player's Yes), or a
    // second after its last press when the recording has no end (a run that died).
    int64_t replayEnd() const;

    // The run ended at `frame` with `status`: closes the recording, and says where a replay
    // ended.
    void finish(int64_t frame, int status, std::ostream& err);

private:
    Session(runner::Options options, Kind kind) : options_(std::move(options)), kind_(kind) {}
    bool load(std::ostream& err);
    void restoreReplaySaves(std::ostream& err);

    runner::Options options_;
    Kind kind_;
    std::vector<runner::ScriptEvent> script_;
    size_t nextEvent_ = 0;
    std::optional<runner::Recording> replay_;
    size_t nextAnswer_ = 0;
    std::optional<int64_t> quitInReplay_;
    runner::Recorder recorder_;
    brick::CommandRouter commands_;
};

}  // namespace app
