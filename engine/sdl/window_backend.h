// The desktop window: an SDL2 window and renderer that draw the running scene, route mouse,
// touch, keyboard and game-pad input to it, drive the engine's frame loop (engine/frame_loop.h:
// the window polls, presents and waits; the loop paces) and follow the window's lifecycle.
// This header shows no SDL type, so the program above the engine can use it.
//
// The scene's size is fixed at start-up: the largest box of the configured shape in the window
// (the whole window when no shape is set). The window's own bars, later resizes and full screen
// scale the picture uniformly with black bars (nothing stretches).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/backend.h"
#include "engine/command.h"
#include "engine/host/desktop_host.h"
#include "engine/image.h"
#include "engine/sdl/ink_grid.h"
#include "engine/sdl/input_bindings.h"
#include "engine/sdl/window_place.h"
#include "engine/types.h"

namespace vx {
class Application;
}  // namespace vx

namespace vx::sdl {

enum class RendererChoice { Auto, Software, Accelerated };

// The window's place on the screen and its size (points), as a window, and whether it is full
// screen: full screen, the place and size are those it comes back to.
struct WindowPlacement {
    ScreenRect window;
    bool fullscreen = false;
};

struct ScreenPoint {
    int x = 0, y = 0;
};

struct WindowConfig {
    std::string title;  // the program names its window
    int width = 540, height = 960;  // window points
    // Where the window's top-left corner goes (the screen's points); unset, or a place where the
    // window would not show on any display: centred on the first display.
    std::optional<ScreenPoint> position;
    // A picture file (PNG) for the window's icon; "" or a file that does not load: none.
    std::string iconFile;
    // The scene's shape (width : height); {0, 0}: the window's own shape.
    Size sceneShape{0, 0};
    // Shrink the window (keeping its shape) when the screen is too small for it.
    bool fitToScreen = false;
    bool fullscreen = false;
    // Auto: the accelerated renderer on a GPU, SDL's software renderer where OpenGL itself draws
    // in software (it costs several times the CPU and memory there). Software gives the same
    // pixels everywhere.
    RendererChoice renderer = RendererChoice::Auto;
    // Refuse SDL's invisible drivers (offscreen, dummy) unless they were asked for by name:
    // a player without a display gets a message instead of a window nobody sees.
    bool requireDisplay = true;
    // The program's keys and pad controls.
    InputBindings input;
};

class WindowBackend : public Backend {
public:
    // nullptr and *error when there is no display or no renderer.
    static std::unique_ptr<WindowBackend> open(const WindowConfig& config, std::string* error);
    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    // The scene's size: the largest box of the scene's shape in the window at start-up.
    Size sceneSize() const override;
    // The share of their authored size at which textures are kept, for a content scale factor:
    // the size they are drawn at when the window fills its display, at most 1.
    float textureStorageScale(float contentScaleFactor) const;
    // The same for the size they are drawn at now (pictures decoded on demand follow it).
    float drawnTextureScale(float contentScaleFactor) const;
    Size windowSize() const;   // points, now
    // Where a scene point is in the window (points), through the letterbox.
    Vec2 sceneToWindow(Vec2 scenePoint) const;

    // Queues what the window's lifecycle would send: "close" (its close button), "background"
    // (minimised) or "foreground" (restored); false for another name.
    bool pushLifecycleEvent(const std::string& name);

    // Where the commands of the keys, the pad and the touches on buttons that stand for a command
    // go (and those queued below), while the window is open.
    void setCommandHandler(CommandHandler handler);
    // New keys and pad buttons for the commands; the presses held end as cancelled.
    void setInputBindings(const InputBindings& bindings);
    // The next key or pad button pressed goes to `heard` (once) instead of its command
    // (nullptr: none does).
    void listenForInput(std::function<void(const HeardInput&)> heard);
    // Queues a command behind the input that has come so far, as if a key gave it: the loop
    // hands it over with the window's events (and drops it, like them, in the background).
    void queueCommand(const Command& command);
    // Told when the window goes to the background (minimised, focus lost) and comes back.
    void setApplication(Application* app);
    // Also told, after the application, with true for the background and false when back.
    void setLifecycleListener(std::function<void(bool background)> listener);
    // Told when the window loses the player (it goes to the background), before the application
    // is: every press the program holds must end, cancelled (the key-up of a held key may never
    // come). The window's touches end too.
    void setInputLost(std::function<void()> lost);
    // The quit question for the desktop host: a message box "Quit?" with Yes and No, shown by
    // the loop after the current event. The provider outlives the window safely (answers no).
    ConfirmationProvider quitQuestion();
    // Answers the quit question instead of the message box (batch runs, tests).
    void setQuitAnswer(std::function<bool()> answer);
    // Asks the quit question in the program's own way instead of the message box: the presenter
    // shows it and calls `answer` once, later (from an input handler). The interactive loop
    // steps no frame until then.
    using QuestionPresenter = std::function<void(std::function<void(bool yes)> answer)>;
    void setQuestionPresenter(QuestionPresenter presenter);
    bool isAsking() const;
    // While this says true the interactive loop steps no frame (a help page is up); input and
    // drawing go on.
    void setHold(std::function<bool()> holding);
    // The interactive loop steps `framesPerInterval` frames in each frame interval of the real
    // clock (1: real speed; a replay watched at 2x or 4x). The game's own clock is unchanged.
    void setPace(int framesPerInterval);
    int pace() const;
    // Told of a file dropped onto the window, with its path (an empty path: a dropped text).
    void setFileDropped(std::function<void(const std::string& path)> dropped);
    // Called at the top of every loop iteration with the number of frames stepped so far.
    void setFrameHook(std::function<void(int64_t frame)> hook) override;
    // The first frame at or after `frame` for which the hook may do anything (a script's next
    // press, a hint's end). Without it a hook is taken to act at every frame, and the loop never
    // sleeps through frames.
    void setFrameHookHorizon(std::function<int64_t(int64_t frame)> firstBusyFrame);

    // The engine's interactive loop, paced at the director's frame interval, until the
    // application ends, the window is closed, or maxFrames frames have been stepped. Returns the
    // exit status. In the page it returns only when the program exits.
    int run(std::optional<int64_t> maxFrames = std::nullopt);
    // Steps and draws until the director has stepped `frames` frames, as fast as possible;
    // ignores the window's lifecycle. False when the application ended before.
    bool runFrames(int64_t frames) override;
    // Draws the whole running scene now (without presenting it).
    void draw();
    // Pictures presented so far (the loop presents only a changed picture).
    int64_t presentedFrames() const;
    // The output's pixels as last drawn (RGBA, row 0 at the top).
    Image readPixels() const;
    // draw(), then a PNG of the output; false and *error on failure.
    bool saveScreenshot(const std::string& file, std::string* error);

    void setFullscreen(bool on);
    bool isFullscreen() const;
    // Told when the player switches full screen (F11), with the new state.
    void setFullscreenSwitched(std::function<void(bool on)> switched);
    // Where the window is now, and its size; full screen, the window's as it was before.
    WindowPlacement placement() const;

    // The LCD's afterglow (off until switched on): where a cell of ink (gridOf its picture's
    // file divides it into cells) stops being drawn, it fades out over about 120 ms; key G
    // switches it and tells `switched`. Without ink it cannot be switched on.
    void setAfterglowInk(std::function<InkGrid(const std::string& file)> gridOf);
    void setAfterglow(bool on);
    bool afterglow() const;
    void setAfterglowSwitched(std::function<void(bool on)> switched);
    void setWindowSize(int width, int height);

private:
    struct Impl;
    explicit WindowBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vx::sdl
