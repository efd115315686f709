// The desktop host, the exit request and opening web addresses.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/events.h"
#include "engine/host/desktop_host.h"
#include "engine/host/host_bridge.h"
#include "engine/host/url_opener.h"
#include "engine/log.h"

namespace {

using vx::RecordedEvent;

// The event log, log sinks, exit handler, host bridge and URL opener outlive a test, so SetUp
// starts from a known state and TearDown undoes what a test may have set. With the opener off, a
// test can call openURL without starting a program.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        vx::EventLog::instance().setEnabled(true);
        vx::EventLog::instance().clear();
        vx::setUrlOpenerEnabled(false);
        // The sink captures this, so TearDown must remove it before log_ and logMutex_ are
        // destroyed.
        sink_ = vx::addLogSink([this](const std::string&, const std::string& line) {
            // Some tests call the engine from several threads, so the sink and logged() share this
            // lock.
            std::lock_guard<std::mutex> lock(logMutex_);
            log_.push_back(line);
        });
    }
    void TearDown() override {
        vx::removeLogSink(sink_);
        // The handlers capture locals of a test body by reference. Those are gone once the body
        // returns, so the handler must be dropped here.
        vx::setExitApplicationHandler(nullptr);
        vx::setHostBridge(nullptr);
        vx::setUrlOpenerProgram("xdg-open");
        vx::setUrlOpenerEnabled(false);
        vx::EventLog::instance().setEnabled(false);
        vx::EventLog::instance().clear();
    }
    // Frame numbers are zeroed so that comparisons rest on the kind and text alone. The URL table
    // relies on take() emptying the log, since it expects exactly one event per accepted address.
    std::vector<RecordedEvent> events() {
        auto all = vx::EventLog::instance().take();
        for (auto& e : all) e.frame = 0;
        return all;
    }
    bool logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex_);
        for (const auto& line : log_)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    void callAll(vx::HostBridge& host) {
        const std::string cls = "org/vexmo/game/AppActivity";
        host.callStaticVoid(cls, "showFbCompleteAd", "()V");
        host.callStaticVoidWithString(cls, "logEventWithFirebase", "(Ljava/lang/String;)V",
                                      "Select_game_from_home");
        host.callStaticVoid(cls, "showConfirmDialog", "()V");
    }

    int sink_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

TEST_F(HostTest, DesktopHostRecordsAndLogsEachCall) {
    vx::DesktopHost host;
    callAll(host);
    // The string argument follows the method name after a space; the class and the signature are
    // not part of the event.
    EXPECT_EQ(events(), (std::vector<RecordedEvent>{
                            {"host", "showFbCompleteAd", 0},
                            {"host", "logEventWithFirebase Select_game_from_home", 0},
                            {"host", "showConfirmDialog", 0},
                        }));
    EXPECT_TRUE(logged("logEventWithFirebase Select_game_from_home"));
}

