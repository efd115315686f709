#include "app/window_main.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/console_overlays.h"
#include "app/launch.h"
#include "app/replay_deck.h"
#include "app/key_bindings.h"
#include "app/runner_script.h"
#include "app/services.h"
#include "app/session.h"
#include "board/game_map.h"
#include "engine/application.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/host/desktop_host.h"
#include "engine/log.h"
#include "engine/sdl/audio_sdl.h"
#include "engine/sdl/window_backend.h"
#include "engine/store/key_value_store.h"
#include "engine/texture.h"
#include "frame/console_command.h"
#include "frame/console_view.h"
#include "save/display_settings.h"
#include "save/play_state.h"
#include "save/player_settings.h"

namespace {

// Images are authored for a screen 1920 pixels high; the application sets the content scale
// to 1920 / visible height when it launches.
constexpr float kAuthoredHeight = 1920.0f;
// How long the first start's hint "F1: keys" stays: four seconds.
constexpr int64_t kHintFrames = 240;
// A press of a console button is felt as a vibration this long, where the device can vibrate.
constexpr int kPressVibrationMs = 15;
// The window's icon, among the assets.
const char* const kWindowIcon = "icons/vexmo.png";

// saved: the window as the player's last run left it (none for screenshots and replays).
vx::sdl::WindowConfig windowConfig(const runner::Options& options, bool batch,
                                   const std::optional<brick::SavedWindow>& saved) {
    vx::sdl::WindowConfig config;
    config.title = "Vexmo";
    config.iconFile = vx::FileUtils::instance().findFile(kWindowIcon);
    const bool sizeAsked = options.width > 0 && options.height > 0;
    if (sizeAsked) {
        config.width = options.width;
        config.height = options.height;
    }
    if (saved) {
        // The window comes back as it was; a size asked for wins, as a window of that size.
        if (saved->place) config.position = vx::sdl::ScreenPoint{saved->place->x, saved->place->y};
        if (!sizeAsked && saved->width > 0) {
            config.width = saved->width;
            config.height = saved->height;
        }
        config.fullscreen = !sizeAsked && saved->fullscreen;
    }
    // The default or kept size shrinks to a small screen; a size asked for, or a screenshot, does not.
    config.fitToScreen = !sizeAsked && !batch;
    // The console is laid out for a portrait 9:16 screen: a window of any other shape shows it
    // in the largest such box, with bars beside or above and below, from the first frame.
    config.sceneShape = {9, 16};
    config.fullscreen = config.fullscreen || options.fullscreen;
    // Screenshots come out the same on every machine.
    if (batch || options.renderer == "software") config.renderer = vx::sdl::RendererChoice::Software;
    else if (options.renderer == "accelerated") config.renderer = vx::sdl::RendererChoice::Accelerated;
    // A screenshot needs no display.
    config.requireDisplay = !batch;
    config.input = app::consoleKeyBindings();
    return config;
}

// The selector's letter and demo frames: 76 pictures the size of the board.
bool isSelectorFrame(const std::string& file) {
    return std::filesystem::path(file).parent_path().filename() == "letter_map";
}

// The LCD's ink, which leaves an afterglow where it goes: the lit cell, and the selector's
// letter and demo frames (whole boards of lit cells).
vx::sdl::InkGrid lcdInk(const std::string& file) {
    if (std::filesystem::path(file).filename() == "black_square.png") return {1, 1};
    if (isSelectorFrame(file)) return {brick::kBoardCols, brick::kBoardRows};
    return {};
}

// Pictures drawn with whole pixels at any size: the LCD's cells and tiles, the panel's icons and
// the console's line art. The round buttons and the panel's background keep their smoothing.
bool isCrisp(const std::string& file) {
    static const std::set<std::string> kCrisp = {"sound_on.png", "sound_off.png", "coffee.png",
                                                  "small_line.png", "small_rect.png", "big_rect.png"};
    return lcdInk(file).ink() || kCrisp.count(std::filesystem::path(file).filename().string()) > 0;
}

// Set before the first scene loads anything: textures are kept at the size they are drawn.
void fitTextures(const vx::sdl::WindowBackend& window, vx::Size scene) {
    vx::TextureCache::instance().setStorageScale(window.textureStorageScale(kAuthoredHeight / scene.height));
    // Of the selector's frames only those about to be shown are decoded (all of them would take
    // 140 MB at full size), at the size they are drawn and without their clear border.
    vx::TextureCache::instance().setDecodedOnDemand(isSelectorFrame,
                                                    window.drawnTextureScale(kAuthoredHeight / scene.height));
    vx::TextureCache::instance().setCrisp(isCrisp);
    // A screenshot shows the same frame every time, and a recorded run is played again frame for
    // frame: loads complete in request order, as in the headless runner.
    vx::TextureCache::instance().setDeterministic(true);
}

// The LCD's afterglow as kept (or as --afterglow switches it), and full screen kept when the
// window is the player's own.
void keepDisplaySettings(vx::sdl::WindowBackend& window, const runner::Options& options, bool keepsTheWindow) {
    window.setAfterglowInk(lcdInk);
    if (options.afterglow) brick::saveLcdAfterglow(*options.afterglow);
    window.setAfterglow(brick::getLcdAfterglow());
    window.setAfterglowSwitched(brick::saveLcdAfterglow);
    if (keepsTheWindow) window.setFullscreenSwitched(brick::saveWindowFullscreen);
}

// A screenshot after --frames frames, or the interactive loop until `frames` (none: the end).
int runOrShoot(vx::sdl::WindowBackend& window, const runner::Options& options, std::optional<int64_t> frames) {
    if (options.screenshot.empty()) return window.run(frames);
    std::string error;
    if (!window.runFrames(options.frames.value_or(0))) {
        std::cerr << "vexmo: the application ended at frame " << vx::Director::getInstance()->getTotalFrames()
                  << ", before the screenshot\n";
        return 1;
    }
    if (!window.saveScreenshot(options.screenshot, &error)) {
        std::cerr << "vexmo: " << error << "\n";
        return 1;
    }
    return 0;
}

// The settings' volume as a share of the loudest.
float soundVolumeShare() { return static_cast<float>(brick::getSoundVolume()) / brick::kVolumeSteps; }

// What the settings page changes, the window follows; G's switch shows on the page.
void followTheSettings(vx::sdl::WindowBackend& window, app::ConsoleOverlays& overlays, const WindowPlatform& platform) {
    window.setAfterglowSwitched([&overlays](bool on) {
        brick::saveLcdAfterglow(on);
        overlays.pageChanged();
    });
    app::PageServices& pages = overlays.pageServices();
    pages.afterglowSwitched = [&window](bool on) { window.setAfterglow(on); };
    pages.bindingsChanged = [&window] { window.setInputBindings(app::consoleKeyBindings()); };
    pages.listenForInput = [&window](std::function<void(const vx::sdl::HeardInput&)> heard) {
        window.listenForInput(std::move(heard));
    };
    pages.volumeChanged = [] { vx::setSdlSoundVolume(soundVolumeShare()); };
    vx::setSdlSoundVolume(soundVolumeShare());
    if (platform.vibrate) pages.vibrationSwitched = [](bool) {};
}

// Each press of a console button, by touch, key or pad, gives a short vibration where the
// platform can vibrate and the player has not switched it off.
void feelPress(const WindowPlatform& platform, const vx::Command& command) {
    auto button = brick::ButtonCommand::from(command);
    if (button && button->phase == vx::CommandPhase::Press && platform.vibrate && brick::getVibration())
        platform.vibrate(kPressVibrationMs);
}

// A game is being played: a game's scene runs and its pause icon is not shown.
bool gameSceneInPlay(vx::Scene* scene) {
    brick::ConsoleView* view = brick::findConsoleView(scene);
    if (!view) return false;
    const std::string name = view->consoleSceneName();
    vx::Node* pause = view->pauseIconNode();
    return !name.empty() && name != "home" && !(pause && pause->isVisibleInTree());
}

}  // namespace

