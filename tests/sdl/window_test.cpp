// The program's window path, in this process on SDL's offscreen video and dummy audio: what it
// draws must be what the headless runner says is visible, at any window size.
#include <SDL.h>
#include <signal.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "tests/sdl/window_run.h"

#include "engine/sdl/window_backend.h"
#include "engine/store/key_value_store.h"
#include "engine/button.h"
#include "engine/label.h"
#include "engine/log.h"
#include "frame/console_command.h"
#include "games/shell/game_scene.h"
#include "save/display_settings.h"
#include "save/player_settings.h"
#include "save/game_table.h"

namespace window_test {
namespace {

constexpr vx::Size kScene{540, 960};

TEST_F(WindowTest, ScreenshotOfTheHomeIntroShowsTheRunnersBoard) {
    const int64_t frames = 120;  // the intro has lit the lower rows
    HeadlessRun headless = runHeadless(baseOptions("headless"), "", {frames});
    ASSERT_EQ(headless.scene, "home");
    ASSERT_EQ(headless.cellCentres.size(), 200u);
    const Board& expected = headless.boards.at(frames);
    ASSERT_GT(litCells(expected), 0);
    ASSERT_LT(litCells(expected), 200);

    runner::Options o = baseOptions("window");
    o.screenshot = (dir_ / "home.png").string();
    o.frames = frames;
    ASSERT_EQ(runWindow(o), 0);
    EXPECT_EQ(vx::Director::getInstance()->getTotalFrames(), frames);

    auto picture = vx::decodeImageFile(o.screenshot);
    ASSERT_TRUE(picture) << "no PNG written";
    EXPECT_EQ(picture->width, 540);
    EXPECT_EQ(picture->height, 960);
    EXPECT_EQ(show(boardInPicture(*picture, kScene, headless.cellCentres)), show(expected));
}

TEST_F(WindowTest, ScreenshotOfEveryGameShowsTheRunnersBoard) {
    const int64_t frames = 200;  // each game is under way
    const char* const names[] = {"construction", "tank", "car", "breaker", "shooter"};
    for (int game = 0; game < 5; ++game) {
        SCOPED_TRACE(names[game]);
        runner::Options headlessOptions = baseOptions(std::string("h") + names[game]);
        headlessOptions.game = game;
        headlessOptions.level = 2;
        HeadlessRun headless = runHeadless(headlessOptions, "", {frames});
        ASSERT_EQ(headless.scene, names[game]);
        ASSERT_EQ(headless.cellCentres.size(), 200u);
        const Board& expected = headless.boards.at(frames);
        ASSERT_GT(litCells(expected), 0);

        runner::Options o = baseOptions(std::string("w") + names[game]);
        o.game = game;
        o.level = 2;
        o.screenshot = (dir_ / (std::string(names[game]) + ".png")).string();
        o.frames = frames;
        ASSERT_EQ(runWindow(o), 0);
        auto picture = vx::decodeImageFile(o.screenshot);
        ASSERT_TRUE(picture);
        EXPECT_EQ(show(boardInPicture(*picture, kScene, headless.cellCentres)), show(expected));
        resetEngine();
    }
}

TEST_F(WindowTest, AWindowOfAnyShapeShowsTheConsoleInA9x16BoxFromTheFirstFrame) {
    struct Case {
        int width, height;
        vx::Size scene;  // the largest 9:16 box in the window
    };
    const int64_t frames = 120;
    for (Case c : {Case{1280, 720, {405, 720}}, Case{300, 400, {225, 400}}, Case{200, 200, {112, 200}}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The headless runner laid out at the box's size gives the board and where it is.
        runner::Options h = baseOptions("headless" + std::to_string(c.width));
        h.width = static_cast<int>(c.scene.width);
        h.height = static_cast<int>(c.scene.height);
        HeadlessRun headless = runHeadless(h, "", {frames});
        ASSERT_EQ(headless.cellCentres.size(), 200u);

        runner::Options o = baseOptions("window" + std::to_string(c.width));
        o.width = c.width;
        o.height = c.height;
        o.screenshot = (dir_ / "shape.png").string();
        o.frames = frames;
        vx::Size visible;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend&, int64_t) {
            visible = vx::Director::getInstance()->getVisibleSize();
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_EQ(visible.width, c.scene.width);
        EXPECT_EQ(visible.height, c.scene.height);
        auto picture = vx::decodeImageFile(o.screenshot);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, c.width);
        ASSERT_EQ(picture->height, c.height);
        EXPECT_EQ(show(boardInPicture(*picture, c.scene, headless.cellCentres)), show(headless.boards.at(frames)));
        vx::sdl::Letterbox box{c.scene, {static_cast<float>(c.width), static_cast<float>(c.height)}};
        if (box.area().minX() >= 2) {
            const uint8_t* bar = &picture->rgba[(static_cast<size_t>(c.height / 2) * c.width) * 4];
            EXPECT_EQ((vx::Color4B{bar[0], bar[1], bar[2], bar[3]}), (vx::Color4B{0, 0, 0, 255}));
        }
        resetEngine();
    }
}

TEST_F(WindowTest, ResizedWindowKeepsTheLayoutAndLetterboxes) {
    // Window size from this frame on; the picture is read one frame later.
    struct Resize {
        int64_t frame;
        int width, height;
    };
    const std::vector<Resize> resizes{
        {99, 720, 960},    // wider: bars left and right
        {109, 540, 1200},  // taller: bars above and below
        {119, 1080, 1920}, // twice the size
        {129, 300, 700},   // smaller, a little wider than the scene's shape
    };
    std::set<int64_t> readAt;
    for (auto& r : resizes) readAt.insert(r.frame + 1);
    HeadlessRun headless = runHeadless(baseOptions("headless"), "", readAt);
    ASSERT_EQ(headless.cellCentres.size(), 200u);

    std::map<int64_t, vx::Image> pictures;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        for (auto& r : resizes)
            if (r.frame == frame) window.setWindowSize(r.width, r.height);
        if (readAt.count(frame)) {
            window.draw();
            pictures[frame] = window.readPixels();
        }
    };
    runner::Options o = baseOptions("window");
    o.screenshot = (dir_ / "last.png").string();
    o.frames = *readAt.rbegin() + 1;
    ASSERT_EQ(runWindow(o, hooks), 0);

