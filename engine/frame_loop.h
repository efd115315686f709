// The program's frame loop, the same for every backend: when frames are stepped, how a late loop
// catches up (never past a frame the hook must see), when it may sleep through frames that
// change nothing, what holds it (a question up, a help page) and when it ends. A backend only
// takes in its events, presents the picture and waits, through LoopPlatform; it drives the loop
// its own way: the desktop window blocks in run(), the page calls pass() and resume() from its
// timer, the headless backend and screenshots step runFrames() as fast as they can.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/frame_clock.h"

namespace vx {

// What a backend does for the loop.
class LoopPlatform {
public:
    virtual ~LoopPlatform() = default;
    // The real clock, in seconds.
    virtual double now() const = 0;
    // Shows a question the host asked since the last pass; true when one was shown (the time it
    // was up is not played).
    virtual bool askPendingQuestions() { return false; }
    // A question is up and waits for its answer: no frame is stepped.
    virtual bool isAsking() const { return false; }
    // Takes in the input and the window's own events that have come.
    virtual void pollEvents() {}
    // The player closed the program (the window's close button, a signal).
    virtual bool quitRequested() const { return false; }
    // The picture is seen (not hidden or minimised).
    virtual bool isShown() const { return true; }
    // The picture may change without a frame (a redraw asked for, something drawn that moves on
    // its own, the window hidden): the loop does not sleep through frames.
    virtual bool changesWithoutFrames() const { return false; }
    // Draws and presents the picture: only when it changed, or always.
    virtual void present(bool onlyIfChanged) = 0;
    // Waits at most `seconds` for an event and handles the one that comes.
    virtual void waitForEvent(double seconds) = 0;
    // Waits at most `seconds` for an event and leaves it for the next pass.
    virtual void sleepUntilEvent(double seconds) = 0;
    // Waits for the next frame, due in `seconds`, in play. An event that comes meanwhile is
    // not seen by the game before that frame's step anyway, so it may wait for the next pass.
    virtual void waitForDueFrame(double seconds) { waitForEvent(seconds); }
};

// What the backend does between two passes of the interactive loop.
struct LoopWait {
    enum class Kind {
        UntilDue,  // the next frame's time: an event that comes meanwhile is handled at once
        Idle,      // the loop stands still (stopped, hidden, held): a longer wait, then on afresh
        Quiet,     // frames that change nothing lie ahead: sleep through them; an event stays queued
    };
    Kind kind = Kind::UntilDue;
    double seconds = 0;
    int quietFrames = 0;  // Quiet: the most frames that may be stepped after it
};

class FrameLoop {
public:
    // A signal or the host's exit is seen within this.
    static constexpr double kLongestWait = 0.1;

    explicit FrameLoop(LoopPlatform& platform);

    // Called at the top of every pass with the frames stepped so far.
    void setFrameHook(std::function<void(int64_t frame)> hook) { hook_ = std::move(hook); }
    // The first frame at or after `frame` for which the hook may do anything. Without it a hook
    // is taken to act at every frame, and the loop never sleeps through frames.
    void setFrameHookHorizon(std::function<int64_t(int64_t frame)> firstBusyFrame) {
        horizon_ = std::move(firstBusyFrame);
    }
    // While this says true no frame is stepped (a help page is up); input and drawing go on.
    void setHold(std::function<bool()> holding) { hold_ = std::move(holding); }
    // Off: every wait is until the next frame's time (a driver that cannot sleep on events).
    void setSleepsThroughQuietFrames(bool on) { sleepsThroughQuietFrames_ = on; }
    // The interactive loop steps `framesPerInterval` frames in each frame interval of the real
    // clock (1: real speed; a replay watched at 2x or 4x). The game's own clock is unchanged.
    void setPace(int framesPerInterval) { pace_ = framesPerInterval > 1 ? framesPerInterval : 1; }
    int pace() const { return pace_; }

    // The interactive loop, paced at the director's frame interval: until the application ends,
    // the player quits, or maxFrames frames have been stepped. Blocks in the platform's waits.
    void run(std::optional<int64_t> maxFrames = std::nullopt);
    // The same, a pass at a time, for a driver that waits on its own: start(), then while
    // !finished(), pass(), the wait it asks for (or less), resume().
    void start(std::optional<int64_t> maxFrames);
    bool finished() const;
    // The hook, a question, the events, the frames that are due and the picture; nullopt when
    // the loop must end.
    std::optional<LoopWait> pass();
    // After the wait: the clock starts afresh after standing still, and the quiet frames whose
    // time has come are stepped, before any event is handled, as a frame by frame loop would.
    void resume(const LoopWait& wait);

    // How a backend's batch run goes.
    struct Batch {
        bool hookSeesTheLast = false;  // the hook sees frame `frames` too
        bool holds = false;            // the hold stands the director still (the frames go on)
    };
    // Steps and presents every frame as fast as possible until `frame` (counted on as frames
    // go by, whether or not the director stands still) reaches `frames`; the hook sees each
    // frame before it is stepped. False when the application ended before.
    bool runFrames(int64_t& frame, int64_t frames, Batch batch);

    // Frames that may be stepped from `frame` before the hook must run again.
    int64_t hookAllows(int64_t frame) const;

private:
    bool ended() const;
    std::optional<LoopWait> quietWait();

    LoopPlatform& platform_;
    FrameClock clock_;
    std::optional<int64_t> maxFrames_;
    std::function<void(int64_t)> hook_;
    std::function<int64_t(int64_t)> horizon_;
    std::function<bool()> hold_;
    bool sleepsThroughQuietFrames_ = true;
    int pace_ = 1;
};

}  // namespace vx
