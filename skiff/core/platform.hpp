// What the shell core needs of the engine backend: the event loop, windows
// with their webviews, and the window operations the core command groups
// expose. The backend (platform/gtk for WebKitGTK) implements it; the core
// never includes an engine header.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "skiff/base/result.hpp"
#include "skiff/core/context.hpp"

namespace skiff {

class App;

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates the event loop. Called once while the application is built.
  virtual Result<void> init() = 0;
  // Whether the browser engine is usable; asked once while building.
  virtual bool engine_available() = 0;
  // The origin the engine gives every page of the app scheme `app_scheme`
  // (App::page_origin); asked once while building.
  virtual std::string page_origin(std::string_view app_scheme) const = 0;

  // Enters the event loop; `on_ready` runs once on the main thread when the
  // loop is ready. Returns the loop's exit code when the loop ends.
  virtual int run(App& app, std::function<void()> on_ready) = 0;
  // Runs `task` on the main thread (from any thread).
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the main thread once `delay` has passed (from the main
  // thread, while the loop runs; dropped when the loop ends first).
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the event loop with `code`.
  virtual void exit(int code) = 0;

  // Creates a window and its webview from its settings.
  virtual Result<void> create_window(App& app, const WindowConfig& config) = 0;

  // Window operations by window label.
  virtual Result<void> window_center(std::string_view label) = 0;
  virtual Result<void> window_minimize(std::string_view label) = 0;
  virtual Result<void> window_close(std::string_view label) = 0;
};

// The backend linked into the program (defined by the platform library).
std::unique_ptr<Platform> make_platform();

}  // namespace skiff