TEST_F(HostTest, TheProcessBridgeIsADesktopHostUntilSet) {
    callAll(vx::hostBridge());
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(HostTest, OnlyAYesToTheConfirmationEndsTheApplication) {
    int exits = 0;
    vx::setExitApplicationHandler([&] { ++exits; });
    std::vector<bool> answers;
    // The index is the number of exits so far. Both questions read answers[0], because exits is
    // still 0 when each is asked. After the yes it is 1, so a further question would make at(1)
    // throw on the one-element vector.
    vx::DesktopHost host([&](std::function<void(bool)> answer) { answer(answers.at(exits)); });

    answers = {false};
    host.callStaticVoid("org/vexmo/game/AppActivity", "showConfirmDialog", "()V");
    EXPECT_EQ(exits, 0);
    answers = {true};
    host.callStaticVoid("org/vexmo/game/AppActivity", "showConfirmDialog", "()V");
    EXPECT_EQ(exits, 1);
    // Other calls ask nothing.
    host.callStaticVoid("org/vexmo/game/AppActivity", "showFbCompleteAd", "()V");
    EXPECT_EQ(exits, 1);
}

TEST_F(HostTest, WithoutAProviderTheAnswerIsNo) {
    int exits = 0;
    vx::setExitApplicationHandler([&] { ++exits; });
    vx::DesktopHost host;
    host.callStaticVoid("org/vexmo/game/AppActivity", "showConfirmDialog", "()V");
    EXPECT_EQ(exits, 0);
}

TEST_F(HostTest, ALateYesFromAnotherThreadStillEndsTheApplication) {
    // Atomic because the handler runs on the dialog thread.
    std::atomic<bool> exitRequested{false};
    vx::setExitApplicationHandler([&] { exitRequested = true; });
    std::function<void(bool)> pending;
    // The provider keeps the callback instead of calling it, so the host call returns with the
    // question unanswered.
    vx::DesktopHost host([&](std::function<void(bool)> answer) { pending = std::move(answer); });

    host.callStaticVoid("org/vexmo/game/AppActivity", "showConfirmDialog", "()V");
    EXPECT_FALSE(exitRequested);  // the question is still open
    // Calling an empty std::function throws, and on the dialog thread that would end the whole
    // test program.
    ASSERT_TRUE(pending);
    std::thread dialog([&] { pending(true); });
    dialog.join();
    EXPECT_TRUE(exitRequested);
}

TEST_F(HostTest, ExitRequestsFromManyThreadsAreAllDelivered) {
    std::atomic<int> requests{0};
    // Both handlers add to the same counter, so the total is 4 threads x 100 requests = 400
    // whichever handler gets each one. A lower count means a request was lost during the swap.
    vx::setExitApplicationHandler([&] { ++requests; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) vx::exitApplication();
        });
    // Replacing the handler while requests arrive must be safe; both count.
    vx::setExitApplicationHandler([&] { ++requests; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(requests, 400);
}

TEST_F(HostTest, AHandlerMayReplaceItself) {
    int calls = 0;
    // The handler replaces itself while it runs. Calling it under a lock that the setter also
    // takes would deadlock here.
    vx::setExitApplicationHandler([&] {
        ++calls;
        vx::setExitApplicationHandler(nullptr);
    });
    vx::exitApplication();
    vx::exitApplication();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(logged("exitApplication: nothing to end"));
}

// opened is the expected answer of both isOpenableUrl and openURL.
struct UrlCase {
    const char* url;
    bool opened;
};

TEST_F(HostTest, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
    const UrlCase cases[] = {
        {"http://example.org", true},
        {"https://example.org/vexmo?x=1#top", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"HtTp://example.org:8080/p", true},
        {"https://[::1]:8080/", true},
        {"https://user@example.org/", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.org/", false},
        {"http://", false},
        {"https://", false},
        {"https:///path", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"http:/example.org", false},
        {"httpx://example.org", false},
        {"https://x y", false},
        {"https://a\n", false},
        {"https://a\tb", false},
        {"https://a\x7f", false},
        {" https://example.org", false},
        {"-https://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(vx::isOpenableUrl(c.url), c.opened);
        // The opener is off, yet an accepted address still returns true and is recorded; a refused
        // one returns false and leaves no event.
        EXPECT_EQ(vx::openURL(c.url), c.opened);
        auto recorded = events();
        if (c.opened)
            EXPECT_EQ(recorded, (std::vector<RecordedEvent>{{"url", c.url, 0}}));
        else
            EXPECT_TRUE(recorded.empty());
    }
    // The newline in the refused address is expected as the four characters \x0a, so one address
    // stays on one log line.
    EXPECT_TRUE(logged("refused to open URL \"https://a\\x0a\""));
}

// Waits until the child is gone: a zombie still answers kill(pid, 0).
bool reaped(pid_t pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(HostTest, SpawnedProgramsAreReaped) {
    pid_t pid = vx::spawnDetached({"true"});
    // reaped() needs a positive pid: to kill, 0 and -1 stand for groups of processes, not for one
    // child.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(reaped(pid));
}

TEST_F(HostTest, TheOpenerGetsTheAddressAsOneArgumentWithoutAShell) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's directory.
    fs::path dir = fs::path(::testing::TempDir()) / ("vexmo_opener_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path script = dir / "opener";
    {
        // The inner scope closes the file before it is run; Linux can refuse to execute a file
        // that is still open for writing.
        std::ofstream out(script);
        // The script writes its argument count, a bar and its first argument. It renames the
        // finished file into place, so the loop below can't read a half-written result.
        out << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    vx::setUrlOpenerProgram(script.string());
    vx::setUrlOpenerEnabled(true);

    // Shell syntax in an address must reach the opener as plain text.
    const std::string url = "https://example.org/a;touch${IFS}pwned&b=$(id)`id`|x'\"<>*";
    ASSERT_TRUE(vx::openURL(url));
    fs::path result = dir / "opener.out";
    // The opener runs on its own after openURL returns, so its result is polled for, again for
    // about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(result); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(result);
    std::stringstream got;
    got << in.rdbuf();
    // The leading 1 is the argument count: the address was not split at its semicolon, ampersand
    // or bar.
    EXPECT_EQ(got.str(), "1|" + url);
    // A shell would have run the touch command inside the address and left this file behind.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
    EXPECT_EQ(events(), (std::vector<RecordedEvent>{{"url", url, 0}}));
    fs::remove_all(dir);
}

TEST_F(HostTest, AMissingOpenerIsLogged) {
    vx::setUrlOpenerProgram("vexmo-no-such-opener");
    vx::setUrlOpenerEnabled(true);
    // The address itself is acceptable; false here comes from the failed start, which is known
    // before openURL returns.
    EXPECT_FALSE(vx::openURL("https://example.org/"));
    EXPECT_TRUE(logged("cannot start \"vexmo-no-such-opener\""));
}

}  // namespace
