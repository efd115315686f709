#include "engine/sdl/window_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <csignal>
#include <mutex>
#include <vector>

#include "engine/application.h"
#include "engine/director.h"
#include "engine/frame_loop.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/sdl/afterglow.h"
#include "engine/sdl/audio_sdl.h"
#include "engine/sdl/page_canvas.h"
#include "engine/sdl/page_sound.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/texture.h"

#ifdef __EMSCRIPTEN__  // browser build
#include <emscripten.h>
#endif

namespace vx::sdl {

namespace {

constexpr Uint32 kOurSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
// The longest wait for a due frame slept through without looking at events: a few frames.
constexpr double kLongestSleepToFrame = 0.05;
// How often a wait looks for events while a pad is connected.
constexpr Uint32 kPadLookMs = 8;

double secondsNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The largest window of the same shape that fits the screen's usable area.
void fitToUsableArea(int& width, int& height) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    // Leave room for the window's title bar.
    const int availableHeight = usable.h - 48, availableWidth = usable.w - 16;
    if (availableHeight <= 0 || availableWidth <= 0) return;
    double s = std::min(1.0, std::min(static_cast<double>(availableWidth) / width,
                                      static_cast<double>(availableHeight) / height));
    if (s >= 1.0) return;
    width = std::max(1, static_cast<int>(width * s));
    height = std::max(1, static_cast<int>(height * s));
}

bool isSoftwareRasterizer(const std::string& glRenderer);

#ifdef __EMSCRIPTEN__  // browser build
// What draws the page's WebGL (the context's own name says only "WebGL"), asked of a scratch
// canvas so that the program's canvas is still free to take a 2-D context; "" when the browser
// does not say. Without WebGL at all, a software rasterizer's name.
EM_JS(void, webGlRendererNameJs, (char* out, int size), {
    var name = 'swrast';
    var gl = document.createElement('canvas').getContext('webgl');
    if (gl) {
        var info = gl.getExtension('WEBGL_debug_renderer_info');
        name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL) || '') : '';
        var lose = gl.getExtension('WEBGL_lose_context');
        if (lose) lose.loseContext();
    }
    stringToUTF8(name, out, size);
});

std::string webGlRendererName() {
    char name[256] = {};
    webGlRendererNameJs(name, sizeof name);
    return name;
}
#endif

// False where OpenGL can only be drawn in software: no GPU device node (Mesa then falls back to
// its software rasterizer) or software asked for. Decided without loading a GL driver.
bool hasGraphicsDevice() {
#if defined(__linux__) && !defined(__ANDROID__)
    if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string(forced) != "0")
        return false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return std::filesystem::exists("/dev/nvidia0", ec);
#elif defined(__EMSCRIPTEN__)
    return !isSoftwareRasterizer(webGlRendererName());
#else
    return true;
#endif
}

// GL_RENDERER of an OpenGL renderer ("" for other renderers).
std::string openGlRendererName(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return "";
    const std::string name = info.name;
    if (name != "opengl" && name != "opengles2" && name != "opengles") return "";
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned int kGlRenderer = 0x1F01;
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool isSoftwareRasterizer(const std::string& glRenderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "SwiftShader"})
        if (glRenderer.find(name) != std::string::npos) return true;
    return false;
}
std::vector<ScreenRect> displayBounds() {
    std::vector<ScreenRect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(i, &r) == 0) displays.push_back({r.x, r.y, r.w, r.h});
    }
    return displays;
}

