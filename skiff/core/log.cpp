/*
 * Keeps one process-wide sink and level cap behind a single mutex. Sink calls happen under that
 * lock, so they never overlap. A sink must not log itself, since the mutex is not recursive. Lower
 * level numbers are more severe: with the cap at info, error, warn and info pass, while debug and
 * trace are dropped.
 */
#include "skiff/core/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "skiff/core/text.hpp"

namespace skiff::log {
namespace {
std::mutex g_mutex;
Sink g_sink;
Level g_max = Level::error;
bool g_any = false;
}  // namespace

void set_sink(Sink sink, Level max_level) {
  std::lock_guard lock(g_mutex);
  // Records whether a sink exists, so an empty function is never called.
  g_any = static_cast<bool>(sink);
  g_sink = std::move(sink);
  g_max = max_level;
}

bool enabled(Level level) {
  std::lock_guard lock(g_mutex);
  return g_any && level <= g_max;
}

void write(Level level, std::string_view target, std::string_view message) {
  std::lock_guard lock(g_mutex);
  if (g_any && level <= g_max) g_sink(level, printable(target), printable(message));
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

void install_stderr_sink_from_env() {
  // An unset or unrecognised value leaves any installed sink as it is. Matching is exact, so
  // "INFO" is ignored.
  const char* value = std::getenv("SKIFF_LOG");
  if (value == nullptr) return;
  std::string_view v(value);
  Level level;
  if (v == "error") level = Level::error;
  else if (v == "warn") level = Level::warn;
  else if (v == "info") level = Level::info;
  else if (v == "debug") level = Level::debug;
  else if (v == "trace") level = Level::trace;
  else return;
  set_sink(
      [](Level l, std::string_view target, std::string_view message) {
        // %.*s is used because string_views need not end in NUL.
        std::fprintf(stderr, "[%.*s %.*s] %.*s\n", static_cast<int>(level_name(l).size()), level_name(l).data(),
                     static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()), message.data());
      },
      level);
}

}  // namespace skiff::log
