// The build-time generators as the build runs them: a mistake in their input
// stops the build with a message that names it, and writes no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "skiff/tests/support/temp_dir.hpp"
#include "tests/cpp/support/process.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A misspelt key anywhere in the application configuration fails the build
// with the key and where it stands, instead of leaving a setting at its
// default. The shipped configuration, beside each, builds.
TEST(ContextGenerator, AnUnknownKeyFailsTheBuild) {
  struct Case {
    const char* pointer;  // where the misspelt key goes
    const char* where;    // as the message names the place
  };
  const Case cases[] = {
      {"", "the configuration"},
      {"/productNam", "the configuration"},
      {"/build/devURL", "build"},
      {"/app/widows", "app"},
      {"/app/security/freezePrototyp", "app.security"},
      {"/app/windows/0/titel", "a window"},
      {"/bundle/icons", "bundle"},
      {"/package/author", "package"},
  };
  const fs::path config_dir = ORVANE_CONFIG_DIR;
  const json shipped = json::parse(read(config_dir / "orvane.conf.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointer);
    testsupport::TempDir dir;
    json config = shipped;
    const std::string pointer = c.pointer;
    if (!pointer.empty()) config[json::json_pointer(pointer)] = true;
    write(dir.path() / "orvane.conf.json", config.dump(2));
    write(dir.path() / "icons/16x16.rgba", read(config_dir / "icons/16x16.rgba"));
    const fs::path out = dir.path() / "context_data.cpp";
    const auto r = testsupport::run({CONTEXT_GEN, (dir.path() / "orvane.conf.json").string(), out.string()}, {}, 60s);
    if (pointer.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_TRUE(fs::exists(out));
      continue;
    }
    const std::string key = pointer.substr(pointer.rfind('/') + 1);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "context_gen: unknown key `" + key + "` in " + c.where + "\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