    for (auto& r : resizes) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        const vx::Image& picture = pictures[r.frame + 1];
        ASSERT_EQ(picture.width, r.width);
        ASSERT_EQ(picture.height, r.height);
        const Board& expected = headless.boards.at(r.frame + 1);
        ASSERT_GT(litCells(expected), 0);
        EXPECT_EQ(show(boardInPicture(picture, kScene, headless.cellCentres)), show(expected));

        // Outside the scene's area the bars are black; inside, the console is drawn.
        vx::sdl::Letterbox box{kScene, {static_cast<float>(r.width), static_cast<float>(r.height)}};
        vx::Rect area = box.area();
        auto pixel = [&](int x, int y) {
            const uint8_t* c = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            return vx::Color4B{c[0], c[1], c[2], c[3]};
        };
        if (area.minX() >= 2) { EXPECT_EQ(pixel(0, r.height / 2), (vx::Color4B{0, 0, 0, 255})); }
        if (area.minY() >= 2) { EXPECT_EQ(pixel(r.width / 2, 0), (vx::Color4B{0, 0, 0, 255})); }
        vx::Color4B inside = pixel(static_cast<int>(area.minX() + 3), static_cast<int>(area.midY()));
        EXPECT_NE(inside, (vx::Color4B{0, 0, 0, 255}));
    }
}

TEST_F(WindowTest, ScriptedRunMatchesTheHeadlessRunner) {
    // Presses in a game, then the back key, which leaves for the home scene.
    const std::string script = "50 tap left\n60 tap action\n70 press right\n85 release right\n100 tap back\n";
    const int64_t inGame = 95, atHome = 140;
    runner::Options headlessOptions = baseOptions("headless");
    headlessOptions.game = 0;
    HeadlessRun headless = runHeadless(headlessOptions, script, {inGame, atHome});
    ASSERT_EQ(headless.scene, "home");

    std::map<int64_t, vx::Image> pictures;
    std::map<int64_t, std::string> scenes;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        if (frame != inGame && frame != atHome) return;
        window.draw();
        pictures[frame] = window.readPixels();
        auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
        scenes[frame] = view ? view->consoleSceneName() : "";
    };
    runner::Options o = baseOptions("window");
    o.game = 0;
    o.scriptFile = (dir_ / "script.txt").string();
    std::ofstream(o.scriptFile) << script;
    o.screenshot = (dir_ / "end.png").string();
    o.frames = atHome + 1;
    ASSERT_EQ(runWindow(o, hooks), 0);

    EXPECT_EQ(scenes[inGame], "construction");
    EXPECT_EQ(scenes[atHome], "home");
    for (int64_t f : {inGame, atHome}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(show(boardInPicture(pictures[f], kScene, headless.cellCentres)), show(headless.boards.at(f)));
    }
}

TEST_F(WindowTest, BackKeyAtHomeAsksToQuitAndYesEnds) {
    struct Case {
        bool answer;
        bool ends;
    };
    for (Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.answer ? "yes" : "no");
        resetEngine();
        int asked = 0;
        WindowRunHooks hooks;
        hooks.quitAnswer = [&] {
            ++asked;
            return c.answer;
        };
        hooks.beforeFrame = [](vx::sdl::WindowBackend&, int64_t frame) {
            if (frame == 30) pushKey(SDLK_ESCAPE, true);
            if (frame == 31) pushKey(SDLK_ESCAPE, false);
        };
        runner::Options o = baseOptions(c.answer ? "yes" : "no");
        o.screenshot = (dir_ / "quit.png").string();
        o.frames = 60;
        int status = runWindow(o, hooks);
        EXPECT_EQ(asked, 1);
        if (c.ends) {
            EXPECT_NE(status, 0) << "the screenshot cannot be taken after the end";
            EXPECT_LT(vx::Director::getInstance()->getTotalFrames(), 40);
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(vx::Director::getInstance()->getTotalFrames(), 60);
        }
    }
}

