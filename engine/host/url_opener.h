// Opening a web address in the system's browser. Only http and https addresses with a host
// and without spaces or control characters are opened; anything else is refused and logged.
// The opener program gets the address as its own argument (no shell) and is not waited for.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace vx {

// Opens the address; records a "url" event when it is accepted. Returns false when the
// address is refused or the opener could not be started.
bool openURL(const std::string& url);

// True for the addresses openURL accepts.
bool isOpenableUrl(const std::string& url);

// With the opener off (headless runner, tests) accepted addresses are only recorded.
void setUrlOpenerEnabled(bool on);
bool urlOpenerEnabled();

// The program that opens an address ("xdg-open" unless set), looked up on PATH.
void setUrlOpenerProgram(std::string program);

// Starts argv[0] (looked up on PATH) with these arguments, stdin from /dev/null and no other
// inherited descriptors, without a shell and without waiting. The child is reaped in the
// background so no zombie is left. Returns its pid, or -1 when it could not be started.
pid_t spawnDetached(const std::vector<std::string>& argv);

}  // namespace vx
