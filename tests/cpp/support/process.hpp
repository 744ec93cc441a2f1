// Running real processes from tests: spawn with extra environment, wait with
// a time-out, capture standard error; and a private X server (Xvfb) for tests
// that open windows.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal or timed out
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `argv` with `env` added to (or replacing in) the current
  // environment; the signals in `blocked` start out blocked in the program
  // (so one sent at once waits until the program unblocks it).
  Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
          const std::vector<int>& blocked = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const { return pid_; }
  void signal(int sig);
  // Waits for the process to end; kills it after `timeout`.
  ProcessResult wait(std::chrono::milliseconds timeout);
  // True when `needle` appeared on stderr before `timeout`.
  bool wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout);
  bool running();

 private:
  void pump(int timeout_ms);
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_, err_;
  std::optional<ProcessResult> done_;
};

ProcessResult run(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                  std::chrono::milliseconds timeout);

// A private X server for the test process and its children. DISPLAY is set
// while it lives. Shared by all tests of one binary.
class Xvfb {
 public:
  static Xvfb& instance();
  const std::string& display() const { return display_; }

 private:
  Xvfb();
  ~Xvfb();
  int pid_ = -1;
  std::string display_;
};

// The binaries under test (set by CMake).
std::string orvane_binary();
std::string build_dir();

}  // namespace testsupport
