// The process entry: the C runtime's main calls process_main, which calls
// app_main, which calls run (src/lib).
#include <pthread.h>

#include <cstdio>

#include "skiff/core/log.hpp"
#include "skiff/core/panic.hpp"
#include "skiff/sys/sys.hpp"
#include "src/lib/run.hpp"

namespace orvane {

// Calls `run` and nothing else.
void app_main() { run(); }

int process_main(int argc, char** argv) {
  (void)argc;  // the command line is accepted and not read
  (void)argv;
  ::pthread_setname_np(::pthread_self(), "main");
  skiff::sys::tune_allocator();
  skiff::log::install_stderr_sink_from_env();
  try {
    app_main();
    return 0;
  } catch (...) {
    skiff::report_panic("main");
    return 101;
  }
}

namespace {

// A stop asked for during start-up ends the program with 0 once its loop
// starts, instead of killing it. The stop signals are caught from a function
// in the program's .preinit_array: the first code of the process once the
// dynamic loader has mapped and linked the libraries, run before any of their
// constructors (and the program's own). Only a signal during the loader's
// work still ends the process. The event loop takes the signals over.
void catch_stop_signals_first(int, char**, char**) { skiff::sys::catch_stop_signals(); }

}  // namespace

}  // namespace orvane

[[gnu::used, gnu::section(".preinit_array")]] void (*const orvane_catch_stop_signals_first)(int, char**, char**) =
    orvane::catch_stop_signals_first;

int main(int argc, char** argv) { return orvane::process_main(argc, argv); }