void setWindowIcon(SDL_Window* window, const std::string& file) {
    if (file.empty()) return;
    std::optional<Image> picture = decodeImageFile(file);
    if (!picture) {
        logTag("engine", "window: no icon (cannot decode \"%s\")", file.c_str());
        return;
    }
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(picture->rgba.data(), picture->width, picture->height, 32,
                                                           picture->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool isResize(const SDL_Event& e) {
    return e.type == SDL_WINDOWEVENT &&
           (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED);
}

// SIGTERM and SIGINT end the loop at its next frame. SDL's own handler would queue a quit event,
// which a full queue (a storm of window events) drops.
volatile std::sig_atomic_t terminationRequested = 0;

void requestTermination(int) { terminationRequested = 1; }

// Our handlers while a window is open; the previous ones come back when it closes.
class TerminationSignals {
public:
    TerminationSignals() {
        struct sigaction action {};
        action.sa_handler = requestTermination;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~TerminationSignals() {
        for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    static constexpr int kSignals[2] = {SIGTERM, SIGINT};
    struct sigaction previous_[2] {};
};

bool isPlayerInput(Uint32 type) {
    switch (type) {
    case SDL_KEYDOWN: case SDL_KEYUP:
    case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEMOTION:
    case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION:
    case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP: case SDL_CONTROLLERAXISMOTION: return true;
    default: return false;
    }
}

// Questions asked by the host and not answered yet; shared with the provider, which may
// outlive the window.
struct PendingQuestions {
    std::mutex mutex;
    std::vector<std::function<void(bool)>> answers;
};

}  // namespace

struct WindowBackend::Impl : LoopPlatform {
    WindowConfig config;
    bool videoStarted = false;
    bool padsStarted = false;
    SDL_Window* window = nullptr;
    SdlRendererPtr renderer;
    std::unique_ptr<SdlRenderer> painter;
    std::unique_ptr<PageCanvas> pageCanvas;  // the page's software output (browser build)
    std::unique_ptr<Afterglow> afterglow;  // made with its ink; in the painter while on
    std::function<void(bool)> afterglowSwitched;
    std::function<void(bool)> fullscreenSwitched;
    ScreenRect windowed;  // the window's place and size before it went full screen
    InputRouter input;
    Size scene;
    float ratio = 1;        // output pixels per window point
    float largestZoom = 1;  // the scene's scale in the window when it fills the display
    bool vsync = false;
    std::string rendererName;

    Application* app = nullptr;
    std::function<void(bool)> lifecycleListener;
    std::function<void()> inputLost;
    bool interactive = false;  // the lifecycle applies only to the interactive loop
    bool background = false;
    bool visible = true;
    bool focused = true;  // until told otherwise (some drivers never tell)
    bool redraw = true;      // the output may have lost its pixels: the next frame is drawn whole
    bool animating = false;  // something drawn changes with time: a next frame is drawn too
    double animateFrom = 0;  // animating: from this time on (secondsNow())
    // The afterglow's fades alone change: their next step is drawn no sooner than two frames on.
    static constexpr double kFadeStepSeconds = 1.5 / 60;
    uint64_t drawnVersion = 0;  // Node::pictureVersion() of the picture on the output
    bool closing = false;  // the player closed the window (or a signal came)
    CommandHandler commandHandler;
    Uint32 queuedCommandEvent = static_cast<Uint32>(-1);  // SDL's event type of queueCommand
    std::function<bool()> quitAnswer;
    QuestionPresenter presenter;
    bool asking = false;  // the presenter shows the question
    std::function<void(const std::string&)> fileDropped;
    std::shared_ptr<PendingQuestions> questions = std::make_shared<PendingQuestions>();
    std::unique_ptr<TerminationSignals> signals;

    ~Impl();
    Size windowPoints() const;
    ScreenRect screenRect() const;
    Size outputPixels() const;
    Letterbox windowBox() const { return {scene, windowPoints()}; }
    // Output pixels per authored pixel (at most 1) for a content scale factor.
    float drawnScale(float contentScaleFactor) const {
        if (!(contentScaleFactor > 0)) return 1;
        return std::min(1.0f, Letterbox{scene, outputPixels()}.scale() / contentScaleFactor);
    }
    void handleEvent(const SDL_Event& e);
    // The last wait ran out without an event: SDL took in what the window system had sent
    // just before it began, so the next poll need not ask again.
    bool waitedOut = false;
    void onWindowEvent(const SDL_WindowEvent& w);
    // Background while the window is hidden, minimised or without focus.
    void followLifecycle();
    void enterBackground();
    void leaveBackground();
    bool showQuitBox();
    void draw();
    // The picture differs from the one on the output, or the window asked for it again.
    bool needsDraw() const {
        return redraw || (animating && secondsNow() >= animateFrom) || Node::pictureVersion() != drawnVersion;
    }
    void presentDrawn() {
        painter->present(window);
#ifdef __EMSCRIPTEN__  // browser build
        if (pageCanvas) pageCanvas->put(painter->lastDrawnParts());
#endif
        ++presented;
    }
    // A new page canvas when the page's canvas has changed its size in pixels.
    void followPageCanvas();

    // What the frame loop asks of the window.
    double now() const override { return secondsNow(); }
    // Shows the quit question if the host asked it; true when it did.
    bool askPendingQuestions() override;
    bool isAsking() const override { return asking; }
    void pollEvents() override;
    bool quitRequested() const override { return closing; }
    bool isShown() const override { return visible; }
    bool changesWithoutFrames() const override { return redraw || animating || !visible; }
    void present(bool onlyIfChanged) override;
    void waitForEvent(double seconds) override;
    void sleepUntilEvent(double seconds) override;
    void waitForDueFrame(double seconds) override;
    // Waits at most `ms` for an event; takes it into `taken` if given, or leaves it queued.
    bool waitForAnEvent(int ms, SDL_Event* taken);

    FrameLoop loop{*this};
    int64_t presented = 0;
    // The page's loop (browser build): the wait the last pass asked for, resumed at the next.
    std::optional<LoopWait> pageWait;
    static void pagePass(Impl& m);
};

WindowBackend::Impl::~Impl() {
    Director::getInstance()->setTouchCommandHandler(nullptr);
    // Textures before the renderer, the renderer before the window.
    TextureCache::instance().setOnPixelsTaken(nullptr);
    painter.reset();
    afterglow.reset();
    input.closeAllPads();
    pageCanvas.reset();
    renderer.reset();
    if (window) SDL_DestroyWindow(window);
    if (padsStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (videoStarted) SDL_QuitSubSystem(kOurSubsystems);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

Size WindowBackend::Impl::windowPoints() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

ScreenRect WindowBackend::Impl::screenRect() const {
    ScreenRect r;
    SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.width, &r.height);
    return r;
}

Size WindowBackend::Impl::outputPixels() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer.get(), &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

void WindowBackend::Impl::enterBackground() {
    if (background) return;
    background = true;
    logTag("window", "to the background");
    if (inputLost) inputLost();  // the key-up of a held key may never come
    input.cancelAll();
    if (app) app->applicationDidEnterBackground();
    pauseSdlAudio(true);  // no tune plays on while the game stands still
    if (lifecycleListener) lifecycleListener(true);
}

void WindowBackend::Impl::leaveBackground() {
    if (!background) return;
    background = false;
    logTag("window", "back to the foreground");
    redraw = true;
    pauseSdlAudio(false);
    if (app) app->applicationWillEnterForeground();
    if (lifecycleListener) lifecycleListener(false);
}

void WindowBackend::Impl::followLifecycle() {
    if (!interactive) return;
    if (!visible || !focused) enterBackground();
    else leaveBackground();
}

void WindowBackend::Impl::onWindowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_EXPOSED: redraw = true; break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        visible = false;
        followLifecycle();
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        visible = true;
        redraw = true;
        followLifecycle();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // Coming back from the task bar gives the focus too, whatever order the events take.
        visible = focused = true;
        redraw = true;
        followLifecycle();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focused = false;
        followLifecycle();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        focused = true;
        followLifecycle();
        break;
    default: break;
    }
}

void WindowBackend::Impl::handleEvent(const SDL_Event& e) {
    // In the background the game stands still; presses there would act on a frozen scene.
    // (Pads plugged in or out are still followed.)
    const bool queuedCommand = e.type == queuedCommandEvent;
    if (background && (isPlayerInput(e.type) || queuedCommand)) return;
    if (queuedCommand) {
        if (commandHandler)
            commandHandler(Command{e.user.code, static_cast<CommandPhase>(reinterpret_cast<intptr_t>(e.user.data1)),
                                   static_cast<int>(reinterpret_cast<intptr_t>(e.user.data2))});
        return;
    }
    if (input.handle(e, windowBox())) return;
    switch (e.type) {
    case SDL_QUIT:
        // The window's close button, Alt+F4, SIGTERM or SIGINT: the player quits.
        closing = true;
        Director::getInstance()->quit();
        break;
    case SDL_WINDOWEVENT: onWindowEvent(e.window); break;
    // A phone's activity going away and coming back (SDL on Android and iOS).
    case SDL_APP_WILLENTERBACKGROUND:
        visible = false;
        followLifecycle();
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        visible = focused = true;
        redraw = true;
        followLifecycle();
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            const std::string path = e.drop.file;
            SDL_free(e.drop.file);
            if (fileDropped) fileDropped(path);
        }
        break;
    case SDL_DROPTEXT:
        if (e.drop.file) SDL_free(e.drop.file);
        break;
    case SDL_RENDER_TARGETS_RESET: redraw = true; break;
    case SDL_RENDER_DEVICE_RESET:
        painter->deviceReset();
        redraw = true;
        break;
    default: break;
    }
}

void WindowBackend::Impl::pollEvents() {
    if (!waitedOut) SDL_PumpEvents();
    waitedOut = false;
    // A quit (the window closed, SIGTERM) goes ahead of whatever else is queued; the signal is
    // seen even when the queue is too full to take SDL's quit event.
    if (terminationRequested || SDL_HasEvent(SDL_QUIT)) {
        SDL_FlushEvent(SDL_QUIT);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        handleEvent(quit);
        return;
    }
    // Only the events queued by now: those that keep coming wait for the next frame, so a storm
    // of resizes never holds a frame up, and however many there are they make one redraw.
    int left = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event batch[256];
    while (left > 0 && !closing) {
        int got = SDL_PeepEvents(batch, std::min(left, 256), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (got <= 0) break;
        left -= got;
        for (int i = 0; i < got && !closing; ++i) {
            if (isResize(batch[i])) redraw = true;
            else handleEvent(batch[i]);
        }
    }
}

void WindowBackend::Impl::sleepUntilEvent(double seconds) {
    // The event, if one comes, stays queued for the next pass.
    const int ms = static_cast<int>(std::ceil(seconds * 1000));
    if (ms > 0 && !waitForAnEvent(ms, nullptr)) waitedOut = true;
}

bool WindowBackend::Impl::waitForAnEvent(int ms, SDL_Event* taken) {
    if (SDL_NumJoysticks() <= 0) return SDL_WaitEventTimeout(taken, ms) != 0;
    // With a pad connected SDL's wait takes the events in every millisecond; looking every few
    // milliseconds still ends the wait for a press within a frame.
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    for (;;) {
        SDL_PumpEvents();
        if (SDL_PeepEvents(taken, 1, taken ? SDL_GETEVENT : SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
            return true;
        const Uint32 now = SDL_GetTicks();
        if (SDL_TICKS_PASSED(now, end)) return false;
        SDL_Delay(std::min(end - now, kPadLookMs));
    }
}

void WindowBackend::Impl::present(bool onlyIfChanged) {
    if (onlyIfChanged && !(visible && needsDraw())) return;
    draw();
    presentDrawn();
}

void WindowBackend::Impl::waitForEvent(double seconds) {
    // Rounded up: the last fraction of a millisecond is slept too, not spun through polling.
    int ms = static_cast<int>(std::ceil(seconds * 1000));
    if (ms <= 0) return;
    SDL_Event e;
    if (waitForAnEvent(ms, &e)) handleEvent(e);
    else waitedOut = true;
}

void WindowBackend::Impl::waitForDueFrame(double seconds) {
    // SDL's wait takes in the window system's and the pads' events twice before it waits (and
    // with a pad connected it polls them every millisecond); in play the next pass takes them
    // in once, before the due frame's step, which is the first to see them. A longer wait (a
    // slowed pace) stays woken by an event.
    if (seconds > kLongestSleepToFrame) return waitForEvent(seconds);
    const int ms = static_cast<int>(std::ceil(seconds * 1000));
    if (ms > 0) SDL_Delay(static_cast<Uint32>(ms));
}

bool WindowBackend::Impl::showQuitBox() {
#ifdef __EMSCRIPTEN__  // browser build: SDL has no message box there; the page's own question
    return EM_ASM_INT({ return confirm(UTF8ToString($0)) ? 1 : 0; }, "Quit?") != 0;
#endif
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = window;
    box.title = config.title.c_str();
    box.message = "Quit?";
    box.numbuttons = 2;
    box.buttons = buttons;
    int pressed = 0;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        logTag("engine", "window: cannot ask \"Quit?\" (%s); staying", SDL_GetError());
        return false;
    }
    return pressed == 1;
}

bool WindowBackend::Impl::askPendingQuestions() {
    if (asking) return false;  // questions asked meanwhile wait for the next one
    std::vector<std::function<void(bool)>> answers;
    {
        std::lock_guard<std::mutex> l(questions->mutex);
        answers.swap(questions->answers);
    }
    if (answers.empty()) return false;
    if (!quitAnswer && interactive && presenter) {
        // The program asks in its own way; the loop stands still until it has the answer.
        auto waiting = std::make_shared<std::vector<std::function<void(bool)>>>(std::move(answers));
        asking = true;
        redraw = true;
        presenter([this, waiting](bool yes) {
            if (waiting->empty()) return;  // answered already
            asking = false;
            redraw = true;
            auto batch = std::move(*waiting);
            waiting->clear();
            for (auto& answer : batch) answer(yes);
        });
        return true;
    }
    // One box answers every question asked since the last one.
    bool yes = quitAnswer ? quitAnswer() : (interactive && showQuitBox());
    for (auto& answer : answers) answer(yes);
    redraw = true;
    return true;
}

void WindowBackend::Impl::followPageCanvas() {
#ifdef __EMSCRIPTEN__  // browser build
    if (!pageCanvas || !pageCanvas->outgrown()) return;
    std::string error;
    auto next = PageCanvas::open(&error);
    if (!next) {
        logTag("window", "%s", error.c_str());
        return;
    }
    renderer = next->renderer();
    painter->replaceRenderer(renderer);
    pageCanvas = std::move(next);
    redraw = true;
#endif
}

void WindowBackend::Impl::draw() {
    followPageCanvas();
    Letterbox box{scene, outputPixels()};
    // Pictures decoded on demand are kept at the size they are drawn now.
    TextureCache::instance().setOnDemandScale(drawnScale(Director::getInstance()->getContentScaleFactor()));
    // Asked for by the window (exposed, resized, restored): the output may have lost its pixels.
    if (redraw) painter->invalidate();
    painter->beginFrame(box);
    Director::getInstance()->drawScene(*painter);
    painter->endFrame();
    drawnVersion = Node::pictureVersion();
    redraw = false;
    // Something drawn changes with time on its own: the next frame is drawn too (only what
    // changed, as any other).
    animating = painter->animatesOnItsOwn();
    // Only the fades change (the scene is drawn again as soon as it changes): in the interactive
    // loop their steps are drawn every other frame, where a step of a frame is not seen in a fade
    // this short, and at the frame where one ends, so that each starts, lasts and ends as at
    // every frame. A batch run draws every frame.
    animateFrom = 0;
    if (animating && interactive && painter->afterglow())
        animateFrom = std::min(secondsNow() + kFadeStepSeconds, painter->afterglow()->firstFadeEnd());
}

// ---------------------------------------------------------------------------------------------

bool WindowBackend::pushLifecycleEvent(const std::string& name) {
    SDL_Event e{};
    if (name == "close") {
        e.type = SDL_QUIT;
    } else if (name == "background" || name == "foreground") {
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(impl_->window);
        e.window.event = name == "background" ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED;
    } else {
        return false;
    }
    return SDL_PushEvent(&e) == 1;
}

WindowBackend::WindowBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WindowBackend::~WindowBackend() = default;

std::unique_ptr<WindowBackend> WindowBackend::open(const WindowConfig& config, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<WindowBackend> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    auto impl = std::make_unique<Impl>();
    impl->config = config;

    // Touches come as finger events only; SDL makes no touches from the mouse.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The window's own handlers take SIGTERM and SIGINT (below).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Android's back key arrives as a key (SDLK_AC_BACK) instead of closing the activity.
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    // Pad events come whether or not the window has the focus (some video drivers never give
    // it); the loop itself ignores input while the game is in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(kOurSubsystems) != 0) return fail("cannot start the video");
    impl->videoStarted = true;
    terminationRequested = 0;
    impl->signals = std::make_unique<TerminationSignals>();
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (config.requireDisplay && !SDL_GetHint(SDL_HINT_VIDEODRIVER) && (driver == "offscreen" || driver == "dummy")) {
        if (error)
            *error = "no display to open a window on (use --headless, or set SDL_VIDEODRIVER=" + driver +
                     " to run without one)";
        return nullptr;
    }
    impl->queuedCommandEvent = SDL_RegisterEvents(1);
    impl->input.setBindings(config.input);
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) impl->padsStarted = true;
    else logTag("window", "no game pads (%s)", SDL_GetError());

    bool software = config.renderer == RendererChoice::Software ||
                    (config.renderer == RendererChoice::Auto && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) &&
                     !hasGraphicsDevice());
    // Software all the way: SDL would otherwise show the software picture through a GL texture.
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    else SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);

    int width = config.width > 0 ? config.width : 540, height = config.height > 0 ? config.height : 960;
    if (config.fitToScreen) fitToUsableArea(width, height);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (config.position) {
        if (showsOnADisplay({config.position->x, config.position->y, width, height}, displayBounds())) {
            x = config.position->x;
            y = config.position->y;
        } else {
            logTag("window", "the place %d,%d is on no display now: centred", config.position->x, config.position->y);
        }
    }
    impl->window = SDL_CreateWindow(config.title.c_str(), x, y, width, height,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!impl->window) return fail("cannot open a window");
    SDL_SetWindowMinimumSize(impl->window, 90, 160);
    setWindowIcon(impl->window, config.iconFile);
    if (x != SDL_WINDOWPOS_CENTERED) {
        // A window manager puts its frame where a new window asked to be and reports the window
        // inside it; moved once framed, the window is where it was left.
        SDL_PumpEvents();
        int nowX = 0, nowY = 0;
        SDL_GetWindowPosition(impl->window, &nowX, &nowY);
        if (nowX != x || nowY != y) SDL_SetWindowPosition(impl->window, x, y);
    }
    impl->windowed = impl->screenRect();
    impl->scene = largestBoxOfShape(impl->windowPoints(), config.sceneShape);

    SDL_Renderer* r = nullptr;
    if (!software) r = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (r && config.renderer == RendererChoice::Auto && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
        const std::string gl = openGlRendererName(r);
        if (isSoftwareRasterizer(gl)) {
            logTag("window", "OpenGL is drawn in software (%s): using the software renderer", gl.c_str());
            SDL_DestroyRenderer(r);
            r = nullptr;
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        }
    }
#ifdef __EMSCRIPTEN__  // browser build: drawn at the canvas's own pixels, not its points
    if (!r) {
        std::string canvasError;
        impl->pageCanvas = PageCanvas::open(&canvasError);
        if (!impl->pageCanvas) {
            if (error) *error = canvasError;
            return nullptr;
        }
        impl->renderer = impl->pageCanvas->renderer();
        r = impl->renderer.get();
    }
#endif
    if (!r) r = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) return fail("cannot draw in the window");
    if (!impl->renderer) impl->renderer = SdlRendererPtr(r, SDL_DestroyRenderer);
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(r, &info);
    impl->vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    impl->rendererName = info.name ? info.name : "";
    impl->painter = std::make_unique<SdlRenderer>(impl->renderer);
    // The software renderer keeps a large picture that is mostly clear as its inked parts: it is
    // decoded so, without a whole copy of it.
    TextureCache::instance().setDecodedInParts(impl->rendererName == "software");
    // A selector's frame decoded ahead of need is copied by the renderer as soon as it comes (a
    // frame of one colour is kept as a swatch), not held decoded until it is first drawn.
    TextureCache::instance().setOnPixelsTaken([painter = impl->painter.get()](const Texture2D& t) { painter->prepare(t); });

    Size output = impl->outputPixels();
    impl->ratio = impl->scene.height > 0 ? output.height / impl->scene.height : 1;
    // Textures are kept for the largest the picture can become: full screen on this display.
    SDL_Rect display;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(impl->window), &display) == 0 && display.h > 0)
        impl->largestZoom = std::max(1.0f, Letterbox{impl->scene, {static_cast<float>(display.w),
                                                                   static_cast<float>(display.h)}}.scale());
    logTag("window", "%dx%d points, %dx%d pixels, renderer %s, vsync %s", static_cast<int>(impl->scene.width),
           static_cast<int>(impl->scene.height), static_cast<int>(output.width), static_cast<int>(output.height),
           impl->rendererName.c_str(), impl->vsync ? "on" : "off");

    // The window's own start-up (shown, hidden, shown again on some drivers) is not a
    // lifecycle change of the application.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);

    auto backend = std::unique_ptr<WindowBackend>(new WindowBackend(std::move(impl)));
    backend->impl_->input.setFullscreenToggle([b = backend.get()] {
        b->setFullscreen(!b->isFullscreen());
        if (b->impl_->fullscreenSwitched) b->impl_->fullscreenSwitched(b->isFullscreen());
    });
    backend->impl_->input.setAfterglowToggle([b = backend.get()] {
        if (!b->impl_->afterglow) return;
        b->setAfterglow(!b->afterglow());
        if (b->impl_->afterglowSwitched) b->impl_->afterglowSwitched(b->afterglow());
    });
    if (config.fullscreen) backend->setFullscreen(true);
    return backend;
}

