/*
 * Builds the shell's four plug-ins behind the factory functions at the end. The sql plug-in's
 * set-up checks the SQLite library from a task on the run time. The http plug-in loads its cookie
 * list at set-up and keeps a snapshot of it. At exit it writes the list back only when it differs
 * from that snapshot. The fs plug-in gives just a name; the opener plug-in gives a name and a page
 * script.
 */
#include "skiff/plugins/plugins.hpp"

#include <sqlite3.h>

#include <fstream>

#include "skiff/core/app.hpp"
#include "skiff/core/text.hpp"
#include "skiff/plugins/cookie_store.hpp"
#include "skiff/sys/sys.hpp"

namespace skiff::plugins {
namespace fs = std::filesystem;
namespace {

class SqlPlugin : public Plugin {
 public:
  explicit SqlPlugin(std::vector<std::string> migrations) : migrations_(std::move(migrations)) {}
  std::string_view name() const override { return "sql"; }
  Result<void> setup(App& app, const Json&) override {
    // One task on the run time: it brings the workers up and checks that the
    // SQLite library is built for use from several threads. No database is
    // opened, whatever the settings, and the migrations are not run.
    bool threadsafe = app.runtime().block_on([] { return sqlite3_threadsafe() != 0; });
    // sqlite3_threadsafe returns zero for a library built without thread support; set-up then
    // fails with this error.
    if (!threadsafe) return make_error("the SQLite library is not built thread-safe");
    return {};
  }

 private:
  std::vector<std::string> migrations_;
};

class FsPlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
};

class HttpPlugin : public Plugin {
 public:
  std::string_view name() const override { return "http"; }

  Result<void> setup(App& app, const Json&) override {
    auto cache = sys::cache_dir();
    if (!cache) return make_error("failed to resolve the cache folder: " + cache.error().message);
    // Each application gets its own folder under the cache folder, named by its config identifier.
    // create_directories reports no error when the folder already exists.
    fs::path folder = *cache / app.context().config.identifier;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error("failed to create " + folder.string() + ": " + ec.message());
    path_ = folder / ".cookies";
    // A regular file of bounded size, created (empty) when missing.
    auto text = sys::read_small_file(path_, kMaxCookieStoreBytes, true);
    if (!text) return make_error("cookie store " + printable(path_.string()) + ": " + text.error().message);
    // read_small_file is called with create set, so a successful result always holds a text (an
    // empty one for a new file). That makes the double dereference sound.
    auto store = parse_cookie_store(**text);
    // A malformed line stops set-up; the parser's message carries its line number.
    if (!store) return make_error(store.error().message);
    cookies_ = std::move(*store);
    // This copy is what on_exit compares against.
    loaded_ = cookies_;
    return {};
  }

  void on_exit(App&) override {
    // path_ stays empty when set-up failed before choosing it, so nothing is written then.
    if (path_.empty()) return;
    if (cookies_ == loaded_) return;  // nothing changed: leave the file alone
    std::string text = write_cookie_store(cookies_);
    // Writes the whole store to a sibling ".tmp" file, then renames it over the store, so the
    // store file holds either the old list or the new one. If the stream fails, the rename is
    // skipped and the old file stays.
    fs::path tmp = path_;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) return;
    }
    std::error_code ec;
    fs::rename(tmp, path_, ec);
  }

 private:
  fs::path path_;
  std::vector<Cookie> cookies_;
  std::vector<Cookie> loaded_;
};

class OpenerPlugin : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  // Copies the compiled-in script text on each call.
  std::optional<std::string> page_script() const override { return std::string(kOpenerLinkScript); }
};

}  // namespace

// Each factory returns a fresh instance owned by the caller.
std::unique_ptr<Plugin> make_sql(std::vector<std::string> migrations) {
  return std::make_unique<SqlPlugin>(std::move(migrations));
}
std::unique_ptr<Plugin> make_fs() { return std::make_unique<FsPlugin>(); }
std::unique_ptr<Plugin> make_http() { return std::make_unique<HttpPlugin>(); }
std::unique_ptr<Plugin> make_opener() { return std::make_unique<OpenerPlugin>(); }

}  // namespace skiff::plugins