// The car raises its level in play (no save), then the window is left: the record keeps it.
TEST_F(WindowTest, EveryWayOutOfTheWindowSavesTheRunningGame) {
    struct Case {
        const char* name;
        std::function<void(vx::sdl::WindowBackend&)> leave;
        bool ends;
    };
    const std::vector<Case> cases = {
        {"close button", [](vx::sdl::WindowBackend& w) { w.pushLifecycleEvent("close"); }, true},
        {"SIGTERM", [](vx::sdl::WindowBackend&) { ::raise(SIGTERM); }, true},
        {"SIGINT", [](vx::sdl::WindowBackend&) { ::raise(SIGINT); }, true},
        {"minimised", [](vx::sdl::WindowBackend& w) { w.pushLifecycleEvent("background"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetEngine();
        runner::Options o = baseOptions(c.name);
        o.game = 2;
        o.level = 3;
        o.frames = 60;
        o.scriptFile = (dir_ / "up.txt").string();
        std::ofstream(o.scriptFile) << "5 tap up\n";
        WindowRunHooks hooks;
        bool left = false;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& w, int64_t frame) {
            if (frame < 20 || left) return;
            left = true;
            c.leave(w);
            // Minimised, then restored: the run goes on to its frame limit, which saves nothing.
            if (!c.ends) w.pushLifecycleEvent("foreground");
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_EQ(vx::Director::getInstance()->getTotalFrames() < 60, c.ends);
        auto saved = vx::openDeviceStore(o.dataDir);
        EXPECT_EQ(saved->getString("CAR_DATA", ""), R"({"CAR_SCORE":0.0,"CAR_LEVEL":4,"CAR_H_SCORE":0.0})");
        EXPECT_EQ(saved->getInt("CURRENT_GAME", -1), 2);
    }
}

// Going to the background ends the player's held presses, cancelled (the key-up may never come),
// and leaves a script's (or a replay's) own held: they end where the recording says.
TEST_F(WindowTest, TheBackgroundEndsThePlayersPressesAndLeavesTheScriptsHeld) {
    runner::Options o = baseOptions("held");
    o.game = 0;
    o.frames = 150;
    o.scriptFile = (dir_ / "held.txt").string();
    std::ofstream(o.scriptFile) << "60 press left\n";
    enum { Playing, KeyDown, Away, Back, Checked } step = Playing;
    std::vector<bool> before, after;  // left and right held
    auto held = [](std::vector<bool>& out) {
        auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
        for (auto b : {brick::ConsoleButton::Left, brick::ConsoleButton::Right})
            out.push_back(view && view->consoleButton(b) && view->consoleButton(b)->isHighlighted());
    };
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& w, int64_t frame) {
        if (step == Playing && frame >= 70) {
            pushKey(SDLK_RIGHT, true);
            step = KeyDown;
        } else if (step == KeyDown && frame >= 80) {
            held(before);
            w.pushLifecycleEvent("background");
            step = Away;
        } else if (step == Away) {
            w.pushLifecycleEvent("foreground");
            step = Back;
        } else if (step == Back && frame >= 100) {
            held(after);
            step = Checked;
        }
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    ASSERT_EQ(step, Checked);
    EXPECT_EQ(before, (std::vector<bool>{true, true})) << "the script's left and the player's right, held";
    EXPECT_EQ(after, (std::vector<bool>{true, false})) << "only the script's left still held";
}

TEST_F(WindowTest, InteractiveLoopIsPacedAndStopsAtTheFrameLimit) {
    runner::Options o = baseOptions("paced");
    o.frames = 30;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runWindow(o), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(vx::Director::getInstance()->getTotalFrames(), 30);
    // 30 frames at 60 per second cannot take much less than half a second.
    EXPECT_GE(seconds, 0.4);
}

TEST_F(WindowTest, InteractiveLoopPresentsOnlyAChangedPicture) {
    // Per second of the interactive loop: the pictures presented while the scene stands still
    // (a paused game) and while it moves (the game playing).
    struct Case {
        const char* name;
        const char* script;
        int most, least;
    };
    const Case cases[] = {{"paused", "10 tap sp\n", 2, 0}, {"playing", "", 60, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner::Options o = baseOptions(c.name);
        o.game = 1;  // the tank battle: tanks move every few frames
        o.level = 9;
        o.frames = 120;
        o.scriptFile = (dir_ / (std::string(c.name) + ".script")).string();
        std::ofstream(o.scriptFile) << c.script;
        int64_t atStart = -1, atEnd = -1;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (frame >= 60 && atStart < 0) atStart = window.presentedFrames();
            atEnd = window.presentedFrames();
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        ASSERT_GE(atStart, 1);  // the first picture was presented
        EXPECT_LE(atEnd - atStart, c.most);
        EXPECT_GE(atEnd - atStart, c.least);
        resetEngine();
    }
}

void pushWindowEvent(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    SDL_PushEvent(&e);
}

// Losing the focus pauses a game in play as S/P pauses it (the icon shows); it stays paused when
// the focus comes back, and S/P goes on.
TEST_F(WindowTest, LosingTheFocusPausesAPlayingGameUntilThePlayerGoesOn) {
    runner::Options o = baseOptions("focus");
    o.game = 1;  // the tank battle, started by its factory
    o.level = 2;
    o.frames = 160;
    enum Step { Playing, Away, Back, Resumed, Done } step = Playing;
    int64_t awayAt = 0;
    int idleCalls = 0;
    std::vector<std::string> seen;
    auto game = [] {
        return dynamic_cast<brick::GameScene*>(
            brick::findConsoleView(vx::Director::getInstance()->getRunningScene()));
    };
    auto note = [&](const char* when) {
        brick::GameScene* g = game();
        if (!g) return seen.push_back(std::string(when) + ": no game");
        seen.push_back(std::string(when) + (g->getState() == brick::GAME_PAUSED ? ": paused" : ": not paused") +
                       (g->getPauseIcon()->isVisible() ? ", icon" : ", no icon"));
    };
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        if (step == Playing && frame >= 60) {
            note("playing");
            pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            awayAt = frame;
            step = Away;
        } else if (step == Away && ++idleCalls == 5) {
            EXPECT_EQ(frame, awayAt) << "frames went on in the background";
            note("away");
            pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            step = Back;
        } else if (step == Back && frame >= awayAt + 30) {
            note("back");
            window.queueCommand(brick::ButtonCommand{brick::ConsoleButton::SP, vx::CommandPhase::Press, 1}.toCommand());
            window.queueCommand(brick::ButtonCommand{brick::ConsoleButton::SP, vx::CommandPhase::Release, 1}.toCommand());
            step = Resumed;
        } else if (step == Resumed && frame >= awayAt + 40) {
            note("after S/P");
            step = Done;
        }
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"playing: not paused, no icon", "away: paused, icon",
                                              "back: paused, icon", "after S/P: not paused, no icon"}));
}

// Where the device can vibrate, each press of a console button is felt, unless the player has
// switched it off; the platform is told when a game starts and stops being played (the page
// keeps the screen awake meanwhile): not in the selector, not paused, not in the background.
TEST_F(WindowTest, PressesAreFeltAndTheGameInPlayIsTold) {
    // S/P ends the intro, launches game "a", pauses it and goes on; then the window is hidden
    // for a few passes of the loop.
    const std::string script = "20 tap sp\n40 tap sp\n70 tap sp\n90 tap sp\n";
    struct Case {
        bool vibration;
        int felt;
    };
    for (const Case& c : {Case{true, 4}, Case{false, 0}}) {
        SCOPED_TRACE(c.vibration ? "vibration on" : "vibration off");
        runner::Options o = baseOptions(c.vibration ? "felt" : "still");
        o.scriptFile = (dir_ / "feel.txt").string();
        std::ofstream(o.scriptFile) << script;
        o.frames = 130;
        int felt = 0;
        WindowRunHooks hooks;
        int hiddenPasses = -1;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (frame == 0) brick::saveVibration(c.vibration);
            if (frame >= 110 && hiddenPasses < 0) {
                window.pushLifecycleEvent("background");
                hiddenPasses = 0;
            } else if (hiddenPasses >= 0 && ++hiddenPasses == 5) {
                window.pushLifecycleEvent("foreground");
            }
        };
        std::vector<std::pair<int64_t, bool>> told;
        WindowPlatform platform;
        platform.vibrate = [&felt](int ms) {
            EXPECT_GT(ms, 0);
            EXPECT_LE(ms, 50) << "a press is a short buzz";
            ++felt;
        };
        platform.gameInPlay = [&told](bool inPlay) {
            told.emplace_back(vx::Director::getInstance()->getTotalFrames(), inPlay);
        };
        ASSERT_EQ(runWindow(o, hooks, platform), 0);
        resetEngine();
        EXPECT_EQ(felt, c.felt);
        // Told within a few frames of each change, in this order.
        ASSERT_EQ(told.size(), 4u);
        const std::pair<int64_t, bool> expected[] = {{41, true}, {71, false}, {91, true}, {110, false}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(told[i].second, expected[i].second) << i;
            EXPECT_GE(told[i].first, expected[i].first) << i;
            EXPECT_LE(told[i].first, expected[i].first + 4) << i;
        }
    }
}