Size WindowBackend::sceneSize() const { return impl_->scene; }

float WindowBackend::textureStorageScale(float contentScaleFactor) const {
    if (!(contentScaleFactor > 0)) return 1;
    return std::min(1.0f, impl_->ratio * impl_->largestZoom / contentScaleFactor);
}

float WindowBackend::drawnTextureScale(float contentScaleFactor) const { return impl_->drawnScale(contentScaleFactor); }

Size WindowBackend::windowSize() const { return impl_->windowPoints(); }
Vec2 WindowBackend::sceneToWindow(Vec2 p) const { return impl_->windowBox().toOutput(p); }

void WindowBackend::setInputBindings(const InputBindings& bindings) {
    impl_->input.cancelAll();
    impl_->input.setBindings(bindings);
}

void WindowBackend::listenForInput(std::function<void(const HeardInput&)> heard) {
    impl_->input.listen(std::move(heard));
}

void WindowBackend::setCommandHandler(CommandHandler handler) {
    impl_->commandHandler = handler;
    impl_->input.setCommandHandler(handler);
    Director::getInstance()->setTouchCommandHandler(std::move(handler));
}

void WindowBackend::queueCommand(const Command& command) {
    if (impl_->queuedCommandEvent == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = impl_->queuedCommandEvent;
    e.user.code = command.id;
    e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(command.phase));
    e.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(command.source));
    SDL_PushEvent(&e);
}

