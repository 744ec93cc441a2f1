// orvane's start-up: `run` builds the application and runs its event loop.
// The process entry that calls it is src/main.cpp.
#pragma once

#include <functional>
#include <memory>

#include "skiff/core/app.hpp"

namespace orvane {

// Builds the application and runs the event loop; ends the process.
[[noreturn]] void run();

// The start-up sequence with its replaceable parts, for tests: the context
// builder and the engine backend. Returns the process exit code.
struct RunOptions {
  std::function<void(skiff::Context&)> build_context;
  std::function<std::unique_ptr<skiff::Platform>()> make_platform;
  // Makes the plug-in of each name registered, in order "sql", "fs", "http",
  // "opener" (default: skiff's own); none for a name ends start-up with a panic.
  std::function<std::unique_ptr<skiff::Plugin>(const char* name)> make_plugin;
};
int run_with(const RunOptions& options);

// Texts of the start-up failures.
inline constexpr const char kContextThreadName[] = "skiff generated context creation";
inline constexpr const char kContextPanicMessage[] = "skiff's generated context panicked during its creation";
inline constexpr const char kBuildFailureMessage[] = "error while running skiff application";

}  // namespace orvane