int runWindow(const runner::Options& options) { return runWindow(options, {}); }

int runWindow(const runner::Options& options, const WindowRunHooks& hooks) { return runWindow(options, hooks, {}); }

int runWindow(const runner::Options& asked, const WindowRunHooks& hooks, const WindowPlatform& platform) {
    int status = 0;
    auto session = app::Session::open(asked, app::Session::Kind::Window, std::cerr, &status);
    if (!session) return status;
    // A copy: a replay watched in the window puts another session in its place.
    const runner::Options options = session->options();
    const bool batch = !options.screenshot.empty();
    session->installWindowServices(std::cerr, platform.installStore);

    // The window's size, place and full screen are the player's own: kept from run to run, but
    // not taken from (or left to) a screenshot or a replay. Not in the browser: the page has them.
    std::optional<brick::SavedWindow> savedWindow;
#ifndef __EMSCRIPTEN__
    const bool keepsTheWindow = !batch && !session->replaying();
    if (keepsTheWindow) savedWindow = brick::getSavedWindow();
#else
    const bool keepsTheWindow = false;
#endif

    std::string error;
    auto window = vx::sdl::WindowBackend::open(windowConfig(options, batch, savedWindow), &error);
    if (!window) {
        std::cerr << "vexmo: " << error << "\n";
        return 1;
    }
    vx::installSdlAudio();  // without a device the game runs silent
    vx::setHostBridge(std::make_unique<vx::DesktopHost>(window->quitQuestion()));

    // The layout is computed once from the window's size at start-up.
    const vx::Size scene = window->sceneSize();
    fitTextures(*window, scene);

    auto* director = vx::Director::getInstance();
    if (!session->startRecording(scene, true, std::cerr)) return 1;

    // "Quit?", the keys page and the first start's hint, drawn by the program over the console.
    app::ConsoleOverlays overlays;
    // Replays within reach: the replays page, a recording dropped onto the window (or opened in
    // the page), each played in place of the player's run and left back to it.
    app::ReplayDeck::Setup deckSetup;
    deckSetup.window = window.get();
    deckSetup.overlays = &overlays;
    deckSetup.session = &session;
    deckSetup.scene = scene;
    deckSetup.player = asked;
    deckSetup.recordingsChanged = platform.keepFiles;
    app::ReplayDeck deck(std::move(deckSetup));
    window->setFileDropped([&deck](const std::string& file) { deck.play(file); });
    app::PageServices& pages = overlays.pageServices();
    pages.replaysFolder = options.dataDir.empty() ? vx::defaultDataDir() : options.dataDir;
    pages.playReplay = [&deck](const std::string& file) { deck.play(file); };
    pages.saveReplay = platform.saveFile;
    pages.openReplayFile = platform.openFile;
    // Keys, pads, a script's presses and touches on the console's drawn buttons are commands,
    // which go through the pages over the console to the session's router.
    window->setCommandHandler([&session, &overlays, &deck, &platform](const vx::Command& c) {
        if (runner::isScriptSource(c.source) && !deck.takesRecordedPresses()) return;
        feelPress(platform, c);
        if (overlays.take(c)) return;
        session->send(c);
    });
    window->setInputLost([&session] { session->cancelPlayerPresses(); });
    bool inBackground = false;
    window->setLifecycleListener([&session, &deck, &inBackground](bool background) {
        inBackground = background;
        session->noteLifecycle(background);
        deck.windowInBackground(background);
    });
    // "Quit?" is asked on the console and its answer recorded. A replay answers each question
    // at once as the player answered it, in turn (the window may show one a frame or two later
    // than the last), and one it holds no answer for no, as the headless runner answers. The
    // player's Yes ends the replay there, which says so.
    window->setQuestionPresenter([&, director](std::function<void(bool)> answer) {
        const int64_t frame = director->getTotalFrames();
        if (session->replaying()) {
            deck.answerQuestion(std::move(answer));
            return;
        }
        overlays.askQuit([&session, frame, answer = std::move(answer)](bool yes) {
            session->noteQuitAnswer(frame, yes);
            answer(yes);
        });
    });
    window->setHold([&overlays, &deck] { return overlays.holdsTheGame() || deck.holds(); });
    keepDisplaySettings(*window, options, keepsTheWindow);
    followTheSettings(*window, overlays, platform);
    vx::sdl::WindowBackend* w = window.get();
    app::Session::ScriptSink script;
    script.command = [w](const vx::Command& c) { w->queueCommand(c); };
    script.lifecycle = [&deck](runner::Lifecycle e) { deck.deliverLifecycle(e); };
    uint64_t keptLines = 0;
    bool inPlay = false;
    window->setFrameHook([&, w](int64_t frame) {
        deck.tick(frame);
        frame = director->getTotalFrames();  // 0 after a switch
        // A script's presses go in with the window's input, as the keys' commands do, and its
        // lifecycle as the window's own events. Its frames are the game's here, which stand
        // still in the background: a script's foreground comes at the frame of its background.
        session->feed(frame, script);
        overlays.tick(frame);
        overlays.showSavingFails(vx::deviceStore().savingFails());
        // The page keeps the recording in its storage as it grows.
        if (platform.keepFiles && session->recordedLines() != keptLines) {
            keptLines = session->recordedLines();
            platform.keepFiles();
        }
        const bool playing = !inBackground && !overlays.holdsTheGame() && !deck.holds() && gameSceneInPlay(director->getRunningScene());
        if (platform.gameInPlay && playing != inPlay) platform.gameInPlay(playing);
        inPlay = playing;
        if (hooks.beforeFrame) hooks.beforeFrame(*w, frame);
    });
    // Between a script's presses and the hint's end the hook has nothing to do.
    window->setFrameHookHorizon([&](int64_t frame) {
        if (hooks.beforeFrame && !hooks.beforeFrameHorizon) return frame;
        int64_t first = std::min(session->nextEventFrame(), deck.nextBusyFrame(frame));
        if (hooks.beforeFrameHorizon) first = std::min(first, hooks.beforeFrameHorizon(frame));
        if (overlays.isHintShown()) first = std::min(first, overlays.hintEndFrame());
        return std::max(first, frame);
    });
    if (hooks.quitAnswer) window->setQuitAnswer(hooks.quitAnswer);

    window->setApplication(&app::launchApplication(scene, options));
    // Once the console is there: the hint goes over its screen.
    if (!batch && !brick::getKeysHintShown()) {
        overlays.showHint(kHintFrames);
        brick::saveKeysHintShown();
    }
    // The bar is laid out on the scene's size, which the launch sets.
    if (session->replaying()) deck.startedAsReplay(!batch);

    // A replay stops at its end itself (the deck ends it).
    status = runOrShoot(*window, options, session->replaying() ? std::nullopt : options.frames);

    deck.restorePlayerStore();
    if (keepsTheWindow) {
        const vx::sdl::WindowPlacement kept = window->placement();
        brick::saveWindow(kept.window.x, kept.window.y, kept.window.width, kept.window.height, kept.fullscreen);
    }
    session->finish(director->getTotalFrames(), status, std::cerr);
    // The scenes go while their services are still there (a scene saves as it goes).
    director->end();
    vx::shutdownSdlAudio();
    vx::setHostBridge(std::make_unique<vx::DesktopHost>());
    window->setApplication(nullptr);
    overlays.pageServices() = {};  // what the pages reach of the window goes with it
    window.reset();
    vx::TextureCache::instance().setDecodedOnDemand({}, 1);
    vx::TextureCache::instance().setCrisp({});
    // The window is gone; the last saves go to disk before the program ends.
    vx::closeDeviceStore();
    return status;
}