// A pad connected while the game stands paused: the loop rests between the hook's frames, and
// the pad's press taken in meanwhile goes on with the game.
TEST_F(WindowTest, APadsPressAtRestGoesOnWithThePausedGame) {
    runner::Options o = baseOptions("pad-at-rest");
    o.scriptFile = (dir_ / "pause.txt").string();
    std::ofstream(o.scriptFile) << "20 tap sp\n40 tap sp\n70 tap sp\n";
    o.frames = 200;
    SDL_Joystick* pad = nullptr;
    bool playingAt160 = false, pausedAt80 = false;
    WindowRunHooks hooks;
    hooks.beforeFrameHorizon = [](int64_t frame) { return frame < 80 ? int64_t{80} : int64_t{160}; };
    std::vector<std::pair<int64_t, bool>> told;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend&, int64_t frame) {
        if (frame >= 80 && !pad) {
            pausedAt80 = !told.empty() && !told.back().second;
            const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                         SDL_CONTROLLER_BUTTON_MAX, 0);
            ASSERT_GE(device, 0) << SDL_GetError();
            pad = SDL_JoystickOpen(device);
            ASSERT_NE(pad, nullptr) << SDL_GetError();
            SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
        } else if (frame >= 160 && pad && !playingAt160) {
            playingAt160 = !told.empty() && told.back().second;
            SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 0);
        }
    };
    WindowPlatform platform;
    platform.gameInPlay = [&told](bool inPlay) {
        told.emplace_back(vx::Director::getInstance()->getTotalFrames(), inPlay);
    };
    ASSERT_EQ(runWindow(o, hooks, platform), 0);
    if (pad) SDL_JoystickClose(pad);
    EXPECT_TRUE(pausedAt80) << "the game was not paused before the pad came";
    EXPECT_TRUE(playingAt160) << "the pad's press at rest was not taken in";
}