void WindowBackend::setApplication(Application* app) { impl_->app = app; }

void WindowBackend::setLifecycleListener(std::function<void(bool)> listener) {
    impl_->lifecycleListener = std::move(listener);
}

void WindowBackend::setInputLost(std::function<void()> lost) { impl_->inputLost = std::move(lost); }

ConfirmationProvider WindowBackend::quitQuestion() {
    std::weak_ptr<PendingQuestions> weak = impl_->questions;
    return [weak](std::function<void(bool)> answer) {
        auto questions = weak.lock();
        if (!questions) {
            answer(false);  // no window to ask in any more
            return;
        }
        std::lock_guard<std::mutex> l(questions->mutex);
        questions->answers.push_back(std::move(answer));
    };
}

void WindowBackend::setQuitAnswer(std::function<bool()> answer) { impl_->quitAnswer = std::move(answer); }

void WindowBackend::setQuestionPresenter(QuestionPresenter presenter) { impl_->presenter = std::move(presenter); }

void WindowBackend::setHold(std::function<bool()> holding) { impl_->loop.setHold(std::move(holding)); }

bool WindowBackend::isAsking() const { return impl_->asking; }

void WindowBackend::setPace(int framesPerInterval) { impl_->loop.setPace(framesPerInterval); }

int WindowBackend::pace() const { return impl_->loop.pace(); }

