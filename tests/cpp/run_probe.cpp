// run_probe <case>: runs orvane's start-up with one part replaced.
//   context-panic   the context builder panics
//   reserved-plugin a plug-in with a reserved name is registered
//   bad-version     the context is built from an unparsable version text
//   stop-while-starting  SIGTERM arrives while the context is built
#include <csignal>
#include <cstdio>
#include <string>

#include "skiff/core/panic.hpp"
#include "skiff/plugins/plugins.hpp"
#include "skiff/sys/sys.hpp"
#include "src/lib/build_context.hpp"
#include "src/lib/run.hpp"

namespace {
class Reserved : public skiff::Plugin {
 public:
  std::string_view name() const override { return "core"; }
};
}  // namespace

int main(int argc, char** argv) {
  skiff::sys::catch_stop_signals();  // as the shipped program does before main
  std::string which = argc > 1 ? argv[1] : "";
  orvane::RunOptions options;
  if (which == "context-panic") {
    options.build_context = [](skiff::Context&) { skiff::panic("the context builder failed"); };
  } else if (which == "bad-version") {
    options.build_context = [](skiff::Context& ctx) {
      auto texts = orvane::shipped_context_texts();
      texts.version = "0.1";
      orvane::build_context_from(ctx, texts);
    };
  } else if (which == "stop-while-starting") {
    options.build_context = [](skiff::Context& ctx) {
      orvane::build_context(ctx);
      std::raise(SIGTERM);
    };
  } else if (which == "reserved-plugin") {
    options.make_plugin = [](const char* name) -> std::unique_ptr<skiff::Plugin> {
      if (std::string_view(name) == "fs") return std::make_unique<Reserved>();
      return skiff::plugins::make_opener();
    };
  } else {
    std::fprintf(stderr, "unknown case\n");
    return 2;
  }
  // Same shape as the shipped entry: a panic on the main thread ends with 101.
  try {
    return orvane::run_with(options);
  } catch (...) {
    skiff::report_panic("main");
    return 101;
  }
}