TEST_F(WindowTest, AResizeStormNeitherStopsTheFramesNorHoldsUpSigterm) {
    struct sigaction current {};
    std::atomic<bool> storming{false}, stop{false};
    // Another thread resizes without a pause, as a window manager in a storm does.
    std::thread storm([&] {
        while (!stop) {
            if (!storming) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
            e.window.data1 = 600;
            e.window.data2 = 900;
            SDL_PushEvent(&e);
        }
    });
    bool handled = true;
    int64_t signalledAt = -1;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend&, int64_t frame) {
        if (frame >= 5) storming = true;
        if (frame >= 40 && signalledAt < 0) {
            signalledAt = frame;
            // The storm's events fill the queue; no more come once SDL closes.
            stop = true;
            storm.join();
            // The window takes SIGTERM as a quit.
            sigaction(SIGTERM, nullptr, &current);
            handled = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
            if (handled) {
                std::raise(SIGTERM);
            } else {  // closing the window is the same quit
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        }
    };
    runner::Options o = baseOptions("storm");
    o.frames = 600;
    int status = runWindow(o, hooks);
    stop = true;
    if (storm.joinable()) storm.join();
    EXPECT_TRUE(handled) << "no SIGTERM handler; the test closed the window instead";
    EXPECT_EQ(status, 0);
    // The frames went on through the storm, and the signal ended the loop before the next one.
    ASSERT_GE(signalledAt, 40) << "the storm stopped the frames";
    EXPECT_EQ(vx::Director::getInstance()->getTotalFrames(), signalledAt);
}