void WindowBackend::setFileDropped(std::function<void(const std::string&)> dropped) {
    impl_->fileDropped = std::move(dropped);
}

void WindowBackend::setFrameHook(std::function<void(int64_t)> hook) { impl_->loop.setFrameHook(std::move(hook)); }

void WindowBackend::setFrameHookHorizon(std::function<int64_t(int64_t)> firstBusyFrame) {
    impl_->loop.setFrameHookHorizon(std::move(firstBusyFrame));
}

#ifdef __EMSCRIPTEN__  // browser build
namespace {

// A pass now, when the page's loop sleeps longer than a frame (set while it runs).
std::function<void()> wakePage;

// How much later than the next frame's time a sleep through quiet frames ends.
constexpr int kPageQuietSlackMs = 2;

}  // namespace

void WindowBackend::Impl::pagePass(Impl& m) {
    if (m.loop.finished()) {
        m.interactive = false;
        wakePage = nullptr;
        emscripten_cancel_main_loop();
        emscripten_force_exit(0);
        return;
    }
    if (m.pageWait) m.loop.resume(*m.pageWait);
    m.pageWait = m.loop.pass();
    followPageSound();
    if (!m.pageWait) return;  // the next call ends the program
    // A sleep through quiet frames ends a little after the next frame's time rather than just
    // before it (the browser's timers may fire a millisecond early): that frame is stepped in the
    // same pass, not in one more a few milliseconds later.
    const int slack = m.pageWait->kind == LoopWait::Kind::Quiet ? kPageQuietSlackMs : 0;
    emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, static_cast<int>(std::ceil(m.pageWait->seconds * 1000)) + slack);
}

