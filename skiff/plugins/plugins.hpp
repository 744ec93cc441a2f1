// The shell's plug-ins that applications register: database (SQLite),
// file system, HTTP client and link opener.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "skiff/core/plugin.hpp"

namespace skiff::plugins {

// "sql": its set-up runs one task to completion on the shell's run time, so
// the worker threads exist from then on, and checks that the SQLite library
// is built thread-safe. It opens no database: `migrations` (SQL texts) are
// kept and never run.
std::unique_ptr<Plugin> make_sql(std::vector<std::string> migrations);
// "fs"
std::unique_ptr<Plugin> make_fs();
// "http": its set-up opens the cookie store ".cookies" in the application's
// cache folder (created when missing) and writes the store back at exit.
std::unique_ptr<Plugin> make_http();
// "opener": carries the link-click script injected into every page.
std::unique_ptr<Plugin> make_opener();

// The link-click script of the opener, compiled in as text from
// plugins/opener_link.js and injected as it is written.
extern const char kOpenerLinkScript[];

}  // namespace skiff::plugins