TEST_F(WindowTest, ChangedPartsDrawnAgainGiveTheWholeFramesPixels) {
    // The loop draws again only what changed since the last frame; every few frames its picture
    // is compared with the same frame drawn whole. At the scene's own size the pictures are
    // copied pixel for pixel; after a resize to an odd size they are stretched. With the LCD's
    // afterglow on, the fading cells are drawn again frame by frame, each step of ink a change
    // (the selector's letters and demo fade most of the time, the shooter's wall at every shot).
    struct Case {
        const char* name;
        int game;
        int width, height;  // the window's size from frame 20 on
        bool afterglow;
    };
    const Case cases[] = {{"home", -1, 540, 960, false},
                          {"tank", 1, 540, 960, false},
                          {"construction", 0, 540, 960, false},
                          {"shooter stretched", 4, 401, 713, false},
                          {"home stretched", -1, 350, 620, false},
                          {"home, afterglow", -1, 540, 960, true},
                          {"shooter, afterglow", 4, 540, 960, true},
                          {"home stretched, afterglow", -1, 350, 620, true},
                          {"tank stretched, afterglow", 1, 401, 713, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner::Options o = baseOptions(std::string("store_") + std::to_string(c.game) + "_" + std::to_string(c.width) +
                                        (c.afterglow ? "_glow" : ""));
        o.game = c.game;
        o.level = 9;
        o.screenshot = (dir_ / "last.png").string();
        o.frames = 400;
        if (c.afterglow) o.afterglow = true;
        // Every ninth frame; with the afterglow every fifth, so that fades are met at every step.
        const int every = c.afterglow ? 5 : 9;
        int compared = 0, differing = 0;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (frame == 20) window.setWindowSize(c.width, c.height);
            if (frame < 30 || frame % every != 0) return;
            vx::Image changedParts = window.readPixels();
            window.draw();
            vx::Image whole = window.readPixels();
            ++compared;
            if (changedParts.rgba != whole.rgba) {
                ++differing;
                ADD_FAILURE() << "frame " << frame << " differs from the frame drawn whole";
            }
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_GT(compared, 30);
        EXPECT_EQ(differing, 0);
        resetEngine();
    }
}

TEST_F(WindowTest, TheSelectorShowsEveryFrameWhileOnlyThoseAboutToBeShownAreDecoded) {
    // After the intro (it ends at frame 330) the player goes through the games, some presses
    // coming quicker than the frames of the next game can be decoded ahead; then through all
    // five again, staying on each for longer than its letter's and its demo's whole cycle. Every
    // frame drawn is compared with the runner's board.
    const int64_t tourFrom = 600, stay = 190;  // a demo's cycle is at most 6 x 0.5 s
    std::vector<std::pair<int64_t, const char*>> taps{{340, "right"}, {352, "right"}, {356, "right"}, {400, "left"},
                                                      {430, "right"}, {436, "right"}, {470, "left"},  {474, "left"},
                                                      {478, "left"},  {530, "right"}};
    for (int game = 0; game < 5; ++game) taps.emplace_back(tourFrom + game * stay, "right");
    std::string script;
    std::set<int64_t> readAt;
    for (int64_t f = 332; f <= tourFrom + 5 * stay; ++f) readAt.insert(f);
    for (auto& [frame, button] : taps) {
        script += std::to_string(frame) + " tap " + button + "\n";
        // The window takes a script's press a frame after the runner: the frame after it differs.
        readAt.erase(frame + 1);
    }
    HeadlessRun headless = runHeadless(baseOptions("headless"), script, readAt);
    ASSERT_EQ(headless.cellCentres.size(), 200u);

    std::map<int64_t, Board> shown;
    size_t mostHeld = 0;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        mostHeld = std::max(mostHeld, vx::TextureCache::instance().onDemandHeld());
        // The picture the loop drew for the frame before: no drawing of its own.
        if (readAt.count(frame)) shown[frame] = boardInPicture(window.readPixels(), kScene, headless.cellCentres);
    };
    // The home scene's preload goes on as before: each of the 76 pictures is told loaded.
    std::set<std::string> preloaded;
    bool allPreloaded = false;
    const int sink = vx::addLogSink([&](const std::string&, const std::string& line) {
        if (line.rfind("finish loading: ", 0) == 0) preloaded.insert(line);
        if (line.rfind("Finish loading all image", 0) == 0) allPreloaded = true;
    });
    runner::Options o = baseOptions("window");
    o.scriptFile = (dir_ / "script.txt").string();
    std::ofstream(o.scriptFile) << script;
    o.screenshot = (dir_ / "last.png").string();
    o.frames = *readAt.rbegin() + 1;
    const int status = runWindow(o, hooks);
    vx::removeLogSink(sink);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(preloaded.size(), 76u);
    EXPECT_TRUE(allPreloaded);

    int mismatches = 0;
    for (int64_t f : readAt) {
        const Board& expected = headless.boards.at(f);
        if (show(shown[f]) != show(expected) && ++mismatches <= 3) {
            ADD_FAILURE() << "frame " << f << ":\n" << show(shown[f]) << "expected\n" << show(expected);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // At most the shown game's ten letter and six demo frames and the first two of each
    // neighbour, of the 76.
    EXPECT_LE(mostHeld, 20u);
    EXPECT_GE(mostHeld, 10u);
}

// The colour of the picture at a scene point, through the window's letterbox.
void pushClick(vx::sdl::WindowBackend& window, vx::Vec2 scenePoint) {
    pushMouse(window, SDL_MOUSEBUTTONDOWN, scenePoint);
    pushMouse(window, SDL_MOUSEBUTTONUP, scenePoint);
}

// "Quit?" is the program's own page in the console's colours over a console that stands
// still; every way of answering it answers it.
TEST_F(WindowTest, QuitIsAskedOnTheConsoleAndEveryWayAnswersIt) {
    struct Case {
        const char* name;
        std::vector<SDL_Keycode> keys;  // pressed and released in turn
        int click;                      // -1, or the page's button to click (0 yes, 1 no)
        bool ends;
    };
    const Case cases[] = {
        {"Y", {SDLK_y}, -1, true},
        {"N", {SDLK_n}, -1, false},
        // No is chosen at the start: Enter and the action button go on unless the player moves.
        {"Enter", {SDLK_RETURN}, -1, false},
        {"Space", {SDLK_SPACE}, -1, false},
        {"Escape", {SDLK_ESCAPE}, -1, false},
        {"right, Enter", {SDLK_RIGHT, SDLK_RETURN}, -1, true},
        {"left, Space", {SDLK_LEFT, SDLK_SPACE}, -1, true},
        {"right, left, Enter", {SDLK_RIGHT, SDLK_LEFT, SDLK_RETURN}, -1, false},
        {"click Yes", {}, 0, true},
        {"click No", {}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetEngine();
        runner::Options o = baseOptions(std::string("quit") + std::to_string(&c - cases));
        o.frames = 50;
        int64_t askedAt = -1, lastFrame = 0;
        int heldPasses = 0;
        bool sawPage = false, closed = false, escaped = false;
        vx::Color4B panel{}, beside{}, choice[2]{};
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            lastFrame = frame;
            auto* d = vx::Director::getInstance();
            if (frame >= 10 && !escaped) {
                pushKey(SDLK_ESCAPE, true);
                pushKey(SDLK_ESCAPE, false);
                escaped = true;
            }
            if (d->isOverlayModal() && askedAt < 0) {
                askedAt = frame;
                sawPage = true;
            }
            if (askedAt >= 0 && !closed && ++heldPasses == 4) {
                EXPECT_EQ(frame, askedAt) << "the game went on behind the question";
                window.draw();
                vx::Image picture = window.readPixels();
                const vx::Size s = d->getVisibleSize();
                panel = colourAt(window, picture, {0.5f * s.width, 0.5f * s.height});
                beside = colourAt(window, picture, {0.05f * s.width, 0.5f * s.height});
                // Inside each choice, just off its caption: the chosen one is lit (dark).
                auto buttons = pageButtons();
                ASSERT_EQ(buttons.size(), 2u);
                for (size_t i = 0; i < 2; ++i) {
                    const vx::Rect r = buttons[i]->getWorldBoundingBox();
                    choice[i] = colourAt(window, picture, {r.minX() + 0.1f * r.size.width, r.midY()});
                }
                // VEXMO_SHOTS_DIR=DIR keeps the first picture of the question (the README's).
                if (const char* shots = std::getenv("VEXMO_SHOTS_DIR"); shots && &c == cases)
                    window.saveScreenshot((fs::path(shots) / "quit.png").string(), nullptr);
                for (SDL_Keycode k : c.keys) {
                    pushKey(k, true);
                    pushKey(k, false);
                }
                if (c.click >= 0) {
                    auto buttons = pageButtons();
                    ASSERT_EQ(buttons.size(), 2u);
                    vx::Rect r = buttons[static_cast<size_t>(c.click)]->getWorldBoundingBox();
                    pushClick(window, {r.midX(), r.midY()});
                }
                closed = true;
            }
            if (closed && !d->getOverlay()) closed = true;
        };
        hooks.quitAnswer = nullptr;
        const int status = runWindow(o, hooks);
        EXPECT_EQ(status, 0);
        ASSERT_TRUE(sawPage);
        EXPECT_EQ(panel, (vx::Color4B{158, 173, 134, 255})) << "the page's LCD panel";
        EXPECT_LT(beside.r + beside.g + beside.b, 3 * 130) << "the console is dimmed behind the page";
        EXPECT_EQ(choice[0], (vx::Color4B{158, 173, 134, 255})) << "Yes is not chosen at the start";
        EXPECT_EQ(choice[1], (vx::Color4B{24, 28, 20, 255})) << "No is chosen (lit) at the start";
        if (c.ends) {
            EXPECT_LE(lastFrame, askedAt + 1) << "yes ends the program";
        } else {
            EXPECT_EQ(lastFrame, 49) << "no goes on";
            EXPECT_EQ(vx::Director::getInstance()->getOverlay(), nullptr);
        }
    }
}

// The keys page in each game, as the window draws it: every line of it (the game's own first)
// stands inside the page's LCD panel, the two halves of a line apart, each written in dark ink.
TEST_F(WindowTest, TheKeysPageOfEachGameFitsOnThePanelAndEveryLineIsWritten) {
    for (const brick::GameInfo& game : brick::kGames) {
        SCOPED_TRACE(game.name);
        runner::Options o = baseOptions(std::string("keys_") + game.name);
        o.game = game.type;
        o.frames = 100;
        bool opened = false, read = false;
        std::vector<vx::Rect> boxes;  // the page's texts, in window pixels
        std::vector<std::string> texts;
        vx::Rect panel;
        vx::Image picture;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            auto* d = vx::Director::getInstance();
            if (!opened && frame >= 10) {
                pushKey(SDLK_F1, true);
                pushKey(SDLK_F1, false);
                opened = true;
            } else if (opened && !read && d->isOverlayModal()) {
                window.draw();
                picture = window.readPixels();
                auto toWindow = [&](const vx::Rect& r) {
                    const vx::Vec2 a = window.sceneToWindow(r.origin), b = window.sceneToWindow({r.maxX(), r.maxY()});
                    return vx::Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
                };
                for (auto& child : d->getOverlay()->getChildren()) {
                    if (auto* l = dynamic_cast<vx::Label*>(child.get())) {
                        boxes.push_back(toWindow(l->getWorldBoundingBox()));
                        texts.push_back(l->getString());
                    } else if (auto* layer = dynamic_cast<vx::LayerGradient*>(child.get());
                               layer && layer->getContentSize().width > 0.5f * d->getVisibleSize().width &&
                               (panel.size.width == 0 || toWindow(layer->getWorldBoundingBox()).size.width < panel.size.width)) {
                        // Of the page's wide blocks (the dimming, the bezel, the LCD panel) the
                        // narrowest is the panel.
                        panel = toWindow(layer->getWorldBoundingBox());
                    }
                }
                read = true;
                vx::Director::getInstance()->end();
            }
        };
        EXPECT_EQ(runWindow(o, hooks), 0);
        resetEngine();
        ASSERT_TRUE(read) << "F1 did not open the keys page";
        ASSERT_GT(texts.size(), 10u);
        EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("In the ") + game.title + ":"), texts.end());
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            const vx::Rect& r = boxes[i];
            EXPECT_TRUE(r.minX() >= panel.minX() && r.maxX() <= panel.maxX() && r.minY() >= panel.minY() &&
                        r.maxY() <= panel.maxY())
                << "outside the page's panel";
            for (size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(r.intersects(boxes[j])) << "runs into \"" << texts[j] << "\"";
            int ink = 0;
            for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
                for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
                    const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
                    if (p[0] + p[1] + p[2] < 3 * 90) ++ink;
                }
            EXPECT_GT(ink, 5) << "not written";
        }
    }
}