// Called by the page when something may have come for the program: what woke it is handled at
// once instead of after the rest of a sleep.
extern "C" EMSCRIPTEN_KEEPALIVE void vx_wake_loop() {
    if (wakePage) wakePage();
}
#endif

int WindowBackend::run(std::optional<int64_t> maxFrames) {
    Impl& m = *impl_;
    m.interactive = true;
#ifdef __EMSCRIPTEN__  // browser build
    // The page owns the loop: a timer calls a pass, and the next one after the wait that pass
    // asked for, sleeping through frames that change nothing as the window does (animation
    // frames barely come in a page that is not drawn on screen). Input, a resize or the page
    // shown again wakes it at once (pre.js calls vx_wake_loop). This never returns; the caller's
    // stack stays as it is while the page runs, and the end of the application exits the program.
    m.loop.start(maxFrames);
    wakePage = [&m] {
        if (m.pageWait && m.pageWait->kind != LoopWait::Kind::UntilDue) Impl::pagePass(m);
    };
    const int fps = static_cast<int>(std::lround(1.0 / Director::getInstance()->getAnimationInterval()));
    emscripten_set_main_loop_arg([](void* impl) { Impl::pagePass(*static_cast<Impl*>(impl)); }, &m, fps, 1);
    return 0;  // not reached
#endif
    m.loop.run(maxFrames);
    m.interactive = false;
    return 0;
}

