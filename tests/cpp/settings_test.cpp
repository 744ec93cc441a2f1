/*
 * Tests how the application reads its settings. parse_settings checks a JSON text against a fixed
 * shape and produces messages that name the field but never a value, a control character or an
 * overlong name. load_settings takes the file named by ORVANE_SETTINGS, or else the default path
 * under XDG_CONFIG_HOME; it refuses anything that is not a small regular file, and falls back to
 * built-in values only when nothing exists at the default path. settings_page_script is checked by
 * running it under node. The tests change process environment variables and unset them at the end.
 */
#include "src/lib/settings.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "skiff/tests/support/temp_dir.hpp"
#include "tests/cpp/support/process.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A complete valid settings object. Fields containing "SECRET" mark values that must never appear
// in an error message.
json good() {
  return json::parse(R"({
    "cloud": {"apiKey": "SECRET-API-KEY-123", "authDomain": "p.firebaseapp.com", "projectId": "p",
              "storageBucket": "p.appspot.com", "messagingSenderId": "42", "appId": "1:42:web:abc",
              "measurementId": "G-1"},
    "rootDocumentId": "Root0000000000000001",
    "messaging": {"apiBase": "https://graph.example.com", "apiVersion": "v15.0",
                  "phoneNumberId": "123456789012345", "accessToken": "SECRET-ACCESS-TOKEN"},
    "blob": {"accountName": "acct", "containerName": "storage",
             "sasToken": "sv=2025-07-05&sr=c&sp=rcw&sig=SECRET-SIG"}
  })");
}

TEST(Settings, AcceptsGoodFilesAndTheDefaults) {
  auto parsed = orvane::parse_settings(good().dump(), "f.json");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  // Parsing returns the input object unchanged.
  EXPECT_EQ(parsed.value(), good());

  json local = good();
  // The optional emulator host (host:port) and blob endpoint are accepted alongside the required
  // fields.
  local["cloud"]["emulatorHost"] = "127.0.0.1:18080";
  local["blob"]["endpoint"] = "http://127.0.0.1:18000/devstoreaccount1";
  EXPECT_TRUE(orvane::parse_settings(local.dump(), "f.json").ok());

  const json& d = orvane::default_settings();
  // The built-in defaults have the same groups as a settings file.
  ASSERT_TRUE(d.contains("cloud")) << "the built-in defaults must be valid settings";
  EXPECT_EQ(d["blob"]["containerName"], "storage");
  EXPECT_EQ(d["messaging"]["apiVersion"], "v15.0");
}

