/*
 * Spawns a program in its own process group with pipes on its stdout and stderr, then polls those
 * pipes and the child's status. running() is the one place that reaps the child, stores the result
 * in done_ and kills what remains of the group; wait and wait_for_stderr loop over it, calling
 * pump between checks. If no result was stored, the destructor kills the whole group. Xvfb starts
 * one X server per test binary, reads its display number from a pipe and exports DISPLAY so later
 * children inherit it.
 */
#include "tests/cpp/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
using namespace std::chrono;

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::vector<int>& blocked) {
  // The inherited environment is copied first and env applied on top, so a key in env replaces the
  // inherited value; entries without '=' are dropped.
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  env_strings.reserve(merged.size());
  for (auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // envp and args point into env_strings and argv, which must outlive the posix_spawn call.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the child, whose fds 1 and 2 come from the dup2
  // actions; the child thus holds no read end, so end-of-file can arrive.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the child lead a new group, so kill(-pid_) reaches it and any helpers it starts,
  // but never the test runner.
  short flags = POSIX_SPAWN_SETPGROUP;
  if (!blocked.empty()) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : blocked) sigaddset(&mask, sig);
    posix_spawnattr_setsigmask(&attr, &mask);
    flags |= POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  // posix_spawn does not search PATH, so argv[0] must be a path; failure comes back as rc, not
  // errno.
  int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its write ends so reads see end-of-file once the child's side closes.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
}

Process::~Process() {
  if (!done_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

void Process::signal(int sig) {
  if (!done_) ::kill(pid_, sig);
}

void Process::pump(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  // On time-out or error nothing is read; each ready pipe gets one read of up to 4096 bytes per
  // call, so longer output needs repeated pumps.
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].revents & (POLLIN | POLLHUP)) {
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(n));
    }
  }
}

bool Process::running() {
  if (done_) return false;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Up to 20 short pumps drain output still buffered in the pipes after the exit.
    for (int i = 0; i < 20; ++i) pump(5);
    ProcessResult res;
    if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
    res.out = out_;
    res.err = err_;
    done_ = res;
    ::kill(-pid_, SIGKILL);  // leftovers of the process group (engine helpers)
    return false;
  }
  return true;
}

ProcessResult Process::wait(milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  while (running()) {
    // Past the deadline the group is killed and reaped; exit_code stays -1 and timed_out is set.
    if (steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      int status;
      ::waitpid(pid_, &status, 0);
      ProcessResult res;
      res.timed_out = true;
      res.out = out_;
      res.err = err_;
      done_ = res;
      return res;
    }
    pump(20);
  }
  done_->out = out_;
  done_->err = err_;
  return *done_;
}

bool Process::wait_for_stderr(const std::string& needle, milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  while (steady_clock::now() < deadline) {
    if (err_.find(needle) != std::string::npos) return true;
    // Once the process has ended its remaining output has already been pumped, so one more search
    // decides.
    if (!running()) return err_.find(needle) != std::string::npos;
    pump(20);
  }
  return false;
}

ProcessResult run(std::vector<std::string> argv, const std::map<std::string, std::string>& env, milliseconds timeout) {
  Process p(std::move(argv), env);
  return p.wait(timeout);
}

Xvfb& Xvfb::instance() {
  static Xvfb server;
  return server;
}

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    int w = fcntl(fds[1], F_DUPFD, 10);  // out of the way of fd 3
    close(fds[0]);
    close(fds[1]);
    dup2(w, 3);
    close(w);
    setpgid(0, 0);
    // With -displayfd the server chooses a free display and writes its number and a newline to fd
    // 3.
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = steady_clock::now() + seconds(20);
  // One byte at a time until a newline, end-of-file or 20 s; reading "99\n" gives display ":99".
  while (steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
    if (p.revents == 0) continue;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  // A failed exec ends the child with 127, which closes the pipe and leaves number empty.
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  // Set in this process so that every later Process inherits it.
  setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string orvane_binary() { return ORVANE_BINARY; }
std::string build_dir() { return ORVANE_BUILD_DIR; }

}  // namespace testsupport
