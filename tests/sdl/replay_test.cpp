// Recordings of play: a window run (driven by a script, as a player's keys would be) records its
// version, seed, size, saves and presses; the headless runner given the recording as its script
// and the window replaying it show the same boards; the player's saves are left alone; mouse
// presses on the console's buttons and the answers to "Quit?" are recorded and played again; a
// recording of another version says so; the data folder keeps the last three runs' recordings.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/sdl/window_run.h"

#include "app/console_overlays.h"
#include "app/recording.h"
#include "engine/sdl/window_backend.h"
#include "engine/store/key_value_store.h"
#include "frame/console_view.h"
#include "save/play_state.h"
#include "save/user_data_controller.h"

namespace window_test {
namespace {

// Boards of the running scene at the given frames, read with the runner's readout. The
// interactive loop may step more than one frame at a time: each is read at the first frame
// at or past it (the frames read are the keys of boards).
struct BoardsAt {
    std::set<int64_t> frames;
    std::map<int64_t, std::string> boards;  // the scene's name and board, by frame
    WindowRunHooks hooks() {
        WindowRunHooks h;
        h.beforeFrame = [this](vx::sdl::WindowBackend&, int64_t frame) {
            auto due = frames.upper_bound(readUpTo_);
            if (due == frames.end() || *due > frame) return;
            boards[frame] = boardOf(runner::dumpState());
            readUpTo_ = *std::prev(frames.upper_bound(frame));  // every wanted frame to here
        };
        h.beforeFrameHorizon = [this](int64_t frame) {
            auto due = frames.upper_bound(readUpTo_);
            return due == frames.end() ? std::numeric_limits<int64_t>::max() : std::max(*due, frame);
        };
        return h;
    }
    std::set<int64_t> framesRead() const {
        std::set<int64_t> f;
        for (auto& [frame, board] : boards) f.insert(frame);
        return f;
    }
    int64_t readUpTo_ = -1;
    static std::string boardOf(const std::string& dump) {
        rapidjson::Document d;
        d.Parse(dump.c_str());
        std::string b = d.HasMember("scene") ? std::string(d["scene"].GetString()) + "\n" : "";
        if (d.HasMember("board") && d["board"].IsArray())
            for (auto& row : d["board"].GetArray()) b += std::string(row.GetString()) + "\n";
        return b;
    }
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The headless runner's boards, read as BoardsAt reads them, at every frame it dumps (dumpAt and
// the last); its error lines go to `errors`.
std::map<int64_t, std::string> headlessBoards(runner::Options headless, std::string* errors = nullptr) {
    headless.headless = true;
    std::ostringstream out, err;
    EXPECT_EQ(runner::runHeadless(headless, out, err), 0) << err.str();
    if (errors) *errors = err.str();
    std::map<int64_t, std::string> boards;
    std::istringstream dumps(out.str());
    for (std::string line; std::getline(dumps, line);) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        boards[d["frame"].GetInt64()] = BoardsAt::boardOf(line);
    }
    return boards;
}

// The headless runner given a recording as its script.
std::map<int64_t, std::string> headlessBoards(const std::string& script, const std::set<int64_t>& frames,
                                              std::string* errors = nullptr) {
    runner::Options headless;
    headless.scriptFile = script;
    headless.dumpAt = frames;
    return headlessBoards(headless, errors);
}

// Saves the player already has: the car race selected, the sound off.
void giveSaves(const fs::path& dir) {
    vx::setDeviceStore(vx::openDeviceStore(dir.string()));
    std::string error;
    ASSERT_TRUE(brick::restorePlayState({"current-game 2", "sound off"}, &error)) << error;
    vx::setDeviceStore(vx::makeMemoryStore());
}

TEST_F(WindowTest, ARecordedWindowRunGivesTheSameBoardsHeadlessAndReplayed) {
    // After the intro: S/P launches the saved game, the car race, played with the pad; back
    // to the selector, another game.
    const std::string script =
        "200 tap sp\n230 tap sp\n260 tap left\n300 press right\n320 release right\n360 tap action\n"
        "400 tap back\n430 tap right\n460 tap sp\n";
    const std::set<int64_t> frames{150, 250, 350, 450, 500};
    const fs::path data = dir_ / "player";
    giveSaves(data);

    BoardsAt played{frames, {}};
    runner::Options o = baseOptions("player");
    o.seed.reset();  // the window chooses one and records it
    o.scriptFile = (dir_ / "keys.script").string();
    std::ofstream(o.scriptFile) << script;
    o.recordFile = (dir_ / "game.script").string();
    o.screenshot = (dir_ / "end.png").string();
    o.frames = 520;
    ASSERT_EQ(runWindow(o, played.hooks()), 0);
    resetEngine();

    const std::string recording = readFile(o.recordFile);
    std::string error;
    auto header = runner::readRecording(recording, &error);
    ASSERT_TRUE(header) << error << "\n" << recording;
    EXPECT_EQ(header->version, runner::programVersion());
    EXPECT_EQ(header->width, 540);
    EXPECT_EQ(header->height, 960);
    EXPECT_EQ(header->end, 520);
    EXPECT_NE(recording.find("\n300 press right\n320 release right\n"), std::string::npos) << recording;
    EXPECT_EQ(readFile(data / "replays" / "replay-1.script"), recording) << "kept in the data folder too";
    ASSERT_EQ(played.boards.size(), frames.size());
    EXPECT_NE(played.boards[250].find("car"), std::string::npos) << "the saved game was launched";

    // The headless runner, with nothing but the recording.
    std::string errors;
    std::map<int64_t, std::string> replayedHeadless = headlessBoards(o.recordFile, frames, &errors);
    EXPECT_EQ(errors, "");
    resetEngine();

    // The window, replaying it: the player's saves are not touched.
    BoardsAt replayed{frames, {}};
    runner::Options r;
    r.replayFile = o.recordFile;
    r.dataDir = data.string();
    r.screenshot = (dir_ / "replayed.png").string();
    r.frames = 520;
    ASSERT_EQ(runWindow(r, replayed.hooks()), 0);
    resetEngine();

    for (int64_t f : frames) {
        SCOPED_TRACE(f);
        EXPECT_EQ(replayedHeadless[f], played.boards[f]);
        EXPECT_EQ(replayed.boards[f], played.boards[f]);
    }
    EXPECT_FALSE(fs::exists(data / "replays" / "replay-2.script")) << "a replay is not recorded";
    vx::setDeviceStore(vx::openDeviceStore(data.string()));
    auto saved = brick::savedPlayState();
    vx::setDeviceStore(vx::makeMemoryStore());
    const auto played_saves = runner::readRecording(recording, nullptr)->saved;
    EXPECT_NE(saved, played_saves) << "the played run saved (the last game chosen)";
}

// The interactive loop at the real frame rate sleeps through frames in which nothing happens
// (a paused game, the selector between two frames of its letters) and steps them later, before
// any press: the boards are still those of the headless runner at every frame read, and the
// presses land at their frames. (The window's hook reads a frame's board before that frame's
// presses are handled, the runner after: boards are read two frames after a press.)
TEST_F(WindowTest, TheLoopSleepsThroughQuietFramesAndKeepsEveryFrameAndPress) {
    // The intro cut short, the next game chosen, launched, paused.
    const std::string script = "230 tap right\n250 tap right\n280 tap sp\n340 tap sp\n";
    const std::set<int64_t> frames{200, 232, 245, 252, 270, 282, 300, 342, 380, 420};
    const int64_t pausedFrom = 342, end = 440;

    runner::Options headless = baseOptions("headless");
    headless.scriptFile = (dir_ / "keys.script").string();
    std::ofstream(headless.scriptFile) << script;
    headless.dumpAt = frames;
    headless.frames = end;
    std::map<int64_t, std::string> expected = headlessBoards(headless);
    resetEngine();

    BoardsAt played{frames, {}};
    WindowRunHooks hooks = played.hooks();
    int pausedPasses = 0;
    // Stalls of a busy machine just before presses and reads: the loop, late, catches up, but
    // not past the frame of a press or a read.
    std::set<int64_t> stalls{228, 248, 268, 278};
    hooks.beforeFrame = [&, read = hooks.beforeFrame](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame > pausedFrom) ++pausedPasses;
        if (!stalls.empty() && *stalls.begin() <= frame) {
            stalls.erase(stalls.begin());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        read(window, frame);
    };
    runner::Options o = baseOptions("window");
    o.scriptFile = headless.scriptFile;
    o.frames = end;  // the interactive loop: no screenshot
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_EQ(vx::Director::getInstance()->getTotalFrames(), end);

    EXPECT_EQ(played.framesRead(), frames) << "each frame read at that very frame";
    for (int64_t f : frames) {
        SCOPED_TRACE(f);
        EXPECT_EQ(played.boards[f], expected[f]);
    }
    EXPECT_NE(expected[282].find("tank"), std::string::npos) << "the second game was launched";
    // 98 paused frames: the loop wakes at most every 0.1 s then, and at the frames read.
    EXPECT_LE(pausedPasses, 25);
}

TEST_F(WindowTest, TheWindowGoingToTheBackgroundIsRecordedAndReplayed) {
    // The interactive loop (the lifecycle is followed there only): a construction game sent to
    // the background and back, which leaves it paused, then a press that does nothing paused.
    const std::set<int64_t> frames{50, 100, 140};
    BoardsAt played{frames, {}};
    runner::Options o = baseOptions("player");
    o.game = 0;
    o.scriptFile = (dir_ / "keys.script").string();
    std::ofstream(o.scriptFile) << "30 tap right\n60 press background\n60 press foreground\n90 tap left\n";
    o.recordFile = (dir_ / "game.script").string();
    o.frames = 150;
    ASSERT_EQ(runWindow(o, played.hooks()), 0);
    resetEngine();
    const std::string recording = readFile(o.recordFile);
    const size_t at = recording.find(" press background\n");
    ASSERT_NE(at, std::string::npos) << recording;
    const size_t lineStart = recording.rfind('\n', at) + 1;
    const std::string frame = recording.substr(lineStart, at - lineStart);
    EXPECT_NE(recording.find("\n" + frame + " press foreground\n"), std::string::npos) << recording;
    ASSERT_EQ(played.boards.size(), 3u);
    EXPECT_EQ(std::next(played.boards.begin())->second, played.boards.rbegin()->second) << "paused in the background";

    for (auto& [f, board] : headlessBoards(o.recordFile, played.framesRead())) {
        if (played.boards.count(f)) {
            EXPECT_EQ(board, played.boards[f]) << "frame " << f;
        }
    }
    resetEngine();

    // Replayed in the window: the recording's background reaches the replayed game (paused by
    // it, as the player's was), not through the window.
    BoardsAt replayed{played.framesRead(), {}};
    runner::Options r;
    r.replayFile = o.recordFile;
    r.dataDir = (dir_ / "watcher").string();
    testing::internal::CaptureStderr();
    ASSERT_EQ(runWindow(r, replayed.hooks()), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(replayed.framesRead(), played.framesRead());
    for (auto& [f, board] : played.boards) EXPECT_EQ(replayed.boards[f], board) << "replayed, frame " << f;
}

void tapKey(SDL_Keycode key) {
    pushKey(key, true);
    pushKey(key, false);
}

vx::Vec2 centreOf(vx::Node* node) {
    const vx::Rect box = node->getWorldBoundingBox();
    return {box.midX(), box.midY()};
}

vx::Vec2 buttonCentre(brick::ConsoleButton button) {
    return centreOf(brick::findConsoleView(vx::Director::getInstance()->getRunningScene())->consoleButton(button));
}


TEST_F(WindowTest, MousePressesOnTheButtonsAndTheQuitAnswersAreRecordedAndPlayedAgain) {
    // The interactive loop at the selector: a click on "right" picks the next game; a press on
    // the action button that slides off it does nothing (were it played as a release, it would
    // start the game); back asks "Quit?", answered no with Escape; a click on "down"; back again,
    // and a click on Yes ends the run.
    const std::set<int64_t> frames{150, 190, 220, 250, 275};
    BoardsAt played{frames, {}};
    runner::Options o = baseOptions("player");
    o.scriptFile = (dir_ / "keys.script").string();
    std::ofstream(o.scriptFile) << "230 tap back\n280 tap back\n";
    o.recordFile = (dir_ / "game.script").string();
    o.frames = 400;
    enum Step { ClickRight, PressAction, SlideOff, AnswerNo, ClickDown, AnswerYes, Done };
    int step = ClickRight;
    int64_t quitAt = -1;
    WindowRunHooks hooks = played.hooks();
    hooks.beforeFrame = [&, read = hooks.beforeFrame](vx::sdl::WindowBackend& window, int64_t frame) {
        read(window, frame);
        auto* d = vx::Director::getInstance();
        using B = brick::ConsoleButton;
        if (step == ClickRight && frame >= 170) {
            pushMouse(window, SDL_MOUSEBUTTONDOWN, buttonCentre(B::Right));
            pushMouse(window, SDL_MOUSEBUTTONUP, buttonCentre(B::Right));
            ++step;
        } else if (step == PressAction && frame >= 200) {
            pushMouse(window, SDL_MOUSEBUTTONDOWN, buttonCentre(B::Action));
            ++step;
        } else if (step == SlideOff && frame >= 205) {
            pushMouse(window, SDL_MOUSEBUTTONUP, {5, 5});
            ++step;
        } else if (step == AnswerNo && d->isOverlayModal()) {
            tapKey(SDLK_ESCAPE);
            ++step;
        } else if (step == ClickDown && frame >= 260 && !d->isOverlayModal()) {
            pushMouse(window, SDL_MOUSEBUTTONDOWN, buttonCentre(B::Down));
            pushMouse(window, SDL_MOUSEBUTTONUP, buttonCentre(B::Down));
            ++step;
        } else if (step == AnswerYes && d->isOverlayModal()) {
            std::vector<vx::Button*> choices;
            for (auto& child : d->getOverlay()->getChildren())
                if (auto* b = dynamic_cast<vx::Button*>(child.get())) choices.push_back(b);
            ASSERT_EQ(choices.size(), 2u);
            pushMouse(window, SDL_MOUSEBUTTONDOWN, centreOf(choices[0]));
            pushMouse(window, SDL_MOUSEBUTTONUP, centreOf(choices[0]));
            quitAt = frame;
            ++step;
        }
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    const int64_t ended = vx::Director::getInstance()->getTotalFrames();
    resetEngine();
    ASSERT_EQ(step, Done);
    EXPECT_LT(ended, 400) << "Yes ended the run";

    const std::string recording = readFile(o.recordFile);
    auto header = runner::readRecording(recording, nullptr);
    ASSERT_TRUE(header) << recording;
    auto has = [&](const std::string& text) { return recording.find(text) != std::string::npos; };
    EXPECT_TRUE(has(" press right\n") && has(" release right\n")) << recording;
    EXPECT_TRUE(has(" press action\n") && has(" cancel action\n") && !has(" release action\n")) << recording;
    EXPECT_TRUE(has(" press down\n") && has(" release down\n")) << recording;
    ASSERT_EQ(header->quitAnswers.size(), 2u) << recording;
    EXPECT_FALSE(header->quitAnswers[0].yes);
    EXPECT_TRUE(header->quitAnswers[1].yes);
    EXPECT_EQ(header->quitAnswers[1].frame, quitAt);
    EXPECT_EQ(header->end, ended);
    // Escape's press answered the question: its release alone, written, would be a whole press.
    size_t backReleases = 0;
    for (size_t at = recording.find(" release back\n"); at != std::string::npos;
         at = recording.find(" release back\n", at + 1))
        ++backReleases;
    EXPECT_EQ(backReleases, 2u) << recording;

    // The window replays it without a touch or a key, and says where the player quit.
    BoardsAt replayed{frames, {}};
    runner::Options r;
    r.replayFile = o.recordFile;
    r.dataDir = (dir_ / "watcher").string();
    testing::internal::CaptureStderr();
    ASSERT_EQ(runWindow(r, replayed.hooks()), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    const int64_t replayEnded = vx::Director::getInstance()->getTotalFrames();
    resetEngine();
    // (The window shows a question a frame or two after the back key, as its loop goes.)
    EXPECT_GE(replayEnded, 281);
    EXPECT_LT(replayEnded, ended + 60);
    EXPECT_NE(said.find("vexmo: the replay ended at frame " + std::to_string(replayEnded) +
                        ", where the player answered Yes to \"Quit?\""),
              std::string::npos)
        << said;

    std::set<int64_t> all = played.framesRead();
    all.merge(replayed.framesRead());
    auto headless = headlessBoards(o.recordFile, all);
    ASSERT_EQ(played.boards.size(), frames.size());
    EXPECT_NE(played.boards.begin()->second, played.boards.rbegin()->second) << "the clicks changed the game";
    for (auto& [f, board] : played.boards) EXPECT_EQ(headless[f], board) << "played, frame " << f;
    for (auto& [f, board] : replayed.boards) EXPECT_EQ(headless[f], board) << "replayed, frame " << f;
}

TEST_F(WindowTest, ARecordingOfAnotherVersionSaysSoAndABadOneIsRefused) {
    const fs::path file = dir_ / "old.script";
    std::ofstream(file) << "# vexmo recording\n# version 0.0.1+0000000000\n# seed 5\n# size 540x960\n"
                           "10 tap sp\n# end 40\n";
    runner::Options headless;
    headless.headless = true;
    headless.scriptFile = file.string();
    std::ostringstream out, err;
    EXPECT_EQ(runner::runHeadless(headless, out, err), 0);
    EXPECT_EQ(err.str(), "vexmo: \"" + file.string() + "\" was recorded by version 0.0.1+0000000000 and this is " +
                             runner::programVersion() + ": it may play differently\n");
    EXPECT_NE(out.str().find("\"frame\":40"), std::string::npos) << "it plays to its end";
    resetEngine();

    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"plain script", "10 tap sp\n", "is not a recording"},
        {"no seed", "# vexmo recording\n# size 540x960\n", "the recording has no seed"},
        {"bad size", "# vexmo recording\n# seed 1\n# size 0x960\n", "recording line 3: bad \"size\" line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file) << c.text;
        runner::Options r;
        r.replayFile = file.string();
        r.dataDir = (dir_ / "player").string();
        r.screenshot = (dir_ / "x.png").string();
        testing::internal::CaptureStderr();
        EXPECT_EQ(runWindow(r), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.error), std::string::npos);
        resetEngine();
    }
}

// The colour of a scene point in the window's last picture (the window is the scene's size).
vx::Color4B pixelAt(vx::sdl::WindowBackend& window, vx::Vec2 scenePoint) {
    const vx::Image img = window.readPixels();
    const int x = static_cast<int>(scenePoint.x), y = img.height - 1 - static_cast<int>(scenePoint.y);
    const size_t at = (static_cast<size_t>(y) * img.width + x) * 4;
    return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

bool isReplayRed(vx::Color4B c) { return c.r > 200 && c.g < 70 && c.b < 70; }

// Where the replay bar's red light is: over the console's name, near the top left.
vx::Vec2 replayLight() {
    const vx::Size s = vx::Director::getInstance()->getVisibleSize();
    return {0.135f * s.width, s.height - 0.155f * s.width};
}

void tap(SDL_Keycode key) {
    pushKey(key, true);
    pushKey(key, false);
}

// The player's own run is kept; in a later run F4 opens the replays page and S/P plays the
// newest kept run in place of the player's: the REPLAY bar shows over the console's name, S/P
// (Space) pauses it, Right runs it at 2x then 4x, and its boards are the headless runner's of
// that recording at every frame read; at its end it stands still, and Escape leaves it: back to
// the player's run at the selector, on their own store, which the replay's saves never reached.
TEST_F(WindowTest, AKeptRunIsWatchedFromTheConsoleAsTheRunnerPlaysItAndLeftBackToThePlayersRun) {
    const fs::path data = dir_ / "player";
    giveSaves(data);  // the car race chosen, the sound off
    for (unsigned seed : {1u, 2u}) {
        // Two older runs, kept too: a press in the intro.
        runner::Options o = baseOptions("player");
        o.seed = seed;
        o.scriptFile = (dir_ / "older.script").string();
        std::ofstream(o.scriptFile) << "10 tap music\n10 tap music\n";
        o.screenshot = (dir_ / "x.png").string();
        o.frames = 20;
        ASSERT_EQ(runWindow(o), 0);
        resetEngine();
    }
    {
        // The newest kept run: the car race launched and played, back to the selector, the next game.
        runner::Options o = baseOptions("player");
        o.scriptFile = (dir_ / "keys.script").string();
        std::ofstream(o.scriptFile) << "200 tap sp\n230 tap sp\n260 tap left\n300 press right\n320 release right\n"
                                       "360 tap action\n400 tap back\n430 tap right\n";
        o.screenshot = (dir_ / "x.png").string();
        o.frames = 480;
        ASSERT_EQ(runWindow(o), 0);
        resetEngine();
    }
    const fs::path kept = data / "replays" / "replay-1.script";
    const std::string recording = readFile(kept);
    ASSERT_NE(recording.find("# end 480"), std::string::npos) << recording;
    const std::set<int64_t> frames{150, 250, 350, 420, 470};
    const auto expected = headlessBoards(kept.string(), frames);
    resetEngine();

    enum Phase { Live, Replay, Back, Done };
    Phase phase = Live;
    int64_t last = -1, pausedAt = -1;
    std::vector<std::string> saves;  // the player's, when they left for the replay
    bool pageOpened = false, redInReplay = false, redWhenBack = true, pacedUp = false;
    bool newestChosen = false;
    std::vector<std::string> pageLines;
    int pausedPasses = 0, awayPasses = -1;
    std::string backScene;
    std::vector<std::string> backSaves;
    BoardsAt replayed{frames, {}};
    WindowRunHooks hooks = replayed.hooks();
    auto read = hooks.beforeFrame;
    auto started = std::chrono::steady_clock::now();
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        auto* d = vx::Director::getInstance();
        if (frame < last) phase = phase == Live ? Replay : Back;  // a switch starts again at frame 0
        last = frame;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(120)) {
            ADD_FAILURE() << "still running after 120 s, phase " << phase << " at frame " << frame;
            window.pushLifecycleEvent("close");
            phase = Done;
        }
        switch (phase) {
        case Live:
            if (frame == 30 && !pageOpened) {
                saves = brick::savedPlayState();
                tap(SDLK_F4);
                pageOpened = true;
            } else if (pageOpened && d->isOverlayModal() && frame == 30 && !newestChosen) {
                // The page lists the three kept runs, the newest first and chosen.
                if (auto shown = app::shownPage()) pageLines = shown->lines;
                if (const char* shots = std::getenv("VEXMO_SHOTS_DIR"))
                    window.saveScreenshot((fs::path(shots) / "replays.png").string(), nullptr);
                tap(SDLK_RETURN);  // the newest: the last run
                newestChosen = true;
            }
            break;
        case Replay:
            read(window, frame);
            if (frame == 60 && awayPasses < 0) {
                // The window goes to the background: the replay stands still, and its game is
                // not paused by it (the boards below would differ).
                window.pushLifecycleEvent("background");
                awayPasses = 0;
            } else if (frame == 60 && awayPasses >= 0 && ++awayPasses == 4) {
                window.pushLifecycleEvent("foreground");
            } else if (frame == 100 && pausedAt < 0) {
                tap(SDLK_SPACE);
                pausedAt = frame;
            } else if (frame == pausedAt && pausedAt > 0) {
                // Paused: the frames stand still, pass after pass, until S/P again.
                if (++pausedPasses == 5) tap(SDLK_SPACE);
            } else if (frame > pausedAt && pausedAt > 0 && !pacedUp) {
                tap(SDLK_RIGHT);
                tap(SDLK_RIGHT);
                pacedUp = true;
            } else if (frame >= 200 && frame < 480) {
                EXPECT_EQ(window.pace(), 4) << "frame " << frame;
                redInReplay = redInReplay || isReplayRed(pixelAt(window, replayLight()));
            } else if (frame == 480) {
                tap(SDLK_ESCAPE);  // at its end, where it stands still
            }
            EXPECT_LE(frame, 480) << "a replay stands still at its end";
            break;
        case Back:
            if (frame == 20) {
                backScene = brick::findConsoleView(d->getRunningScene())->consoleSceneName();
                backSaves = brick::savedPlayState();
                redWhenBack = isReplayRed(pixelAt(window, replayLight()));
                window.pushLifecycleEvent("close");
                phase = Done;
            }
            break;
        case Done: break;
        }
    };
    hooks.beforeFrameHorizon = nullptr;  // every frame
    runner::Options o = baseOptions("player");
    ASSERT_EQ(runWindow(o, hooks), 0);
    resetEngine();

    ASSERT_EQ(phase, Done);
    auto line = [&](size_t i) { return i < pageLines.size() ? pageLines[i] : std::string(); };
    EXPECT_EQ(line(0), "REPLAYS");
    EXPECT_EQ(line(1).rfind("[LAST RUN  0:08  ", 0), 0u) << line(1);
    EXPECT_EQ(line(2).rfind("RUN BEFORE  0:00  ", 0), 0u) << line(2);
    EXPECT_EQ(line(3).rfind("THIRD LAST RUN  0:00  ", 0), 0u) << line(3);
    EXPECT_GE(pausedPasses, 5) << "paused, the replay stood still";
    EXPECT_GE(awayPasses, 4) << "in the background, the replay stood still";
    EXPECT_TRUE(redInReplay) << "the REPLAY bar's light";
    EXPECT_FALSE(redWhenBack) << "no bar once back";
    ASSERT_EQ(replayed.framesRead(), frames);
    for (int64_t f : frames) EXPECT_EQ(replayed.boards[f], expected.at(f)) << "frame " << f;
    EXPECT_NE(replayed.boards[250].find("car"), std::string::npos) << "the replay launched the car race";
    EXPECT_EQ(backScene, "home");
    EXPECT_EQ(backSaves, saves) << "the player's store, as they left it";
    EXPECT_EQ(readFile(kept), recording) << "watching it neither changed nor moved it";
}

void dropFile(const fs::path& file) {
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(file.string().c_str());
    SDL_PushEvent(&e);
}

// A file dropped onto the window: a recording is played (from its own saves, with the bar), and
// the player's run it replaced is kept as the newest recording, to its end; a file that is not
// a recording is refused in one line and the player's run goes on.
TEST_F(WindowTest, ARecordingDroppedOntoTheWindowIsPlayedAndAnyOtherFileIsRefused) {
    const fs::path recording = dir_ / "shared.script";
    {
        runner::Options o = baseOptions("friend");
        o.game = 0;  // a construction game, started directly
        o.scriptFile = (dir_ / "keys.script").string();
        std::ofstream(o.scriptFile) << "40 tap left\n80 tap action\n120 press down\n200 release down\n";
        o.recordFile = recording.string();
        o.screenshot = (dir_ / "x.png").string();
        o.frames = 300;
        ASSERT_EQ(runWindow(o), 0);
        resetEngine();
    }
    const std::string shared = readFile(recording);
    const fs::path notARecording = dir_ / "notes.txt";
    std::ofstream(notARecording) << "10 tap sp\n";
    const std::set<int64_t> frames{60, 130, 210, 290};
    const auto expected = headlessBoards(recording.string(), frames);
    resetEngine();

    bool replaying = false, back = false, refusedGoesOn = false, lightShown = false;
    int64_t last = -1;
    BoardsAt replayed{frames, {}};
    WindowRunHooks hooks = replayed.hooks();
    auto read = hooks.beforeFrame;
    hooks.beforeFrameHorizon = nullptr;
    const auto started = std::chrono::steady_clock::now();
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame < last) (replaying ? back : replaying) = true;
        last = frame;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(120)) {
            ADD_FAILURE() << "still running after 120 s at frame " << frame;
            window.pushLifecycleEvent("close");
            return;
        }
        if (back) {
            if (frame == 5) window.pushLifecycleEvent("close");
            return;
        }
        if (replaying) {
            read(window, frame);
            lightShown = lightShown || isReplayRed(pixelAt(window, replayLight()));
            if (frame == 295) tap(SDLK_ESCAPE);
            return;
        }
        if (frame == 60) dropFile(notARecording);
        if (frame == 90) {
            refusedGoesOn = true;  // no switch came of it
            dropFile(recording);
        }
    };
    runner::Options o = baseOptions("player");
    o.scriptFile = (dir_ / "player.script").string();
    std::ofstream(o.scriptFile) << "20 tap right\n";
    testing::internal::CaptureStderr();
    ASSERT_EQ(runWindow(o, hooks), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    resetEngine();

    EXPECT_TRUE(refusedGoesOn && replaying && back);
    EXPECT_NE(said.find("vexmo: \"" + notARecording.string() + "\" is not a recording"), std::string::npos) << said;
    EXPECT_TRUE(lightShown) << "the REPLAY bar";
    ASSERT_EQ(replayed.framesRead(), frames);
    for (int64_t f : frames) EXPECT_EQ(replayed.boards[f], expected.at(f)) << "frame " << f;
    EXPECT_EQ(readFile(recording), shared) << "a replay writes nothing into what it plays";
    const std::string kept = readFile(dir_ / "player" / "replays" / "replay-1.script");
    EXPECT_NE(kept.find("\n20 press right\n21 release right\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\n# end 9"), std::string::npos) << "closed at the switch: " << kept;
}

// Runs with a press take the newest place; a run without any (the player only looked, or only
// watched a replay) leaves the kept ones as they were.
TEST_F(WindowTest, TheDataFolderKeepsTheLastThreeRunsRecordings) {
    const fs::path press = dir_ / "press.script";
    std::ofstream(press) << "0 tap right\n";
    for (unsigned seed = 1; seed <= 5; ++seed) {
        runner::Options o = baseOptions("player");
        o.seed = seed;
        if (seed < 5) o.scriptFile = press.string();
        o.screenshot = (dir_ / "x.png").string();
        o.frames = 2;
        ASSERT_EQ(runWindow(o), 0);
        resetEngine();
    }
    const fs::path replays = dir_ / "player" / "replays";
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(replays)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"replay-1.script", "replay-2.script", "replay-3.script"}));
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(runner::readRecording(readFile(replays / ("replay-" + std::to_string(n) + ".script")), nullptr)->seed,
                  5u - n);
}

}  // namespace
}  // namespace window_test