bool WindowBackend::runFrames(int64_t frames) {
    Impl& m = *impl_;
    m.interactive = false;
    int64_t frame = Director::getInstance()->getTotalFrames();
    // A batch run steps on while a page is up.
    return m.loop.runFrames(frame, frames, {.hookSeesTheLast = false, .holds = false});
}

void WindowBackend::draw() {
    impl_->painter->invalidate();
    impl_->draw();
}

int64_t WindowBackend::presentedFrames() const { return impl_->presented; }

Image WindowBackend::readPixels() const {
    Image img;
    Size out = impl_->outputPixels();
    img.width = static_cast<int>(out.width);
    img.height = static_cast<int>(out.height);
    img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
    if (img.rgba.empty()) return img;
    if (SDL_RenderReadPixels(impl_->renderer.get(), nullptr, SDL_PIXELFORMAT_RGBA32, img.rgba.data(),
                             img.width * 4) != 0) {
        logTag("engine", "window: cannot read the pixels (%s)", SDL_GetError());
        img = Image{};
    }
    return img;
}

bool WindowBackend::saveScreenshot(const std::string& file, std::string* error) {
    impl_->draw();
    Image img = readPixels();
    if (img.rgba.empty()) {
        if (error) *error = std::string("cannot read the window's pixels: ") + SDL_GetError();
        return false;
    }
    bool ok = writePngFile(file, img);
    if (!ok && error) *error = "cannot write \"" + file + "\"";
    impl_->presentDrawn();
    return ok;
}

