/*
 * Swaps the run shown in the window between the player's own and a replay, by replacing the
 * session the caller owns and rebuilding the game around it. Requests only leave a mark: play()
 * parks an opened session in wanted_, the bar's leave button sets leaving_, and tick() acts on
 * them through startReplay() or leave(). Both end the old scenes while their store is still in
 * place, then change store and session, then launch. Whether replay_ holds a value decides how
 * lifecycle events, quit answers and the store are treated.
 */
#include "app/replay_deck.h"

#include <iostream>
#include <limits>
#include <sstream>

#include "app/app_delegate.h"
#include "app/console_overlays.h"
#include "app/launch.h"
#include "app/services.h"
#include "engine/audio/audio.h"
#include "engine/director.h"
#include "engine/events.h"
#include "engine/log.h"
#include "engine/sdl/window_backend.h"
#include "engine/store/key_value_store.h"

namespace app {

namespace {

ReplayDeck* g_current = nullptr;

}  // namespace

ReplayDeck* ReplayDeck::current() { return g_current; }

// The player options lose the script, replay, recording, frame limit, seed and game of the first
// start, because leave() opens later player runs from them and play() copies them for a replay.
ReplayDeck::ReplayDeck(Setup setup) : setup_(std::move(setup)) {
    setup_.player.scriptFile.clear();
    setup_.player.replayFile.clear();
    setup_.player.recordFile.clear();  // --record takes the first run only
    setup_.player.frames.reset();
    setup_.player.seed.reset();
    setup_.player.game = -1;
    g_current = this;
}

ReplayDeck::~ReplayDeck() {
    // A deck made later may have taken over g_current, so only this deck's own pointer is cleared.
    if (g_current == this) g_current = nullptr;
    restorePlayerStore();
}

void ReplayDeck::restorePlayerStore() {
    // The store that the exchange hands back, the replay's, is dropped. With none set aside, as in
    // a replay from the command line, nothing changes.
    if (playerStore_) vx::exchangeDeviceStore(std::move(playerStore_));
}

void ReplayDeck::startedAsReplay(bool endsAtItsEnd) {
    replay_ = Replay{};
    replay_->fromCommandLine = true;
    // With the largest int64_t as its end, the replay is not stopped by tick().
    replay_->end = endsAtItsEnd ? (*setup_.session)->replayEnd() : std::numeric_limits<int64_t>::max();
    setup_.window->setApplication(nullptr);  // its game hears of the lifecycle from its recording
    showState();
}

bool ReplayDeck::play(const std::string& file) {
    if (setup_.overlays->isAsking()) {
        vx::logTag("window", "\"%s\" is not played while \"Quit?\" is asked", file.c_str());
        return false;
    }
    runner::Options o = setup_.player;
    o.replayFile = file;
    int status = 0;
    std::ostringstream said;
    // The file is opened before anything is given up, so one that cannot be played leaves the run
    // on screen as it was.
    auto session = Session::open(o, Session::Kind::Window, said, &status);
    if (!session) {
        std::string why = said.str();
        while (!why.empty() && why.back() == '\n') why.pop_back();
        std::cerr << why << "\n";
        return false;
    }
    wanted_ = std::move(session);
    // The later choice wins: a leave asked for but not yet made is dropped.
    leaving_ = false;
    return true;
}

void ReplayDeck::tick(int64_t frame) {
    if (wanted_) {
        startReplay();
        return;
    }
    if (leaving_) {
        leaving_ = false;
        leave();
        return;
    }
    if (!replay_ || replay_->ended || frame < replay_->end) return;
    if (replay_->fromCommandLine) {
        vx::Director::getInstance()->end();
        return;
    }
    replay_->ended = true;
    showState();
}

int64_t ReplayDeck::nextBusyFrame(int64_t frame) const {
    if (wanted_ || leaving_) return frame;
    // With the end at 900, frame 300 gives 900 and frame 950 gives 950. A replay already ended
    // needs no more ticks, so it falls through to the largest value.
    if (replay_ && !replay_->ended) return std::max(frame, replay_->end);
    return std::numeric_limits<int64_t>::max();
}

const std::string& ReplayDeck::barText() const { return setup_.overlays->replayBarText(); }

bool ReplayDeck::holds() const { return replay_ && (replay_->paused || replay_->ended || replay_->windowAway); }

void ReplayDeck::answerQuestion(std::function<void(bool)> answer) {
    Session& session = **setup_.session;
    const bool yes = session.replayQuitAnswer(vx::Director::getInstance()->getTotalFrames());
    // The Yes is not passed on: the callback is kept, and startReplay() or leave() later calls it
    // with false, so the replayed game does not act on a quit.
    if (yes && replay_ && !replay_->fromCommandLine) {
        // The player's run ended here; the replay stands still on it.
        replay_->unanswered = std::move(answer);
        replay_->ended = true;
        showState();
        return;
    }
    answer(yes);
}

void ReplayDeck::startReplay() {
    auto* director = vx::Director::getInstance();
    std::unique_ptr<Session>& session = *setup_.session;
    setup_.overlays->closeAnyPage();
    if (!replay_) {
        // The player's run: saved as a way out saves it, its recording closed, its store set aside.
        AppDelegate::saveRunningScene();
        session->finish(director->getTotalFrames(), 0, std::cerr);
        if (setup_.recordingsChanged) setup_.recordingsChanged();
        // The player's own run, chosen as the last one, has its end now.
        int status = 0;
        std::ostringstream said;
        runner::Options o = setup_.player;
        o.replayFile = wanted_->options().replayFile;
        // play() opened the file before finish() closed the recording, so it is read again here;
        // if that fails, the session already opened is used.
        if (auto again = Session::open(o, Session::Kind::Window, said, &status))
            wanted_ = std::move(again);
    } else if (replay_->unanswered) {
        auto answer = std::move(replay_->unanswered);
        answer(false);
    }
    // The scenes go first: they save as they go, into the store they were shown on.
    tearDown();
    // Only the switch from the player's run sets a store aside. When one replay follows another,
    // the device store is the earlier replay's, and keeping it here would overwrite the player's.
    if (!replay_) playerStore_ = vx::exchangeDeviceStore(vx::makeMemoryStore());
    const bool fromCommandLine = replay_ && replay_->fromCommandLine;
    session = std::move(wanted_);
    // Its seed, and the saves it started from in a store of its own.
    session->installWindowServices(std::cerr, {});
    // Pause, pace and end start afresh, and this comes before launch(), which looks at replay_ to
    // decide whether the window may talk to the game.
    replay_ = Replay{};
    replay_->fromCommandLine = fromCommandLine;
    replay_->end = session->replayEnd();
    launch();
    vx::logTag("window", "replaying \"%s\"", session->options().replayFile.c_str());
    showState();
}

void ReplayDeck::leave() {
    if (!replay_) return;
    if (replay_->fromCommandLine) {
        vx::Director::getInstance()->end();
        return;
    }
    if (replay_->unanswered) {
        auto answer = std::move(replay_->unanswered);
        answer(false);
    }
    // Cleared before launch(), so that the new game is connected to the window again. tearDown()
    // must still come before restorePlayerStore(), or the replay's scenes would save into the
    // player's store.
    replay_.reset();
    tearDown();
    std::unique_ptr<Session>& session = *setup_.session;
    int status = 0;
    session = Session::open(setup_.player, Session::Kind::Window, std::cerr, &status);
    installCommonServices(session->options());  // a seed of its own
    restorePlayerStore();
    session->startRecording(setup_.scene, setup_.keepsRecordings, std::cerr);
    setup_.overlays->closeAnyPage();
    launch();
    setup_.overlays->hideReplayBar();
    vx::logTag("window", "back to the player's run");
}

void ReplayDeck::tearDown() {
    vx::soundEffects().stopAllEffects();
    vx::backgroundMusic().stopBackgroundMusic();
    vx::profileAudio().stopAll();
    vx::Director::getInstance()->reset();
    vx::EventLog::instance().clear();
}

void ReplayDeck::launch() {
    // The window would otherwise keep the pace of the replay before, while a fresh Replay says 1.
    setup_.window->setPace(1);
    AppDelegate& app = launchApplication(setup_.scene, (*setup_.session)->options());
    // A replayed game hears of the window's lifecycle only from its recording.
    setup_.window->setApplication(replay_ ? nullptr : &app);
    setup_.overlays->refresh();
}

void ReplayDeck::deliverLifecycle(runner::Lifecycle event) {
    if (!replay_) {
        setup_.window->pushLifecycleEvent(runner::nameOf(event));
        return;
    }
    auto* app = appDelegateHolder().get();
    switch (event) {
    case runner::Lifecycle::Close:
        if (replay_->fromCommandLine) vx::Director::getInstance()->quit();
        break;  // a watched replay ends at its end, just after
    case runner::Lifecycle::Background:
        if (app) app->applicationDidEnterBackground();
        break;
    case runner::Lifecycle::Foreground:
        if (app) app->applicationWillEnterForeground();
        break;
    }
}

void ReplayDeck::windowInBackground(bool background) {
    if (replay_) replay_->windowAway = background;
}

bool ReplayDeck::takesRecordedPresses() const { return !replay_ || vx::Director::getInstance()->isAnimating(); }

void ReplayDeck::showState() {
    if (!replay_) return;
    ConsoleOverlays& overlays = *setup_.overlays;
    if (!overlays.isReplayBarShown()) {
        // Made once per showing of the bar and kept through later replays, so pause and speed look
        // at replay_ when pressed instead of capturing it.
        ReplayBarActions actions;
        actions.pauseOrPlay = [this] {
            if (!replay_) return;
            if (replay_->ended) {
                play((*setup_.session)->options().replayFile);  // again from its start
                return;
            }
            replay_->paused = !replay_->paused;
            showState();
        };
        actions.speed = [this](int step) {
            if (!replay_) return;
            int pace = replay_->pace;
            // From 1x, a step of 2 goes to 2 and then 4, and further steps stay at 4; a step of -1
            // from 4 gives 2.
            for (; step > 0 && pace < 4; --step) pace *= 2;
            for (; step < 0 && pace > 1; ++step) pace /= 2;
            replay_->pace = pace;
            setup_.window->setPace(pace);
            showState();
        };
        // The press only sets the flag; tearing the game down waits for the next tick(), outside
        // the handler that is running.
        actions.leave = [this] { leaving_ = true; };
        overlays.showReplayBar(std::move(actions));
    }
    overlays.setReplayState(replay_->paused, replay_->pace, replay_->ended);
}

}  // namespace app