// The first start's hint "F1: keys" is seen: over the intro on the console's screen, for its few
// seconds, and not at the next start. The first start's pictures are compared with the next
// start's at the same frames (the same seed draws the same intro): where they differ is the hint,
// which must be a plate of the LCD's colour with dark writing on it, inside the screen's frame.
TEST_F(WindowTest, TheFirstStartsHintIsSeenOverTheIntroForItsFewSeconds) {
    const std::vector<int64_t> frames{6, 24, 60, 120, 180, 225, 250, 300};
    std::map<int64_t, vx::Image> first, next;
    auto play = [&](std::map<int64_t, vx::Image>& shots, vx::Rect& screen) {
        runner::Options o = baseOptions("hint");
        o.frames = frames.back() + 1;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (!std::count(frames.begin(), frames.end(), frame) || shots.count(frame)) return;
            window.draw();
            shots[frame] = window.readPixels();
            auto* view = brick::findConsoleView(vx::Director::getInstance()->getRunningScene());
            if (view) {
                const vx::Rect box = view->screenFrameBox();
                const vx::Vec2 a = window.sceneToWindow(box.origin);
                const vx::Vec2 b = window.sceneToWindow({box.maxX(), box.maxY()});
                screen = {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
            }
            // VEXMO_SHOTS_DIR=DIR keeps the first start's picture at one second (the README's).
            if (const char* dir = std::getenv("VEXMO_SHOTS_DIR"); dir && frame == 60 && &shots == &first)
                window.saveScreenshot((fs::path(dir) / "hint.png").string(), nullptr);
        };
        EXPECT_EQ(runWindow(o, hooks), 0);
        resetEngine();
    };
    vx::Rect screen, unused;
    play(first, screen);
    play(next, unused);
    ASSERT_GT(screen.size.width, 0);
    for (int64_t frame : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const vx::Image &a = first[frame], &b = next[frame];
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.rgba.size(), b.rgba.size());
        // The pixels that differ, their box, and how many of them are the plate and its writing.
        int differ = 0, outside = 0, plate = 0, ink = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const uint8_t* p = &a.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
                const uint8_t* q = &b.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
                if (std::equal(p, p + 3, q)) continue;
                ++differ;
                if (!screen.containsPoint({static_cast<float>(x), static_cast<float>(y)})) ++outside;
                if (p[0] == 158 && p[1] == 173 && p[2] == 134) ++plate;
                if (p[0] + p[1] + p[2] < 3 * 70) ++ink;
            }
        if (frame < 240) {
            EXPECT_GT(plate, a.width * a.width / 200) << "no plate of the hint is seen";
            EXPECT_GT(ink, a.width / 2) << "no writing on the hint";
            EXPECT_EQ(outside, 0) << "the hint is not over the console's screen";
        } else {
            EXPECT_EQ(differ, 0) << "the hint stays past its few seconds";
        }
    }
}

