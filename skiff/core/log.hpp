// Leveled log facility of the shell. No sink is installed by default, so log
// lines are written nowhere; `install_stderr_sink_from_env` adds one when the
// user asks for it with SKIFF_LOG (error, warn, info, debug or trace).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace skiff::log {

enum class Level { error = 1, warn = 2, info = 3, debug = 4, trace = 5 };

using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function removes it) and the highest level it receives.
void set_sink(Sink sink, Level max_level);
bool enabled(Level level);
// Hands the line to the sink with the target and message made printable
// (skiff::printable): the values in a message come from requests, pages and
// files, and a control character in one must neither start a forged line nor
// drive the terminal.
void write(Level level, std::string_view target, std::string_view message);

// Reads SKIFF_LOG; when it names a level, lines up to it go to standard error.
void install_stderr_sink_from_env();

std::string_view level_name(Level level);

}  // namespace skiff::log