void WindowBackend::setFullscreen(bool on) {
    if (on && !isFullscreen()) impl_->windowed = impl_->screenRect();
    if (SDL_SetWindowFullscreen(impl_->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
        logTag("engine", "window: cannot switch full screen (%s)", SDL_GetError());
    impl_->redraw = true;
}

bool WindowBackend::isFullscreen() const {
    return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void WindowBackend::setFullscreenSwitched(std::function<void(bool)> switched) {
    impl_->fullscreenSwitched = std::move(switched);
}

WindowPlacement WindowBackend::placement() const {
    const bool fullscreen = isFullscreen();
    return {fullscreen ? impl_->windowed : impl_->screenRect(), fullscreen};
}

void WindowBackend::setAfterglowInk(std::function<InkGrid(const std::string&)> gridOf) {
    Impl* m = impl_.get();
    setAfterglow(false);
    // The interactive loop fades in real time; a batch run draws every frame and fades by
    // frames, so that its pictures are the same on every run.
    m->afterglow = std::make_unique<Afterglow>(std::move(gridOf), [m] {
        if (m->interactive) return secondsNow();
        auto* d = Director::getInstance();
        return static_cast<double>(d->getTotalFrames()) * d->getAnimationInterval();
    });
}

void WindowBackend::setAfterglow(bool on) {
    Impl& m = *impl_;
    if (!m.afterglow) return;
    if (on == afterglow()) return;
    m.afterglow->clear();
    m.painter->setAfterglow(on ? m.afterglow.get() : nullptr);
    m.redraw = true;
    logTag("window", "afterglow %s", on ? "on" : "off");
}

bool WindowBackend::afterglow() const { return impl_->painter->afterglow() != nullptr; }

void WindowBackend::setAfterglowSwitched(std::function<void(bool)> switched) {
    impl_->afterglowSwitched = std::move(switched);
}

void WindowBackend::setWindowSize(int width, int height) {
    SDL_SetWindowSize(impl_->window, width, height);
    impl_->redraw = true;
}

}  // namespace vx::sdl
