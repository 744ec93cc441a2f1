#include <malloc.h>
#include <sys/random.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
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
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

void tune_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

namespace {

Result<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return fs::path(pw->pw_dir);
  return make_error("could not determine the home directory");
}

// An XDG base-directory variable counts only when it holds an absolute path.
Result<fs::path> xdg(const char* var, const char* fallback) {
  const char* value = std::getenv(var);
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
  auto home = home_dir();
  if (!home) return home.error();
  if (const char* value = std::getenv("XDG_DOWNLOAD_DIR"); value != nullptr && value[0] == '/')
    return fs::path(value);
  // user-dirs.dirs holds lines such as XDG_DOWNLOAD_DIR="$HOME/Downloads".
  if (auto config = config_dir()) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    while (std::getline(in, line)) {
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0) return fs::path(home->string() + value.substr(5));
      if (!value.empty() && value[0] == '/') return fs::path(value);
    }
  }
  return *home / "Downloads";
}

}  // namespace skiff::sys
