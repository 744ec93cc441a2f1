// The real program and the start-up probe, run as processes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "skiff/tests/support/temp_dir.hpp"
#include "tests/cpp/support/process.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::TempDir;

// An environment whose user folders all live in `home`.
std::map<std::string, std::string> user_env(const fs::path& home) {
  // Starting the shared X server sets DISPLAY in this test process, and each spawned program
  // inherits it through the merged environment; the returned map only moves HOME and the three XDG
  // folders into the temporary home.
  testsupport::Xvfb::instance();
  return {{"HOME", home.string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()}};
}

// Starts the program, waits until its event loop runs, ends it politely.
testsupport::ProcessResult start_and_stop(const std::map<std::string, std::string>& env,
                                          std::vector<std::string> extra_args = {}) {
  std::vector<std::string> argv{testsupport::orvane_binary()};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  Process p(argv, env);
  // The 1.5 s pause is the only readiness check: a program still alive after it is taken to have
  // reached its event loop, and one that ended earlier fails the expectation below.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(p.running()) << "the program ended on its own";
  // SIGTERM goes to the program's own pid, not its group, so the program itself must shut down and
  // exit 0; wait then reaps it and kills what is left of its group.
  p.signal(SIGTERM);
  return p.wait(20s);
}

TEST(Startup, FirstStartCreatesCacheFolderAndEmptyCookieStoreLaterStartsReuseThem) {
  TempDir home;
  auto env = user_env(home.path());
  const fs::path cookies = home.path() / "cache" / "app.lunet.orvane" / ".cookies";

  // The extra arguments show that unknown command-line arguments do not stop the first start.
  auto first = start_and_stop(env, {"--ignored", "argument"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // ASSERT stops the test here because the size and time checks below need the file.
  ASSERT_TRUE(fs::exists(cookies));
  EXPECT_EQ(fs::file_size(cookies), 0u);
  // The write time is kept so the second start can be shown to leave the store alone rather than
  // rewrite it with the same empty contents.
  auto written = fs::last_write_time(cookies);

  auto second = start_and_stop(env);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(fs::file_size(cookies), 0u);
  EXPECT_EQ(fs::last_write_time(cookies), written);
}

TEST(Startup, KeepsAValidCookieStore) {
  TempDir home;
  auto env = user_env(home.path());
  const fs::path dir = home.path() / "cache" / "app.lunet.orvane";
  fs::create_directories(dir);
  // One JSON object per line, ending in a newline.
  const std::string line =
      R"({"name":"a","value":"b","domain":"example.org","path":"/","expires":null,"secure":false,"httpOnly":false})"
      "\n";
  std::ofstream(dir / ".cookies") << line;
  auto r = start_and_stop(env);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(dir / ".cookies");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // A byte-for-byte match shows the program neither dropped, reordered nor reformatted the valid
  // record.
  EXPECT_EQ(text, line);
}

TEST(Startup, FailuresEndWith101AndTheirText) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& home, std::map<std::string, std::string>& env)> prepare;
    std::vector<std::string> argv;
    std::vector<std::string> expect;
  };
  // Cases failing in the build step carry this prefix; the settings cases expect a different
  // prefix instead.
  const std::string build_failure = "error while running skiff application: ";
  const std::vector<Case> cases = {
      {"unreadable cookie store",
       [](const fs::path& home, auto&) {
         fs::create_directories(home / "cache" / "app.lunet.orvane");
         std::ofstream(home / "cache" / "app.lunet.orvane" / ".cookies") << "this is not a cookie store\n";
       },
       {testsupport::orvane_binary()},
       {build_failure + "failed to initialize plugin `http`: cookie store line 1: not a JSON object"}},
      {"cache location is a file",
       [](const fs::path& home, auto& env) {
         // A plain file where the cache folder should go, so creating folders beneath it fails;
         // only the start of the message is matched because the rest names the path.
         std::ofstream(home / "blocked") << "x";
         env["XDG_CACHE_HOME"] = (home / "blocked").string();
       },
       {testsupport::orvane_binary()},
       {build_failure + "failed to initialize plugin `http`: failed to create "}},
      {"no display",
       [](const fs::path&, auto& env) {
         // A display number no server uses, plus an empty Wayland display, leaves nothing to
         // connect to, so the event loop cannot be created.
         env["DISPLAY"] = ":65000";
         env["WAYLAND_DISPLAY"] = "";
       },
       {testsupport::orvane_binary()},
       {build_failure + "failed to create the event loop"}},
      {"cookie store is a named pipe",
       [](const fs::path& home, auto&) {
         fs::create_directories(home / "cache" / "app.lunet.orvane");
         ::mkfifo((home / "cache" / "app.lunet.orvane" / ".cookies").c_str(), 0600);
       },
       {testsupport::orvane_binary()},
       {build_failure + "failed to initialize plugin `http`: cookie store ",
        "/.cookies: is a named pipe (FIFO), not a file"}},
      {"cookie store is a folder",
       [](const fs::path& home, auto&) { fs::create_directories(home / "cache" / "app.lunet.orvane" / ".cookies"); },
       {testsupport::orvane_binary()},
       {build_failure + "failed to initialize plugin `http`: cookie store ", "/.cookies: is a folder, not a file"}},
      {"cookie store too large",
       [](const fs::path& home, auto&) {
         fs::create_directories(home / "cache" / "app.lunet.orvane");
         // (1 << 20) + 1 newlines is 1,048,577 bytes, one byte over 1 MiB (1,048,576), so the size
         // limit trips even though every line is blank.
         std::ofstream(home / "cache" / "app.lunet.orvane" / ".cookies") << std::string((1 << 20) + 1, '\n');
       },
       {testsupport::orvane_binary()},
       {build_failure + "failed to initialize plugin `http`: cookie store ", "/.cookies: is larger than 1 MiB"}},
      {"settings file is a named pipe",
       [](const fs::path& home, auto& env) {
         ::mkfifo((home / "settings.json").c_str(), 0600);
         env["ORVANE_SETTINGS"] = (home / "settings.json").string();
       },
       {testsupport::orvane_binary()},
       {"orvane: settings ", "settings.json: is a named pipe (FIFO), not a file"}},
      {"settings file is an endless device",
       [](const fs::path&, auto& env) { env["ORVANE_SETTINGS"] = "/dev/zero"; },
       {testsupport::orvane_binary()},
       {"orvane: settings /dev/zero: is a device, not a file"}},
      {"dangling link at the default settings path",
       [](const fs::path& home, auto&) {
         fs::create_directories(home / "config" / "app.lunet.orvane");
         // The link's target is never created, so the link dangles.
         fs::create_symlink(home / "elsewhere.json", home / "config" / "app.lunet.orvane" / "settings.json");
       },
       {testsupport::orvane_binary()},
       {"orvane: settings ", "settings.json: is a symbolic link to something that does not exist"}},
      {"incomplete settings file",
       [](const fs::path& home, auto& env) {
         // The settings carry a value containing SECRET but lack another required field; the check
         // after each run then shows the error text never echoes that value.
         std::ofstream(home / "settings.json") << R"({"cloud": {"apiKey": "SECRET-KEY"}})";
         env["ORVANE_SETTINGS"] = (home / "settings.json").string();
       },
       {testsupport::orvane_binary()},
       {"orvane: settings ", "settings.json: field `cloud.authDomain` is missing"}},
      {"context builder panics",
       [](const fs::path&, auto&) {},
       {RUN_PROBE, "context-panic"},
       {"thread 'skiff generated context creation' panicked at ", "the context builder failed\n",
        "skiff's generated context panicked during its creation\n"}},
      {"unparsable version",
       [](const fs::path&, auto&) {},
       {RUN_PROBE, "bad-version"},
       {"thread 'skiff generated context creation' panicked at ", "invalid semantic version: 0.1",
        "skiff's generated context panicked during its creation\n"}},
      {"reserved plug-in name",
       [](const fs::path&, auto&) {},
       {RUN_PROBE, "reserved-plugin"},
       {"thread 'main' panicked at ", "valid plugin: plugin identifier `core` is reserved"}},
  };
  for (const Case& c : cases) {
    TempDir home;
    auto env = user_env(home.path());
    // prepare may change env after user_env, so a case can override or clear the variables set
    // there.
    c.prepare(home.path(), env);
    // run kills the process group when 30 s pass; exit_code then stays -1 and the check below
    // fails.
    auto r = testsupport::run(c.argv, env, 30s);
    // Every failure here, panics included, must end with code 101.
    EXPECT_EQ(r.exit_code, 101) << c.name << "\n" << r.err;
    for (const auto& text : c.expect) {
      // Each expected piece is searched on its own, so text between pieces, such as temporary
      // paths or panic locations, may vary.
      EXPECT_NE(r.err.find(text), std::string::npos) << c.name << ": missing `" << text << "` in\n" << r.err;
    }
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos) << "a secret was printed";
    // Only for the context panic: the cache folder must not exist, showing nothing was created
    // before the context was built.
    if (std::string(c.name) == "context builder panics") {
      EXPECT_FALSE(fs::exists(home.path() / "cache")) << "nothing is created when the context fails";
    }
  }
}

