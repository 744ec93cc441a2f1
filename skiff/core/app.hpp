// The application builder and the built application.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skiff/base/result.hpp"
#include "skiff/core/context.hpp"
#include "skiff/core/invoke.hpp"
#include "skiff/core/platform.hpp"
#include "skiff/core/plugin.hpp"
#include "skiff/core/runtime.hpp"
#include "skiff/core/shell.hpp"

namespace skiff {

class App;
struct RefusedRequests;
using SetupHook = std::function<Result<void>(App&)>;

class Builder {
 public:
  // A builder with the shell's defaults and a fresh invoke key: 16 bytes from
  // the OS random generator written as 20 characters of Z85. Fails only when
  // the OS generator fails.
  static Result<Builder> new_builder();

  Builder& add_plugin(std::unique_ptr<Plugin> plugin);
  Builder& set_command_handler(CommandHandler handler);
  Builder& set_setup_hook(SetupHook hook);
  // A script of the application's own, injected into every page at document
  // start after the shell's bridge scripts.
  Builder& add_page_script(std::string script);
  // The engine backend the application runs on (required).
  Builder& set_platform(std::unique_ptr<Platform> platform);

  const std::string& invoke_key() const { return invoke_key_; }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Builds the shell from builder and context. Errors carry their description.
  Result<std::unique_ptr<App>> build_app(Context context) &&;

 private:
  std::string invoke_key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_ = [](const InvokeRequest&) { return false; };
  // An application that sets no hook gets this one, which does nothing.
  SetupHook setup_hook_ = [](App&) -> Result<void> { return {}; };
  std::unique_ptr<Platform> platform_;
  std::vector<std::string> page_scripts_;
};

class App {
 public:
  ~App();
  const Context& context() const { return context_; }
  const std::string& invoke_key() const { return invoke_key_; }
  // The origin of the pages the app scheme serves, as the platform gives it.
  const std::string& page_origin() const { return page_origin_; }
  Runtime& runtime();
  Platform& platform() { return *platform_; }
  bool engine_available() const { return engine_available_; }
  const CommandHandler& command_handler() const { return handler_; }

  // Core groups first, then the application plug-ins in registration order.
  Plugin* plugin(std::string_view name);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // The page scripts of all plug-ins, in registration order.
  std::vector<std::string> plugin_page_scripts() const;
  // The application's own document-start scripts (Builder::add_page_script).
  const std::vector<std::string>& app_page_scripts() const { return page_scripts_; }

  // Enters the event loop; on Ready creates the configured windows, calls the
  // asset provider's initialize and the set-up hook, then `on_event` once.
  // Returns the exit code (101 after a failed setup, reported on standard error).
  int run_app(std::function<void()> on_event);

 private:
  friend class Builder;
  // The ipc scheme counts the requests it refuses in `refused_` (detail/ipc.hpp).
  friend void note_refused_request(App& app);
  App() = default;
  Context context_;
  std::string invoke_key_;
  std::string page_origin_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_hook_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Runtime> runtime_;
  bool engine_available_ = true;
  std::vector<std::string> page_scripts_;
  std::unique_ptr<RefusedRequests> refused_;
};

}  // namespace skiff
