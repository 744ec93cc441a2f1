// Plug-ins: named units that add commands (addressed as
// "plugin:<name>|<command>"), a page script and a set-up step to the shell.
// The shell's own command groups (path, event, window, ...) are plug-ins too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "skiff/base/result.hpp"
#include "skiff/core/invoke.hpp"

namespace skiff {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // A script injected into every page at document start, if any.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
  // Runs once while the application is built, with the plug-in's settings
  // (null when the context has none for it).
  virtual Result<void> setup(App& app, const Json& settings) {
    (void)app;
    (void)settings;
    return {};
  }
  // Offers one command (the part after "|"). Returns false when the plug-in
  // does not take it; otherwise it replies through request.resolver, now or later.
  virtual bool handle(std::string_view command, InvokeRequest& request) {
    (void)command;
    (void)request;
    return false;
  }
  // Runs once when the event loop ends.
  virtual void on_exit(App& app) { (void)app; }
};

// Checks a plug-in before it is registered: the names "core" and "skiff" are
// reserved for the shell itself.
Result<std::unique_ptr<Plugin>> validate_plugin(std::unique_ptr<Plugin> plugin);

}  // namespace skiff