TEST(Settings, MalformedFilesNameTheFieldAndNeverAValue) {
  struct Case {
    std::string text;
    std::string expect;
  };
  // Sets a value at a JSON pointer, creating the key if absent, so it also produces the
  // unknown-field cases.
  auto with = [](const std::string& ptr, json v) {
    json j = good();
    j[json::json_pointer(ptr)] = std::move(v);
    return j.dump();
  };
  // A null key removes the whole group instead of one field.
  auto without = [](const char* group, const char* key) {
    json j = good();
    if (key == nullptr) j.erase(group);
    else j[group].erase(key);
    return j.dump();
  };
  const std::vector<Case> cases = {
      {"{\"cloud\": {\"apiKey\": \"SECRET-API-KEY-123\"", "not valid JSON (at byte"},
      {"[1,2]", "must hold a JSON object"},
      {"{\"cloud\": {\"apiKey\": 9.41E499}}", "not valid JSON (a number out of range)"},
      {without("blob", nullptr), "field `blob` is missing"},
      {without("messaging", "accessToken"), "field `messaging.accessToken` is missing"},
      {without("cloud", "apiKey"), "field `cloud.apiKey` is missing"},
      {without("rootDocumentId", nullptr), "field `rootDocumentId` is missing"},
      {with("/cloud", "SECRET-API-KEY-123"), "field `cloud` must be an object"},
      {with("/cloud/apiKey", 5), "field `cloud.apiKey` must be text"},
      {with("/blob/sasToken", ""), "field `blob.sasToken` is empty"},
      {with("/blob/sasToken", "?sv=1&sig=SECRET-SIG"), "field `blob.sasToken` must not begin with \"?\""},
      {with("/messaging/phoneNumberId", "12-34"), "field `messaging.phoneNumberId` must hold digits only"},
      {with("/messaging/apiBase", "graph.example.com"), "field `messaging.apiBase` must be an http or https address"},
      {with("/messaging/apiBase", "https://graph.example.com/"), "must not end with \"/\""},
      {with("/messaging/apiBase", "https://graph.example.com/v15.0"), "without a path"},
      {with("/cloud/emulatorHost", "localhost"), "field `cloud.emulatorHost` must be host:port"},
      {with("/blob/endpoint", "ftp://x/y"), "field `blob.endpoint` must be an http or https address"},
      {with("/rootDocumentId", "a/b"), "field `rootDocumentId` must be a document id"},
      {with("/extra", 1), "unknown field `extra`"},
      {with("/blob/sasTokn", "x"), "unknown field `blob.sasTokn`"},
      // Unknown names reach a terminal: escaped, cut short, never past an "=".
      {with("/\u001b]0;owned\u0007\u001b[2J", 1), "unknown field `\\x1b]0;owned\\x07\\x1b[2J`"},
      {with("/cloud/a\u009b31mb\nc\\", 1), "unknown field `cloud.a\\u{009b}31mb\\nc\\\\`"},
      {with("/gpj.exe\u202e", 1), "unknown field `gpj.exe\\u{202e}`"},
      {with("/" + std::string(38, 'k') + "\u2028\u2029x", 1),
       "unknown field `" + std::string(38, 'k') + "\\u{2028}\\u{2029}...`"},
      {with("/" + std::string(1 << 20, 'k'), 1), "unknown field `" + std::string(40, 'k') + "...`"},
      {with("/blob/sig=SECRET-SIG", "x"), "unknown field `blob.sig=...`"},
      {"{\"sv=2025-07-05&sig=SECRET-SIG\": 1}", "unknown field `sv=...`"},
      {"{\"na\xffme\": 1}", "not valid JSON"},
  };
  for (const Case& c : cases) {
    // The path given here is the one that appears in the message prefix.
    auto r = orvane::parse_settings(c.text, "/home/u/settings.json");
    ASSERT_FALSE(r.ok()) << c.expect;
    const std::string& m = r.error().message;
    EXPECT_EQ(m.rfind("settings /home/u/settings.json: ", 0), 0u) << m;
    EXPECT_NE(m.find(c.expect), std::string::npos) << m;
    // Even texts that carry secret values must not echo them.
    EXPECT_EQ(m.find("SECRET"), std::string::npos) << "a secret leaked into: " << m;
    // Stays under 200 bytes even for the 1 MiB name.
    EXPECT_LT(m.size(), 200u) << m.substr(0, 200);
    // No C0 control byte or DEL. The next lines look for the UTF-8 forms of the U+009B, U+202E and
    // U+2028 characters used in the cases above.
    for (unsigned char c : m) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << "a control character in: " << m;
    EXPECT_EQ(m.find("\xc2\x9b"), std::string::npos) << m;
    EXPECT_EQ(m.find("\xe2\x80\xae"), std::string::npos) << m;
    EXPECT_EQ(m.find("\xe2\x80\xa8"), std::string::npos) << m;
  }
}

TEST(Settings, FileLookupAndPermissionWarning) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "settings.json";

  // An empty config folder and no ORVANE_SETTINGS give the built-in values and no file.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  unsetenv("ORVANE_SETTINGS");
  auto defaults = orvane::load_settings();
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE(defaults->file.has_value());
  EXPECT_EQ(defaults->values, orvane::default_settings());

  setenv("ORVANE_SETTINGS", path.c_str(), 1);
  // A named file that is missing is an error, unlike a missing file at the default path.
  auto missing = orvane::load_settings();
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("no such file"), std::string::npos);

  // A file that others can read loads, but with a warning mentioning chmod 600. At 0600 there is
  // no warning.
  std::ofstream(path) << good().dump();
  ::chmod(path.c_str(), 0644);
  auto shared = orvane::load_settings();
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(shared->values, good());
  ASSERT_TRUE(shared->warning.has_value());
  EXPECT_NE(shared->warning->find("chmod 600"), std::string::npos);

  ::chmod(path.c_str(), 0600);
  auto private_file = orvane::load_settings();
  ASSERT_TRUE(private_file.ok());
  EXPECT_FALSE(private_file->warning.has_value());
  unsetenv("ORVANE_SETTINGS");
  unsetenv("XDG_CONFIG_HOME");
}

