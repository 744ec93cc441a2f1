/*
 * Starts the application through run_with, which sets up a skiff builder with the four plug-ins in
 * a fixed order, the command handler and the platform. It then builds the context on a separate
 * thread and joins that thread at once. Next it loads the page settings into a document-start
 * script, builds the app from the context and runs its event loop. Each of these parts can be
 * replaced through RunOptions. Failures before the context is built panic; a failed context or a
 * later error prints one line and ends the process with code 101.
 */
#include "src/lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "skiff/core/panic.hpp"
#include "skiff/plugins/plugins.hpp"
#include "src/lib/build_context.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/settings.hpp"

namespace orvane {
namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes, the stack size named in the thread-creation error.
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

std::unique_ptr<skiff::Plugin> make_shipped_plugin(const char* name) {
  std::string_view n(name);
  if (n == "sql") return skiff::plugins::make_sql({});
  if (n == "fs") return skiff::plugins::make_fs();
  if (n == "http") return skiff::plugins::make_http();
  if (n == "opener") return skiff::plugins::make_opener();
  return nullptr;
}

struct ContextJob {
  std::function<void(skiff::Context&)> build;
  std::optional<skiff::Context> context;
  bool panicked = false;
};

// Names the thread, runs the builder and catches every exception so that none leaves the thread;
// run_with reads `job` only after the join.
void* context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  char short_name[16] = {};
  // With the name "skiff generated context creation", the thread is named "skiff generated", and
  // the 16th byte stays zero.
  std::memcpy(short_name, kContextThreadName, sizeof short_name - 1);  // the OS keeps 15 characters
  ::pthread_setname_np(::pthread_self(), short_name);
  try {
    skiff::Context ctx;
    job->build(ctx);
    job->context = std::move(ctx);
  } catch (...) {
    skiff::report_panic(kContextThreadName);
    job->panicked = true;
  }
  return nullptr;
}

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // std::_Exit runs no destructors and does not flush streams, which is why stderr is flushed
  // first.
  std::_Exit(101);
}

}  // namespace

int run_with(const RunOptions& options) {
  auto builder = skiff::Builder::new_builder();
  if (!builder) skiff::panic(builder.error().message);

  auto make_plugin = options.make_plugin ? options.make_plugin : make_shipped_plugin;
  for (const char* name : {"sql", "fs", "http", "opener"}) {
    std::unique_ptr<skiff::Plugin> plugin = make_plugin(name);
    if (!plugin) skiff::panic(std::string("valid plugin: no plug-in named ") + name);
    auto valid = skiff::validate_plugin(std::move(plugin));
    if (!valid) skiff::panic("valid plugin: " + valid.error().message);
    builder->add_plugin(std::move(valid.value()));
  }
  builder->set_command_handler(handle_command);
  // No set-up hook: the builder's default, which does nothing, is all this application needs.
  builder->set_platform(options.make_platform ? options.make_platform() : skiff::make_platform());

  // The context is built once, on a thread of its own, and joined at once.
  ContextJob job{options.build_context ? options.build_context : build_context, std::nullopt, false};
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  // pthread_create returns the error number instead of setting errno, which is why the message
  // uses strerror(rc).
  int rc = ::pthread_create(&thread, &attr, context_thread, &job);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) skiff::panic(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  ::pthread_join(thread, nullptr);
  if (job.panicked || !job.context) {
    std::fprintf(stderr, "%s\n", kContextPanicMessage);
    std::fflush(stderr);
    std::_Exit(101);
  }

  // The page's service settings, handed to every page at document start.
  auto settings = load_settings();
  if (!settings) fail("orvane: " + settings.error().message);
  if (settings->warning) std::fprintf(stderr, "orvane: warning: %s\n", settings->warning->c_str());
  builder->add_page_script(settings_page_script(settings->values));

  // build_app consumes the builder and the context the thread built.
  auto app = std::move(builder.value()).build_app(std::move(*job.context));
  if (!app) fail(std::string(kBuildFailureMessage) + ": " + app.error().message);

  // Nothing to do once the loop is ready and the window made: the callback is left empty.
  return (*app)->run_app([] {});
}

void run() {
  int code = run_with(RunOptions{});
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace orvane
