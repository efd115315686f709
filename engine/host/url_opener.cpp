/*
 * Checks a web address, records it and hands it to an opener program in a new process. openURL()
 * runs the check first, so the event, the log line and the child see only accepted addresses; the
 * on/off switch is read after the recording. The switch is atomic and the program name sits behind
 * a mutex, so settings may change while another thread opens an address.
 */
#include "engine/host/url_opener.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

#include "engine/events.h"
#include "engine/log.h"

#ifdef __EMSCRIPTEN__  // browser build
#include <emscripten.h>
#endif

extern char** environ;

namespace vx {
namespace {

std::atomic<bool> openerEnabled{true};

struct OpenerProgram {
    std::mutex mutex;
    std::string name = "xdg-open";
};
OpenerProgram& openerProgram() {
    static OpenerProgram* p = new OpenerProgram;  // never destroyed, like the other settings
    return *p;
}

bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The host part of the authority after the scheme: no user info, no port.
std::string hostOf(const std::string& rest) {
    // Cuts from the outside in: "u:p@h:80/x" becomes "u:p@h:80", then "h:80", then "h". The path
    // must go first, since it may hold '@' or ':' too.
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        // A bracketed host has colons of its own: "[a:b]:80" gives "a:b". Without the closing
        // bracket the host is empty, which isOpenableUrl() refuses.
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

#ifndef __EMSCRIPTEN__  // a browser starts no processes
// Waits for the child on a thread of its own, so the caller never blocks and no zombie stays.
void reapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            // A signal can interrupt the wait before the child has ended, so EINTR means wait
            // again.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        logTag("engine", "cannot wait for process %d: %s", static_cast<int>(pid), e.what());
    }
}
#endif

// The address as it may go into a log line: control bytes shown as \xNN.
std::string printable(const std::string& s) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20; UTF-8
    // text passes unchanged.
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

bool isOpenableUrl(const std::string& url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    size_t schemeLength;
    if (startsWithNoCase(url, "http://")) {
        schemeLength = 7;
    } else if (startsWithNoCase(url, "https://")) {
        schemeLength = 8;
    } else {
        return false;
    }
    return !hostOf(url.substr(schemeLength)).empty();
}

void setUrlOpenerEnabled(bool on) { openerEnabled = on; }
bool urlOpenerEnabled() { return openerEnabled; }

void setUrlOpenerProgram(std::string program) {
    std::lock_guard<std::mutex> lock(openerProgram().mutex);
    openerProgram().name = std::move(program);
}

pid_t spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
#ifdef __EMSCRIPTEN__  // browser build: no processes
    logTag("engine", "cannot start \"%s\" in a browser", argv[0].c_str());
    return -1;
#else
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn
    // returns. The list must end with a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Keep our files (the store's database, sockets) out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits the calling thread's blocked signals and any ignored ones. It starts
    // instead with nothing blocked and with SIGPIPE at its default action.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and the default set above would have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        logTag("engine", "cannot start \"%s\": %s", argv[0].c_str(), std::strerror(err));
        return -1;
    }
    reapInBackground(pid);
    return pid;
#endif
}

bool openURL(const std::string& url) {
    if (!isOpenableUrl(url)) {
        logTag("engine", "refused to open URL \"%s\": only http and https addresses are opened",
               printable(url).c_str());
        return false;
    }
    EventLog::instance().record("url", url);
    logTag("host", "open URL %s", url.c_str());
    if (!openerEnabled) return true;
#ifdef __EMSCRIPTEN__  // browser build: a new tab (allowed while a key or touch is fresh)
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    return true;
#endif
    // The name is copied so that the lock is not held while the process starts.
    std::string program;
    {
        std::lock_guard<std::mutex> lock(openerProgram().mutex);
        program = openerProgram().name;
    }
    // True means the opener started; its own exit status is not looked at.
    return spawnDetached({program, url}) > 0;
}

}  // namespace vx