// What may be found at the settings path instead of a small regular file:
// each is an error that says what is wrong (start-up ends with 101), also at
// the default path; only nothing at all there means the built-in settings.
TEST(Settings, WhatIsAtThePath) {
  testsupport::TempDir dir;
  const fs::path config = dir.path() / "config";
  // The default file sits at <XDG_CONFIG_HOME>/app.lunet.orvane/settings.json.
  const fs::path default_path = config / "app.lunet.orvane" / "settings.json";
  const fs::path named_path = dir.path() / "named.json";
  struct Case {
    const char* what;
    bool named;  // by ORVANE_SETTINGS, else the default path
    std::function<void(const fs::path& at)> make;
    std::string expect;  // empty: loads
  };
  // Pads valid JSON with trailing spaces to an exact size. 1048576 bytes loads, 1048577 is
  // refused.
  auto padded = [](std::size_t size) {
    std::string text = good().dump();
    text.resize(size, ' ');
    return text;
  };
  const std::vector<Case> cases = {
      {"nothing at the default path", false, [](const fs::path&) {}, ""},
      {"nothing at the named path", true, [](const fs::path&) {}, "no such file (named by ORVANE_SETTINGS)"},
      {"a file of the largest size", true, [&](const fs::path& at) { std::ofstream(at) << padded(1 << 20); }, ""},
      {"a file one byte larger", true, [&](const fs::path& at) { std::ofstream(at) << padded((1 << 20) + 1); },
       "is larger than 1 MiB"},
      {"a folder", true, [](const fs::path& at) { fs::create_directories(at); }, "is a folder, not a file"},
      {"a folder at the default path", false, [](const fs::path& at) { fs::create_directories(at); },
       "is a folder, not a file"},
      {"a named pipe", true, [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); },
       "is a named pipe (FIFO), not a file"},
      {"a named pipe at the default path", false, [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); },
       "is a named pipe (FIFO), not a file"},
      {"a link to a device", true, [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "is a device, not a file"},
      {"a socket", true,
       [](const fs::path& at) {
         // Binding creates the socket file at the path. strncpy leaves the last byte as the
         // terminator, and the file stays after close.
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::strncpy(addr.sun_path, at.c_str(), sizeof addr.sun_path - 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       "is a socket, not a file"},
      {"a dangling link at the default path", false,
       [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone.json", at); },
       "is a symbolic link to something that does not exist"},
      {"a dangling link", true, [](const fs::path& at) { fs::create_symlink(at.parent_path() / "gone.json", at); },
       "is a symbolic link to something that does not exist"},
      {"a looping link at the default path", false, [](const fs::path& at) { fs::create_symlink(at, at); },
       "is a symbolic link that loops (or a chain of too many links)"},
      {"a looping link", true, [](const fs::path& at) { fs::create_symlink(at, at); },
       "is a symbolic link that loops (or a chain of too many links)"},
      {"a file where a folder of the path should be", false,
       [](const fs::path& at) {
         // The folder was just recreated empty, so remove succeeds. A file then takes its place,
         // and settings.json cannot be reached.
         fs::remove(at.parent_path());
         std::ofstream(at.parent_path()) << "x";
       },
       "cannot be reached: a part of the path is not a folder"},
  };
  for (const Case& c : cases) {
    // Each case starts from the same tree: no named file, and an empty folder at the default
    // location.
    fs::remove_all(config);
    fs::remove_all(named_path);
    fs::create_directories(default_path.parent_path());
    const fs::path& at = c.named ? named_path : default_path;
    c.make(at);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (c.named) setenv("ORVANE_SETTINGS", named_path.c_str(), 1);
    else unsetenv("ORVANE_SETTINGS");
    auto loaded = orvane::load_settings();
    if (c.expect.empty()) {
      ASSERT_TRUE(loaded.ok()) << c.what << ": " << loaded.error().message;
      // Among the cases that load, only the named ones carry a file; the default-path case falls
      // back to the built-in values.
      EXPECT_EQ(loaded->values, c.named ? good() : orvane::default_settings()) << c.what;
    } else {
      ASSERT_FALSE(loaded.ok()) << c.what;
      // The whole message is compared: the prefix, the exact path and the reason.
      EXPECT_EQ(loaded.error().message, "settings " + at.string() + ": " + c.expect) << c.what;
    }
  }
  unsetenv("ORVANE_SETTINGS");
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Settings, PageScriptDefinesAFrozenGlobal) {
  testsupport::TempDir dir;
  // clang-format off
  std::ofstream(dir.path() / "probe.js")
      << "var window = globalThis;\n"
      << orvane::settings_page_script(good()) << "\n"
      << "'use strict';\n"
      << "var s = window.__ORVANE_SETTINGS__;\n"
      << "try { s.blob.sasToken = 'x'; } catch (e) {}\n"
      << "try { window.__ORVANE_SETTINGS__ = {}; } catch (e) {}\n"
      << "console.log(JSON.stringify([s.blob.sasToken, Object.isFrozen(s.cloud), window.__ORVANE_SETTINGS__ === s]));\n";
  // clang-format on
  auto r = testsupport::run({"/usr/bin/env", "node", (dir.path() / "probe.js").string()}, {}, std::chrono::seconds(30));
  // node must be found on PATH. A failure shows its stderr.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The token is unchanged and cloud is frozen. The global still points to the same object, so
  // both the value and the binding resisted the writes.
  EXPECT_EQ(r.out, "[\"sv=2025-07-05&sr=c&sp=rcw&sig=SECRET-SIG\",true,true]\n");
}

}  // namespace
