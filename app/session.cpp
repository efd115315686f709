#include "app/session.h"

#include <limits>
#include <ostream>
#include <random>

#include "app/services.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/log.h"
#include "engine/store/key_value_store.h"
#include "save/play_state.h"

namespace app {

namespace {
// How far a replay ending with the player's Yes may run past its recorded end, waiting for it.
constexpr int64_t kFramesPastTheEnd = 60;

int64_t directorFrame() { return vx::Director::getInstance()->getTotalFrames(); }
}  // namespace

std::unique_ptr<Session> Session::open(const runner::Options& options, Kind kind, std::ostream& err, int* status) {
    std::unique_ptr<Session> session(new Session(options, kind));
    if (!session->load(err)) {
        if (status) *status = 2;
        return nullptr;
    }
    return session;
}

bool Session::load(std::ostream& err) {
    runner::Options& o = options_;
    const bool headless = kind_ == Kind::Headless;
    const std::string& file = headless || o.replayFile.empty() ? o.scriptFile : o.replayFile;
    const bool wantsRecording = headless || !o.replayFile.empty();
    if (!file.empty()) {
        std::string error, text;
        auto events = runner::loadScript(file, &error, &text);
        if (events && wantsRecording) {
            replay_ = runner::readRecording(text, &error);
            if (!replay_ && error.empty() && !headless)
                error = "\"" + file + "\" is not a recording (no \"# vexmo recording\" line)";
        }
        if (!events || !error.empty()) {
            err << "vexmo: " << error << "\n";
            return false;
        }
        script_ = std::move(*events);
    }
    if (replay_) {
        std::string warning = runner::versionWarning(*replay_, file);
        if (!warning.empty()) err << warning << "\n";
        runner::applyRecording(*replay_, o);
        // A window's run the player ended with Yes ends at that answer, which may come a frame
        // or two later in the replay; the end frame stops one that does not come.
        const bool endsWithYes = !headless && !replay_->quitAnswers.empty() && replay_->quitAnswers.back().yes;
        if (!o.frames && replay_->end) o.frames = *replay_->end + (endsWithYes ? kFramesPastTheEnd : 0);
    }
    // A recording written over the store's own files would destroy the saved games.
    if (!o.recordFile.empty() && vx::isStoreFile(o.dataDir, o.recordFile)) {
        err << "vexmo: --record \"" << o.recordFile
            << "\" is a file of the saved games' store; give the recording a file of its own\n";
        return false;
    }
    // The window's seed is chosen here, so that the recording can name it.
    if (!headless && !o.seed) o.seed = std::random_device{}();
    return true;
}

void Session::restoreReplaySaves(std::ostream& err) {
    std::string error;
    if (!brick::restorePlayState(replay_->saved, &error)) {
        const std::string& file = kind_ == Kind::Headless ? options_.scriptFile : options_.replayFile;
        err << "vexmo: \"" << file << "\": " << error << "\n";
    }
}

void Session::installHeadlessServices(std::ostream& err) {
    if (replay_ && !options_.dataDir.empty()) {
        // A recording plays on the saves it carries, in memory: it never writes a player's store.
        err << "vexmo: \"" << options_.scriptFile << "\" is a recording: it plays on its own saves in memory, and the "
            << "saved games in \"" << options_.dataDir << "\" are left as they are\n";
        options_.dataDir.clear();
    }
    app::installHeadlessServices(options_);
    if (replay_) restoreReplaySaves(err);
}

void Session::installWindowServices(std::ostream& err,
                                    const std::function<void(const runner::Options&)>& installStore) {
    installCommonServices(options_);
    if (installStore) {
        installStore(options_);
    } else if (replay_) {
        // A replay starts from the saves it was recorded with, and keeps the player's as they are.
        vx::setDeviceStore(vx::makeMemoryStore());
        restoreReplaySaves(err);
    } else {
        installDesktopStore(options_);
    }
}

bool Session::startRecording(vx::Size scene, bool keepRecent, std::ostream& err) {
    if (replay_) return true;
    std::string error;
    // The kept recordings make room for this one at its first press: a run without any (the
    // player only watched a replay, say) leaves them as they were.
    if (keepRecent)
        recorder_.addFileAtFirstEvent([dir = options_.dataDir.empty() ? vx::defaultDataDir() : options_.dataDir] {
            return runner::makeRoomForRecentRecording(dir);
        });
    if (!options_.recordFile.empty() && !recorder_.addFileReplacedAtTheEnd(options_.recordFile, &error)) {
        err << "vexmo: " << error << "\n";
        return false;
    }
    if (!recorder_.recording()) return true;
    runner::Recording header;
    header.version = runner::programVersion();
    header.seed = options_.seed.value_or(0);
    header.width = static_cast<int>(scene.width);
    header.height = static_cast<int>(scene.height);
    if (options_.game >= 0) {
        header.game = options_.game;
        header.level = options_.level;
        header.speed = options_.speed;
    }
    header.saved = brick::savedPlayState();
    recorder_.start(header, err);
    commands_.setTaken([this](const brick::ButtonCommand& c) { recorder_.note(directorFrame(), c); });
    return true;
}

void Session::send(const vx::Command& command) {
    if (auto button = brick::ButtonCommand::from(command)) send(*button);
}

void Session::send(const brick::ButtonCommand& command) { commands_.send(command); }

void Session::cancelPlayerPresses() {
    commands_.cancelAll([](int source) { return !runner::isScriptSource(source); });
}

void Session::noteLifecycle(bool background) {
    if (recorder_.recording())
        recorder_.note(directorFrame(), background ? runner::Lifecycle::Background : runner::Lifecycle::Foreground);
}

void Session::noteQuitAnswer(int64_t frame, bool yes) {
    if (recorder_.recording()) recorder_.noteQuitAnswer(frame, yes);
}

bool Session::replayQuitAnswer(int64_t frame) {
    const auto& answers = replay_->quitAnswers;
    const bool yes = nextAnswer_ < answers.size() && answers[nextAnswer_].yes;
    ++nextAnswer_;
    if (yes) quitInReplay_ = frame;
    return yes;
}

void Session::feed(int64_t frame, const ScriptSink& sink) {
    auto* director = vx::Director::getInstance();
    while (!director->isEnded() && nextEvent_ < script_.size() && script_[nextEvent_].frame <= frame) {
        const runner::ScriptEvent& e = script_[nextEvent_++];
        if (e.lifecycle) {
            if (e.press) sink.lifecycle(*e.lifecycle);
            continue;
        }
        for (const vx::Command& c : runner::commandsOf(e)) sink.command(c);
    }
}

int64_t Session::nextEventFrame() const {
    return nextEvent_ < script_.size() ? script_[nextEvent_].frame : std::numeric_limits<int64_t>::max();
}

int64_t Session::replayEnd() const {
    if (options_.frames) return *options_.frames;
    return lastEventFrame() + kFramesPastTheEnd;
}

int64_t Session::lastEventFrame() const { return script_.empty() ? 0 : script_.back().frame; }

void Session::finish(int64_t frame, int status, std::ostream& err) {
    if (recorder_.recording()) recorder_.finish(frame);
    if (kind_ == Kind::Headless || !replay_) return;
    if (quitInReplay_)
        err << "vexmo: the replay ended at frame " << *quitInReplay_
            << ", where the player answered Yes to \"Quit?\"\n";
    else if (status == 0)
        err << "vexmo: the replay ended at frame " << frame << "\n";
}

}  // namespace app