// The first start shows the hint "F1: keys" (not again); F1 brings up the keys page over a
// console that stands still, and any key takes it away.
TEST_F(WindowTest, F1ShowsTheKeysAndTheFirstStartSaysSo) {
    struct Seen {
        bool hint = false, page = false, heldWhileUp = true, closed = false;
        std::string texts;
    };
    auto play = [&](bool pressF1) {
        Seen seen;
        runner::Options o = baseOptions("keys");
        o.frames = 40;
        int64_t upAt = -1;
        int passes = 0;
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            auto* d = vx::Director::getInstance();
            if (frame <= 3 && d->getOverlay() && !d->isOverlayModal()) seen.hint = true;
            if (!pressF1) return;
            if (frame >= 5 && upAt < 0) {
                pushKey(SDLK_F1, true);
                pushKey(SDLK_F1, false);
                upAt = 0;
            } else if (upAt == 0 && d->isOverlayModal()) {
                upAt = frame;
                seen.page = true;
                for (auto& child : d->getOverlay()->getChildren())
                    if (auto* l = dynamic_cast<vx::Label*>(child.get())) seen.texts += l->getString() + "|";
                if (const char* shots = std::getenv("VEXMO_SHOTS_DIR"))
                    window.saveScreenshot((fs::path(shots) / "keys.png").string(), nullptr);
            } else if (upAt > 0 && !seen.closed && ++passes == 4) {
                seen.heldWhileUp = frame == upAt;
                pushKey(SDLK_SPACE, true);
                pushKey(SDLK_SPACE, false);
                seen.closed = true;
            }
        };
        EXPECT_EQ(runWindow(o, hooks), 0);
        if (pressF1) {
            EXPECT_EQ(vx::Director::getInstance()->getOverlay(), nullptr) << "a key takes the page away";
        }
        resetEngine();
        return seen;
    };
    Seen first = play(true);
    EXPECT_TRUE(first.hint);
    EXPECT_TRUE(first.page);
    EXPECT_TRUE(first.heldWhileUp) << "the game went on behind the keys page";
    for (const char* text : {"KEYS", "Space", "action button", "Enter or P", "S/P: start, pause", "R", "RESET"})
        EXPECT_NE(first.texts.find(std::string(text) + "|"), std::string::npos) << text;
    EXPECT_FALSE(play(false).hint) << "the hint shows on the first start only";
}

// The node of the overlay (or below it) that is the label with this text; nullptr if none.
vx::Node* labelIn(vx::Node* node, const std::string& text) {
    if (!node) return nullptr;
    if (auto* l = dynamic_cast<vx::Label*>(node); l && l->getString() == text) return node;
    for (auto& child : node->getChildren())
        if (vx::Node* found = labelIn(child.get(), text)) return found;
    return nullptr;
}

// While another program holds the database's write lock the game plays on and the console
// shows "NO SAVE"; once the lock is let go the waiting save is written and the plate goes.
TEST_F(WindowTest, SavingThatFailsIsMarkedOnTheConsoleUntilItWorksAgain) {
    runner::Options o = baseOptions("held");
    // The store tries again on the wall clock: the run ends when the mark has come and gone,
    // or at a wall-clock cap, however slowly a loaded machine steps the frames.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    vx::openDeviceStore(o.dataDir)->setInt("CURRENT_GAME", 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(o.dataDir) / "vexmo.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int64_t shownAt = -1, goneAt = -1;
    bool amber = false, gaveUp = false;
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
        vx::Node* mark = labelIn(vx::Director::getInstance()->getOverlay(), "NO SAVE");
        if (shownAt < 0 && mark) {
            shownAt = frame;
            window.draw();
            vx::Image picture = window.readPixels();
            const vx::Rect plate = mark->getParent()->getWorldBoundingBox();
            for (float x = plate.minX(); x < plate.maxX() && !amber; x += 1)
                amber = colourAt(window, picture, {x, plate.midY()}) == vx::Color4B{244, 176, 48, 255};
            if (const char* shots = std::getenv("VEXMO_SHOTS_DIR"))
                window.saveScreenshot((fs::path(shots) / "no_save.png").string(), nullptr);
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        } else if (shownAt >= 0 && goneAt < 0 && !mark) {
            goneAt = frame;
            window.pushLifecycleEvent("close");
        } else if (goneAt < 0 && !gaveUp && std::chrono::steady_clock::now() > giveUpAt) {
            gaveUp = true;
            window.pushLifecycleEvent("close");
        }
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    sqlite3_close(other);
    ASSERT_GE(shownAt, 0) << "no mark while the lock was held";
    EXPECT_TRUE(amber) << "the plate's light is not drawn";
    EXPECT_GE(goneAt, 0) << "the mark stayed after the lock was let go (or never came), 60 s on";
    vx::setDeviceStore(vx::openDeviceStore(o.dataDir));
    EXPECT_TRUE(brick::getKeysHintShown()) << "the save made while the lock was held is lost";
    vx::setDeviceStore(vx::makeMemoryStore());
}

}  // namespace
}  // namespace window_test
