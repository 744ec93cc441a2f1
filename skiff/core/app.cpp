/*
 * Builds and runs an application. Builder collects plug-ins, a command handler, a setup hook, page
 * scripts, an engine backend and a fresh random invoke key; build_app moves all of these into a
 * new App, checks the backend and the app scheme, starts the event loop, and then sets up the core
 * command groups, the channel mechanism and the application plug-ins in that order. Any failure
 * returns an error, and the partly built App is discarded with it. run_app creates the configured
 * windows, initializes the assets and runs the setup hook once the backend is ready, and calls
 * each plug-in's on_exit when the loop ends.
 */
#include "skiff/core/app.hpp"

#include <array>
#include <cstdio>
#include <thread>

#include "skiff/core/detail/groups.hpp"
#include "skiff/core/detail/refusals.hpp"
#include "skiff/core/detail/schemes.hpp"
#include "skiff/core/detail/z85.hpp"
#include "skiff/sys/sys.hpp"

namespace skiff {

Result<std::unique_ptr<Plugin>> validate_plugin(std::unique_ptr<Plugin> plugin) {
  std::string_view name = plugin->name();
  // Only the names "core" and kShellName are refused; any other plug-in is passed back unchanged.
  if (name == "core" || name == kShellName) {
    return make_error("plugin identifier `" + std::string(name) + "` is reserved");
  }
  return plugin;
}

Result<Builder> Builder::new_builder() {
  // 16 random bytes, a multiple of four as Z85 needs, encode to a 20-character key; if the system
  // cannot supply the randomness, no builder is made.
  std::array<std::uint8_t, 16> key{};
  if (auto got = sys::random_bytes(key); !got) {
    return make_error("failed to create the invoke key: " + got.error().message);
  }
  Builder builder;
  builder.invoke_key_ = *z85_encode(key);
  return builder;
}

Builder& Builder::add_plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
  return *this;
}

Builder& Builder::add_page_script(std::string script) {
  page_scripts_.push_back(std::move(script));
  return *this;
}

Builder& Builder::set_platform(std::unique_ptr<Platform> platform) {
  platform_ = std::move(platform);
  return *this;
}

// Consumes the builder: its fields are moved out before any check, so the builder is emptied even
// when an error is returned.
Result<std::unique_ptr<App>> Builder::build_app(Context context) && {
  std::unique_ptr<App> app(new App());
  app->context_ = std::move(context);
  app->invoke_key_ = std::move(invoke_key_);
  app->handler_ = std::move(handler_);
  app->setup_hook_ = std::move(setup_hook_);
  app->page_scripts_ = std::move(page_scripts_);
  if (!platform_) return make_error("no engine backend was given to the builder");
  if (!is_app_scheme_word(app->context_.config.app_scheme)) {
    return make_error("the app scheme `" + app->context_.config.app_scheme +
                      "` is not a lower-case scheme name of its own");
  }
  app->platform_ = std::move(platform_);
  app->page_origin_ = app->platform_->page_origin(app->context_.config.app_scheme);

  // The event loop.
  if (auto loop = app->platform_->init(); !loop) {
    return make_error("failed to create the event loop: " + loop.error().message);
  }

  // Core command groups, each set up as soon as it is added, then the channel
  // mechanism. The application plug-ins follow them in the list.
  for (auto& group : make_core_groups(app->context_, *app->platform_)) {
    // Each group is already in plugins_ when its setup runs, so the group can be found through
    // plugin() from that point on.
    Plugin& added = *app->plugins_.emplace_back(std::move(group));
    if (auto ok = added.setup(*app, Json(nullptr)); !ok) {
      return make_error("failed to add core command group `" + std::string(added.name()) + "`: " + ok.error().message);
    }
  }
  {
    Plugin& channel = *app->plugins_.emplace_back(make_channel_plugin());
    if (auto ok = channel.setup(*app, Json(nullptr)); !ok) {
      return make_error("failed to add the channel mechanism: " + ok.error().message);
    }
  }

  // The backend is asked whether the engine is available only after its init has succeeded.
  app->engine_available_ = app->platform_->engine_available();

  // Application plug-ins, in registration order, each with its settings.
  const std::size_t first_app_plugin = app->plugins_.size();
  for (auto& plugin : plugins_) app->plugins_.push_back(std::move(plugin));
  for (std::size_t i = first_app_plugin; i < app->plugins_.size(); ++i) {
    Plugin& plugin = *app->plugins_[i];
    const auto& settings = app->context_.config.plugins;
    auto found = settings.find(std::string(plugin.name()));
    // A plug-in with no entry in the configuration's plug-in settings gets null.
    Json value = found == settings.end() ? Json(nullptr) : found->second;
    if (auto ok = plugin.setup(*app, value); !ok) {
      return make_error("failed to initialize plugin `" + std::string(plugin.name()) + "`: " + ok.error().message);
    }
  }
  return app;
}

App::~App() {
  // Plug-ins go before the run time whose workers they may still use.
  plugins_.clear();
  runtime_.reset();
}

Runtime& App::runtime() {
  // The workers are created on first use; if hardware_concurrency reports 0, as it may when the
  // count is unknown, 2 workers are used.
  if (!runtime_) {
    unsigned n = std::thread::hardware_concurrency();
    runtime_ = std::make_unique<Runtime>(n == 0 ? 2 : n);
  }
  return *runtime_;
}

// Searches in setup order and returns the first plug-in with that name, or nullptr when none has
// it.
Plugin* App::plugin(std::string_view name) {
  for (auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

// Only plug-ins whose page_script returns a value contribute, in the same order as plugins_.
std::vector<std::string> App::plugin_page_scripts() const {
  std::vector<std::string> scripts;
  for (const auto& p : plugins_) {
    if (auto s = p->page_script()) scripts.push_back(std::move(*s));
  }
  return scripts;
}

int App::run_app(std::function<void()> on_event) {
  bool setup_failed = false;
  // The callback captures by reference and runs inside platform_->run, so setup_failed is set
  // before run returns.
  int code = platform_->run(*this, [&] {
    Result<void> setup = [&]() -> Result<void> {
      for (const WindowConfig& window : context_.config.app.windows) {
        // Windows configured with create set to false are skipped; the first window that fails to
        // be created ends setup with that error.
        if (!window.create) continue;
        if (auto made = platform_->create_window(*this, window); !made) return made;
      }
      // The assets are initialized only after every window has been created, and before the setup
      // hook runs.
      if (context_.assets) context_.assets->initialize();
      return setup_hook_(*this);
    }();
    if (!setup) {
      std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().message.c_str());
      std::fflush(stderr);
      setup_failed = true;
      // Asks the loop to end; run_app then returns 101 whatever code run itself reports.
      platform_->exit(101);
      return;
    }
    if (on_event) on_event();
  });
  // Every plug-in's on_exit runs once the loop has returned, whether or not setup succeeded.
  for (auto& p : plugins_) p->on_exit(*this);
  return setup_failed ? 101 : code;
}

}  // namespace skiff