// SIGTERM or SIGINT while the program is still starting ends it with 0, as
// once its window is open, instead of killing it: sent before the program
// runs at all (held back until it unblocks the signal), sent (several, both
// kinds) while its libraries are still being initialised before main (a
// preloaded library with a slow constructor holds it there), or raised while
// the context is being built.
TEST(Startup, AStopAskedForWhileStartingEndsWith0) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int pending;               // sent before the program runs; 0: none
    std::vector<int> in_init;  // sent while the libraries' constructors run
  };
  const Case cases[] = {
      {"SIGTERM before the start", {testsupport::orvane_binary()}, SIGTERM, {}},
      {"SIGINT before the start", {testsupport::orvane_binary()}, SIGINT, {}},
      {"SIGTERM and SIGINT before main", {testsupport::orvane_binary()}, 0, {SIGTERM, SIGINT, SIGTERM, SIGTERM}},
      {"SIGTERM while the context is built", {RUN_PROBE, "stop-while-starting"}, 0, {}},
  };
  for (const Case& c : cases) {
    TempDir home;
    auto env = user_env(home.path());
    // The preloaded library holds the program in its libraries' initialisation for about a second,
    // the window in which the in_init signals are sent.
    if (!c.in_init.empty()) env["LD_PRELOAD"] = SLOW_CONSTRUCTOR;
    // The pending signal starts out blocked, so the one sent at once stays pending until the
    // program itself unblocks it instead of taking the default action and killing it.
    Process p(c.argv, env, c.pending != 0 ? std::vector<int>{c.pending} : std::vector<int>{});
    if (c.pending != 0) p.signal(c.pending);
    if (!c.in_init.empty()) {
      // Waiting for the constructor's line makes sure the signals below arrive while it runs,
      // before main.
      ASSERT_TRUE(p.wait_for_stderr("slow constructor running", 30s)) << c.name;
      for (int sig : c.in_init) {
        p.signal(sig);
        // 50 ms between sends keeps them apart, so like signals are less likely to merge into one
        // pending delivery; four sends take about 200 ms, well inside the one-second sleep.
        std::this_thread::sleep_for(50ms);
      }
    }
    auto r = p.wait(60s);
    EXPECT_FALSE(r.timed_out) << c.name;
    // A non-zero signal means the default action ended the program; exit_code would then be -1.
    EXPECT_EQ(r.signal, 0) << c.name << ": killed by the signal";
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
  }
}

}  // namespace
