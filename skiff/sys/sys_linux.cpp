/*
 * Implements the operating-system services for Linux. Every folder lookup falls back on home_dir,
 * and an absolute XDG variable takes precedence over it. read_small_file opens a path once, then
 * checks and reads through that same descriptor. Each failure becomes a text that leaves out the
 * path. The stop-signal pair share one flag: the handler sets it and stop_requested reads it.
 */
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "skiff/sys/sys.hpp"

namespace skiff::sys {
namespace fs = std::filesystem;

Result<void> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped, and
    // an interrupted call is retried. An empty span returns at once.
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Allocations below 8 MiB come from the heap rather than a fresh mapping. Freed memory at the top
// of the heap is kept until 64 MiB of it piles up. In glibc, setting the mmap threshold also stops
// it from adjusting by itself.
void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

namespace {

Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; the password entry of the real user ID then decides.
  if (home != nullptr && *home != '\0') return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return fs::path(pw->pw_dir);
  return make_error("could not determine the home directory");
}

// An XDG base-directory variable counts only when it holds an absolute path.
Result<fs::path> xdg(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
  // With XDG_CACHE_HOME=cache, a relative value, the result is still $HOME/.cache.
  if (value != nullptr && value[0] == '/') return fs::path(value);
  auto home = home_dir();
  if (!home) return home.error();
  return *home / fallback;
}

}  // namespace

Result<fs::path> cache_dir() { return xdg("XDG_CACHE_HOME", ".cache"); }
Result<fs::path> config_dir() { return xdg("XDG_CONFIG_HOME", ".config"); }
Result<fs::path> data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }

Result<fs::path> download_dir() {
  // The home folder is resolved first, so failing to find it is an error even when
  // XDG_DOWNLOAD_DIR is set.
  auto home = home_dir();
  if (!home) return home.error();
  if (const char* value = std::getenv("XDG_DOWNLOAD_DIR"); value != nullptr && value[0] == '/') return fs::path(value);
  // user-dirs.dirs holds lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
  if (auto config = config_dir()) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(in, line)) {
      // A line must start with the key and end in a quote after at least one more character.
      // `XDG_DOWNLOAD_DIR="` alone is 18 characters and its final quote is the opening one, so it
      // is skipped. A missing file reads as no lines.
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      // "$HOME/Downloads" becomes the home path followed by "/Downloads". An empty value, or one
      // that is neither $HOME-based nor absolute, is passed over and later lines are tried.
      if (value.rfind("$HOME", 0) == 0) return fs::path(home->string() + value.substr(5));
      if (!value.empty() && value[0] == '/') return fs::path(value);
    }
  }
  // Also reached when config_dir fails or no line gives a usable folder.
  return *home / "Downloads";
}

namespace {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  // 1048576 gives "1 MiB"; 1500000, not a whole number of MiB, gives "1500000 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// What a file of that mode is, when it is not a regular file.
std::string not_a_file(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a regular file";
}

// Why the path cannot be opened, for an errno of open().
std::string open_failure(const fs::path& path, int error) {
  switch (error) {
    case ELOOP: return "is a symbolic link that loops (or a chain of too many links)";
    case EACCES: return "cannot be read: permission denied";
    case ENOTDIR: return "cannot be reached: a part of the path is not a folder";
    case ENAMETOOLONG: return "cannot be reached: the path is too long";
    // open reports ENXIO for some special files, such as a socket. stat then names the kind; if
    // stat fails too, the generic text follows.
    case ENXIO: {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) return not_a_file(st.st_mode);
      break;
    }
    default: break;
  }
  return std::string("cannot be opened: ") + std::strerror(error);
}

}  // namespace

Result<std::optional<std::string>> read_small_file(const fs::path& path, std::size_t max_bytes, bool create) {
  // Non-blocking, so that opening a named pipe does not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOENT also comes from a symbolic link whose target is missing. lstat tells the two apart
  // because it looks at the link itself.
  if (fd < 0 && errno == ENOENT) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0) return make_error("is a symbolic link to something that does not exist");
    if (errno != ENOENT) return make_error(open_failure(path, errno));
    if (!create) return std::optional<std::string>();
    // O_EXCL makes creation fail rather than open something that appeared after the lstat. The
    // umask can narrow the 0600 mode further.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return make_error(std::string("cannot be created: ") + std::strerror(errno));
    ::close(fd);
    return std::optional<std::string>(std::string());
  }
  if (fd < 0) return make_error(open_failure(path, errno));
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st {};
  // fstat on the open descriptor examines the very file that will be read, not whatever the path
  // names later.
  if (::fstat(fd, &st) != 0) return make_error(std::string("cannot be examined: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return make_error(not_a_file(st.st_mode));
  const std::string too_large = "is larger than " + size_text(max_bytes);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return make_error(too_large);

  // The file may grow while it is read: never take more than the limit.
  std::string text;
  // One byte more than the limit is asked for, to catch a file that grew past the limit after
  // fstat. With a 1 MiB limit the buffer holds 1048577 bytes, and filling it means the file is too
  // large.
  text.resize(max_bytes + 1);
  std::size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("cannot be read: ") + std::strerror(errno));
    }
    // End of file ends the loop early; got is then the real length.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) return make_error(too_large);
  text.resize(got);
  return std::optional<std::string>(std::move(text));
}

namespace {
volatile std::sig_atomic_t g_stop_requested = 0;
// The handler only stores to the atomic flag.
void on_stop_signal(int) { g_stop_requested = 1; }
}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes system calls that the signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigset_t both;
  sigemptyset(&both);
  for (int sig : {SIGTERM, SIGINT}) {
    ::sigaction(sig, &action, nullptr);
    sigaddset(&both, sig);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

bool stop_requested() { return g_stop_requested != 0; }

}  // namespace skiff::sys
