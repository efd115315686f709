// The program's window on a real X display with a window manager (Xvfb and openbox, started by
// this test program): the window manager resizes it, F11 takes the whole display, another
// window takes the focus, "Quit?" is answered with real key presses and clicks (xdotool), and
// the window's size, place and full screen come back at the next start. The pictures are read
// back from the X server, as a screenshot would. Skipped where Xvfb, openbox or xdotool is
// missing (tools/install-deps.sh installs them).
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/sdl/window_run.h"
#include "tests/sdl/x_screen.h"

#include "engine/image.h"
#include "engine/label.h"
#include "engine/store/key_value_store.h"
#include "frame/console_command.h"
#include "games/shell/game_scene.h"
#include "home/home_scene.h"
#include "save/display_settings.h"

namespace window_test {
namespace {

using Clock = std::chrono::steady_clock;

// The display's size: a common monitor's.
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A program started in the background; stopped (by its own id) when this goes.
class Child {
public:
    Child() = default;
    // argv[0] is looked up on PATH. keepFd stays open in the child (-1: none).
    explicit Child(const std::vector<std::string>& argv, int keepFd = -1) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keepFd) ::close(fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child& operator=(Child&& other) noexcept {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
        return *this;
    }
    ~Child() { stop(); }
    bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// What a command prints, without its last newline.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The X display with its window manager, for every test of this program.
struct VirtualDesktop {
    Child server, manager;
    std::string display;  // ":N"
    std::string missing;  // what is not installed
    std::string failed;   // why it did not start

    VirtualDesktop() {
        for (const char* program : {"Xvfb", "openbox", "xdotool", "xprop", "xmessage"})
            if (!onPath(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
        if (!missing.empty()) {
            missing += " not installed (tools/install-deps.sh installs them)";
            return;
        }
        // A display number of this process's own (Xvfb's own choice races with the other test
        // programs starting at the same moment); another one if it is taken.
        for (int attempt = 0; attempt < 5; ++attempt) {
            failed.clear();
            if (start(1000 + (static_cast<int>(::getpid()) * 7 + attempt * 4001) % 30000)) return;
        }
    }

private:
    bool start(int number) {
        manager.stop();
        server.stop();
        display.clear();
        // Xvfb writes the display's number when it takes connections (and ends if it is taken).
        int fds[2];
        if (::pipe(fds) != 0) {
            failed = "no pipe";
            return false;
        }
        server = Child({"Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                        std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24", "-nolisten", "tcp"},
                       fds[1]);
        ::close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char written[32] = {};
        if (::poll(&p, 1, 30000) == 1 && ::read(fds[0], written, sizeof written - 1) > 0 && std::atoi(written) == number)
            display = ":" + std::to_string(number);
        ::close(fds[0]);
        if (display.empty()) {
            failed = "Xvfb did not start on :" + std::to_string(number);
            return false;
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        manager = Child({"openbox"});
        // The window manager is there once it names itself on the root window.
        waitFor([&] {
            return !server.running() || !manager.running() ||
                   output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        }, 30);
        if (server.running() && manager.running() &&
            output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos)
            return true;
        failed = "openbox did not start on " + display + (server.running() ? "" : " (Xvfb ended)") +
                 (manager.running() ? "" : " (openbox ended)");
        return false;
    }
};

VirtualDesktop& desktop() {
    static VirtualDesktop d;
    return d;
}

// Writes a picture as a PNG (for the README's screenshots).
void savePicture(const vx::Image& picture, const std::string& file) { vx::writePngFile(file, picture); }

class DesktopTest : public WindowTest {
protected:
    void SetUp() override {
        if (!desktop().missing.empty()) GTEST_SKIP() << desktop().missing;
        if (!desktop().failed.empty()) GTEST_FAIL() << desktop().failed;
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        WindowTest::SetUp();
    }

    // The program's window, once it shows ("" when it does not).
    static std::string windowId() {
        std::string id;
        waitFor([&] { return !(id = output("xdotool search --onlyvisible --name '^Vexmo$' | head -1")).empty(); }, 5);
        return id;
    }
    static void xdotool(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
};

bool isGamePaused() {
    auto* g = dynamic_cast<brick::GameScene*>(brick::findConsoleView(vx::Director::getInstance()->getRunningScene()));
    return g && g->getState() == brick::GAME_PAUSED && g->getPauseIcon()->isVisible();
}

// Ends a run that waits too long for the window manager.
void endRun() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// Resized by the window manager, or full screen with F11: the X server shows what the window
// drew, the console in the largest 9:16 box with black bars, and the board has no seams.
TEST_F(DesktopTest, ResizedByTheWindowManagerOrFullScreenTheConsoleIsLetterboxedWithoutSeams) {
    struct Case {
        const char* name;
        std::string action;  // xdotool's, on the window WINDOW
        int width, height;   // the window's inside afterwards
        const char* shot;    // kept as the README's picture with VEXMO_SHOTS_DIR
    };
    const Case cases[] = {{"resized", "windowsize WINDOW 900 560", 900, 560, nullptr},
                          {"full screen", "windowactivate --sync WINDOW key F11", kScreenWidth, kScreenHeight, "fullscreen.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner::Options o = baseOptions(std::string("shape_") + c.name);
        o.game = 0;  // the construction game: its first piece at the top, the lower rows empty
        o.level = 2;
        o.frames = 100000;
        // Not a first start: the hint "F1: keys" would stand over the board that is read.
        vx::openDeviceStore(o.dataDir)->setBool("KEYS_HINT_SHOWN", true);
        const vx::Size scene{540, 960};
        enum { Starting, Asked, Done } step = Starting;
        std::string id;
        int settled = 0;
        vx::Image drawn, shown;
        SeamCheck seams;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (Clock::now() > deadline) return endRun();
            if (step == Starting && frame >= 20) {
                id = windowId();
                std::string action = c.action;
                action.replace(action.find("WINDOW"), 6, id);
                xdotool(action);
                step = Asked;
            } else if (step == Asked) {
                const vx::Size now = window.windowSize();
                if (now.width != c.width || now.height != c.height) return;
                if (++settled < 10) return;
                // What the window presented last, and what the X server shows of it.
                drawn = window.readPixels();
                shown = grabWindow(std::stoul(id));
                seams = checkSeams(window, scene);
                if (c.shot)
                    if (const char* shots = std::getenv("VEXMO_SHOTS_DIR")) savePicture(shown, (fs::path(shots) / c.shot).string());
                step = Done;
                endRun();
            }
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        ASSERT_EQ(step, Done) << "the window never became " << c.width << "x" << c.height;
        ASSERT_EQ(shown.width, c.width);
        ASSERT_EQ(shown.height, c.height);
        EXPECT_TRUE(shown.rgba == drawn.rgba) << "the screen shows another picture than the window drew";
        // Black bars beside the 9:16 box, the console's body inside it.
        vx::sdl::Letterbox box{scene, {static_cast<float>(c.width), static_cast<float>(c.height)}};
        const vx::Rect area = box.area();
        ASSERT_GE(area.minX(), 10);
        auto at = [&](int x, int y) {
            const uint8_t* p = &shown.rgba[(static_cast<size_t>(y) * shown.width + x) * 4];
            return vx::Color4B{p[0], p[1], p[2], p[3]};
        };
        for (int y : {0, c.height / 2, c.height - 1}) {
            EXPECT_EQ(at(static_cast<int>(area.minX()) - 2, y), (vx::Color4B{0, 0, 0, 255}));
            EXPECT_EQ(at(static_cast<int>(area.maxX()) + 1, y), (vx::Color4B{0, 0, 0, 255}));
        }
        EXPECT_NE(at(static_cast<int>(area.midX()), c.height / 2), (vx::Color4B{0, 0, 0, 255}));
        EXPECT_GT(seams.checked, 1000);
        EXPECT_EQ(seams.gaps, 0) << "what is under the board shows through, first at " << seams.firstGap;
        resetEngine();
    }
}

// Another window taking the focus pauses a game in play (the icon shows); the game stays paused
// when the focus comes back, until S/P.
TEST_F(DesktopTest, AnotherWindowTakingTheFocusPausesTheGameUntilThePlayerGoesOn) {
    runner::Options o = baseOptions("focus");
    o.game = 1;  // the tank battle
    o.level = 2;
    o.frames = 100000;
    enum { Playing, Away, Back, Resumed, Done } step = Playing;
    std::string ours, theirs;
    Child other;
    int passes = 0;
    int64_t awayAt = -1;
    std::vector<std::string> seen;
    auto note = [&](const char* when) { seen.push_back(std::string(when) + (isGamePaused() ? ": paused" : ": playing")); };
    const auto deadline = Clock::now() + std::chrono::seconds(25);
    WindowRunHooks hooks;
    hooks.beforeFrame = [&](vx::sdl::WindowBackend&, int64_t frame) {
        if (Clock::now() > deadline) return endRun();
        if (step == Playing && frame >= 60) {
            ours = windowId();
            note("playing");
            other = Child({"xmessage", "-name", "other", "-title", "Another window", "another window"});
            waitFor([&] { return !(theirs = output("xdotool search --onlyvisible --name '^Another window$' | head -1")).empty(); }, 5);
            xdotool("windowactivate --sync " + theirs);
            step = Away;
        } else if (step == Away) {
            if (!isGamePaused()) return;
            if (awayAt < 0) awayAt = frame;
            if (++passes < 20) return;
            EXPECT_EQ(frame, awayAt) << "the game went on in the background";
            note("away");
            xdotool("windowactivate --sync " + ours);
            passes = 0;
            step = Back;
        } else if (step == Back && ++passes == 40) {
            note("back");
            xdotool("key Return");  // S/P
            passes = 0;
            step = Resumed;
        } else if (step == Resumed && (!isGamePaused() || ++passes == 200)) {
            note("after S/P");
            step = Done;
            endRun();
        }
    };
    ASSERT_EQ(runWindow(o, hooks), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"playing: playing", "away: paused", "back: paused", "after S/P: playing"}));
}

// "Quit?" (the back key at the selector) answered with the keyboard and the mouse.
TEST_F(DesktopTest, QuitIsAnsweredWithRealKeysAndClicks) {
    struct Case {
        const char* name;
        std::string keys;  // xdotool's key names, or "" to click
        int click;         // the page's button: 0 yes, 1 no
        bool ends;
    };
    const Case cases[] = {{"key n", "n", -1, false},
                          {"key y", "y", -1, true},
                          {"Return (No is chosen at the start)", "Return", -1, false},
                          {"Right, Return", "Right Return", -1, true},
                          {"click No", "", 1, false},
                          {"click Yes", "", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner::Options o = baseOptions(std::string("quit") + std::to_string(&c - cases));
        o.frames = 100000;
        enum { Starting, Asking, Answered, Done } step = Starting;
        std::string id;
        int passes = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            auto* d = vx::Director::getInstance();
            if (Clock::now() > deadline) return endRun();
            if (step == Starting && frame >= 20) {
                id = windowId();
                xdotool("windowactivate --sync " + id + " key Escape");
                step = Asking;
            } else if (step == Asking && d->isOverlayModal() && ++passes == 5) {
                if (!c.keys.empty()) {
                    xdotool("key " + c.keys);
                } else {
                    auto buttons = pageButtons();
                    ASSERT_EQ(buttons.size(), 2u);
                    const vx::Rect r = buttons[static_cast<size_t>(c.click)]->getWorldBoundingBox();
                    const vx::Vec2 p = window.sceneToWindow({r.midX(), r.midY()});
                    xdotool("mousemove --window " + id + " " + std::to_string(static_cast<int>(p.x)) + " " +
                            std::to_string(static_cast<int>(p.y)) + " click 1");
                }
                passes = 0;
                step = Answered;
            } else if (step == Answered && !d->getOverlay() && ++passes == 30) {
                step = Done;  // went on
                endRun();
            }
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        if (c.ends) {
            EXPECT_EQ(step, Answered) << "yes ends the program";
        } else {
            EXPECT_EQ(step, Done) << "no takes the question away and the console goes on";
        }
        resetEngine();
    }
}

// Two quick Escapes in a game (real key presses): the game is saved and the selector shows, then
// "Quit?" asks, with No lit; Return answers no and the selector goes on, Y ends the program.
TEST_F(DesktopTest, TwoQuickEscapesInAGameSaveItAndAskToQuit) {
    struct Case {
        const char* name;
        std::string answer;  // xdotool's key names
        bool ends;
    };
    const Case cases[] = {{"Return: No is chosen", "Return", false}, {"y", "y", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner::Options o = baseOptions(std::string("back_twice") + std::to_string(&c - cases));
        o.game = 4;  // the shooter
        o.level = 1;
        o.frames = 100000;
        enum { Playing, Asking, Answered, Done } step = Playing;
        bool selectorUnder = false;  // the selector is what the question stands over
        vx::Color4B yes{}, no{};
        int passes = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            auto* d = vx::Director::getInstance();
            if (Clock::now() > deadline) return endRun();
            if (step == Playing && frame >= 30) {
                xdotool("windowactivate --sync " + windowId() + " key Escape Escape");
                step = Asking;
            } else if (step == Asking && d->isOverlayModal() && ++passes == 5) {
                selectorUnder = d->getRunningScene()->getChildByName(brick::kHomeLayerName) != nullptr;
                window.draw();
                const vx::Image picture = window.readPixels();
                auto buttons = pageButtons();
                ASSERT_EQ(buttons.size(), 2u);
                auto inside = [&](vx::Button* b) {  // just off its caption
                    const vx::Rect r = b->getWorldBoundingBox();
                    return colourAt(window, picture, {r.minX() + 0.1f * r.size.width, r.midY()});
                };
                yes = inside(buttons[0]);
                no = inside(buttons[1]);
                xdotool("key " + c.answer);
                passes = 0;
                step = Answered;
            } else if (step == Answered && !d->getOverlay() && ++passes == 30) {
                step = Done;  // went on
                endRun();
            }
        };
        ASSERT_EQ(runWindow(o, hooks), 0);
        EXPECT_NE(step, Playing);
        EXPECT_NE(step, Asking) << "two quick Escapes in a game did not ask \"Quit?\"";
        EXPECT_EQ(yes, (vx::Color4B{158, 173, 134, 255})) << "Yes is not lit";
        EXPECT_EQ(no, (vx::Color4B{24, 28, 20, 255})) << "No is lit";
        EXPECT_TRUE(selectorUnder) << "the first Escape shows the selector";
        EXPECT_EQ(step, c.ends ? Answered : Done);
        resetEngine();
    }
}

// The window comes back where it was, as big as it was, full screen if it was; a size asked for
// wins; a place on no display now is not used.
TEST_F(DesktopTest, TheWindowsSizePlaceAndFullScreenComeBackAtTheNextStart) {
    struct Start {
        vx::sdl::WindowPlacement first;  // at the first frame
        vx::sdl::WindowPlacement last;   // when it ended
    };
    // One run to frame 30 in the store "kept"; `act` (xdotool's, on WINDOW) at frame 10, then
    // until the window is `until` (if set).
    auto start = [&](int width, int height, const std::string& act,
                     std::function<bool(vx::sdl::WindowBackend&)> until) {
        Start s;
        runner::Options o = baseOptions("kept");
        o.width = width;
        o.height = height;
        o.frames = 100000;
        bool acted = false;
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        WindowRunHooks hooks;
        hooks.beforeFrame = [&](vx::sdl::WindowBackend& window, int64_t frame) {
            if (Clock::now() > deadline) {
                ADD_FAILURE() << "the window manager did not do " << act;
                return endRun();
            }
            if (frame == 0) s.first = window.placement();
            if (frame < 10) return;
            if (!acted && !act.empty()) {
                std::string a = act;
                for (size_t at; (at = a.find("WINDOW")) != std::string::npos;) a.replace(at, 6, windowId());
                xdotool(a);
                acted = true;
            }
            if (frame >= 30 && (!until || until(window))) {
                s.last = window.placement();
                endRun();
            }
        };
        EXPECT_EQ(runWindow(o, hooks), 0);
        resetEngine();
        return s;
    };
    auto isAt = [](int x, int y, int w, int h) {
        return [=](vx::sdl::WindowBackend& window) {
            const vx::sdl::ScreenRect r = window.placement().window;
            return r.x == x && r.y == y && r.width == w && r.height == h;
        };
    };
    auto same = [](const vx::sdl::ScreenRect& a, const vx::sdl::ScreenRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };

    // Moved and resized by the window manager (xdotool moves its frame; the window inside is a
    // little lower and to the right, wherever this window manager's frame puts it).
    const Start moved = start(0, 0, "windowsize WINDOW 600 720 windowmove WINDOW 300 120", [](vx::sdl::WindowBackend& w) {
        const vx::sdl::ScreenRect r = w.placement().window;
        return r.width == 600 && r.height == 720 && r.x >= 300 && r.x < 340 && r.y >= 120 && r.y < 180;
    });
    const vx::sdl::ScreenRect kept = moved.last.window;
    ASSERT_EQ(kept.width, 600);

    const Start again = start(0, 0, "windowactivate --sync WINDOW key F11",
                              [](vx::sdl::WindowBackend& w) { return w.isFullscreen(); });
    EXPECT_TRUE(same(again.first.window, kept)) << again.first.window.x << "," << again.first.window.y;
    EXPECT_FALSE(again.first.fullscreen);
    EXPECT_TRUE(again.last.fullscreen);
    EXPECT_TRUE(same(again.last.window, kept)) << "full screen keeps the window's own place and size";

    // Full screen, and back to the same window with F11.
    const Start full = start(0, 0, "windowactivate --sync WINDOW key F11",
                             [&](vx::sdl::WindowBackend& w) { return !w.isFullscreen() && isAt(kept.x, kept.y, 600, 720)(w); });
    EXPECT_TRUE(full.first.fullscreen);
    EXPECT_FALSE(full.last.fullscreen);
    EXPECT_TRUE(same(full.last.window, kept));

    // A size asked for wins (the place stays).
    const Start asked = start(450, 800, "", nullptr);
    EXPECT_EQ(asked.first.window.width, 450);
    EXPECT_EQ(asked.first.window.height, 800);
    EXPECT_FALSE(asked.first.fullscreen);

    // A place kept from a display that is gone: the window opens on this one.
    vx::setDeviceStore(vx::makeMemoryStore());  // the last run's lets go of the folder
    vx::setDeviceStore(vx::openDeviceStore((dir_ / "kept").string()));
    brick::saveWindow(4000, 2500, 600, 720, false);
    vx::setDeviceStore(vx::makeMemoryStore());
    const vx::sdl::ScreenRect elsewhere = start(0, 0, "", nullptr).first.window;
    EXPECT_EQ(elsewhere.width, 600);
    EXPECT_TRUE(vx::sdl::showsOnADisplay(elsewhere, {{0, 0, kScreenWidth, kScreenHeight}}))
        << elsewhere.x << "," << elsewhere.y;
}

}  // namespace
}  // namespace window_test
