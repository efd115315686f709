// Diagnostic log. Lines carry a tag (the program names its own); on the desktop they go to
// standard error when enabled, and a capture sink lets the headless runner and tests read them.
#pragma once
#include <functional>
#include <string>

namespace vx {

using LogSink = std::function<void(const std::string& tag, const std::string& line)>;

// printf-style debug line with a tag.
void logTag(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void setLogToStderr(bool on);
// Adds a sink; returns an id for removeLogSink. Sinks are called on the calling thread.
int addLogSink(LogSink sink);
void removeLogSink(int id);

}  // namespace vx
