// The application's command grants: the table window "main" is granted, the
// permission catalogue carried with it, the authority's rows, and every
// command of the catalogue sent through the ipc scheme of the real context.
#include <gtest/gtest.h>

#include <set>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/ipc.hpp"
#include "skiff/plugins/plugins.hpp"
#include "skiff/tests/support/headless_platform.hpp"
#include "skiff/tests/support/invoke.hpp"
#include "src/lib/build_context.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/grants_data.hpp"

namespace {

using skiff::Json;

using testsupport::Reply;
using testsupport::reply_of;

// The application as it is built: its context, command handler and the opener
// plug-in, on a headless platform that records window operations.
struct Fixture {
  // Window operations the headless platform records, as "operation label" strings such as "center
  // main". It is declared before app, so app is destroyed first and the platform never outlives
  // this vector.
  std::vector<std::string> window_calls;
  std::unique_ptr<skiff::App> app;

  // Platform, handler and plug-in must all be set before build_app, because build_app consumes the
  // builder. build_context fills in the application's generated context first.
  Fixture() {
    auto builder = skiff::Builder::new_builder();
    EXPECT_TRUE(builder.ok());
    builder->set_platform(std::make_unique<testsupport::HeadlessPlatform>(&window_calls));
    builder->set_command_handler(orvane::handle_command);
    builder->add_plugin(skiff::plugins::make_opener());
    skiff::Context ctx;
    orvane::build_context(ctx);
    auto built = std::move(builder.value()).build_app(std::move(ctx));
    EXPECT_TRUE(built.ok());
    app = std::move(built.value());
  }

  // Wraps a command name and JSON body into an invoke request aimed at this app.
  skiff::HttpRequest post(const std::string& cmd, const std::string& body) const {
    return testsupport::invoke_request(*app, cmd, body);
  }
  // The whole-catalogue test requires a response for every key it sends.
  std::optional<skiff::HttpResponse> send(const skiff::HttpRequest& r) { return testsupport::send_invoke(*app, r); }
};

// ---- the grant table ----

// clang-format off
const std::vector<std::string> kDoubledWindow = {
    "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
    "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "theme", "title"};
// clang-format on

std::map<std::string, std::size_t> expected_grants() {
  // clang-format off
  std::map<std::string, std::vector<std::string>> groups = {
      {"app", {"bundle_type", "identifier", "name", "skiff_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"center", "close", "maximize", "minimize", "set_size", "start_dragging"}},
  };
  // clang-format on
  std::map<std::string, std::size_t> out;
  // Each listed command becomes the key "plugin:group|command", granted by one row.
  for (const auto& [group, commands] : groups)
    for (const auto& c : commands) out["plugin:" + group + "|" + c] = 1;
  // These names are not in the window group above, so nothing is overwritten. Each is granted by
  // two identical rows, which is why "plugin:window|title" resolves to 2 rows below.
  for (const auto& c : kDoubledWindow) out["plugin:window|" + c] = 2;
  return out;
}

// Every row must grant local pages in window "main" only, with no webviews and no scope. A key's
// rows must be identical, so a doubled key differs only by its count.
TEST(Grants, TableIsWhatWindowMainIsGranted) {
  skiff::ResolvedGrants g = orvane::generated::resolved_grants();
  std::map<std::string, std::size_t> got;
  std::size_t rows = 0;
  for (const auto& [key, list] : g.allowed) {
    got[key] = list.size();
    rows += list.size();
    for (const auto& row : list) {
      EXPECT_EQ(row.context, skiff::ExecutionContext::local) << key;
      EXPECT_EQ(row.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(row.webviews.empty()) << key;
      EXPECT_FALSE(row.scope_id.has_value()) << key;
      EXPECT_EQ(row, list.front()) << key;
    }
  }
  // 66 singly granted commands plus 26 doubled ones make 92 keys.
  EXPECT_EQ(got.size(), 92u);
  // 66 + 2 × 26 = 118 rows.
  EXPECT_EQ(rows, 118u);
  EXPECT_EQ(got, expected_grants());
  // The table holds only allows: no denies, no scopes and no application manifest.
  EXPECT_TRUE(g.denied.empty());
  EXPECT_TRUE(g.command_scopes.empty());
  EXPECT_TRUE(g.global_scopes.empty());
  EXPECT_FALSE(g.has_app_manifest);
}

TEST(Grants, CatalogueCarriedWithItsCounts) {
  Json catalogue = orvane::generated::permission_catalogue();
  // 14 manifests. Scope entries are counted only for permissions that carry a scope.
  ASSERT_EQ(catalogue.size(), 14u);
  std::size_t permissions = 0, sets = 0, scope_entries = 0;
  for (const auto& [key, m] : catalogue.items()) {
    permissions += m["permissions"].size();
    sets += m["permission_sets"].size();
    // Each manifest's default permission is named "default".
    EXPECT_EQ(m["default_permission"]["identifier"], "default");
    for (const auto& [id, p] : m["permissions"].items())
      if (p.contains("scope")) scope_entries += p["scope"]["allow"].size();
  }
  EXPECT_EQ(permissions, 469u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(scope_entries, 149u);
  // One permission can allow several commands, as allow-write-file does with three. The opener's
  // scope entries are URL patterns.
  EXPECT_EQ(catalogue["core:menu"]["permissions"]["allow-set-as-app-menu"]["commands"]["allow"],
            Json::array({"set_as_app_menu"}));
  EXPECT_EQ(catalogue["fs"]["permissions"]["allow-write-file"]["commands"]["allow"],
            Json::array({"write_file", "open", "write"}));
  EXPECT_EQ(catalogue["opener"]["permissions"]["allow-default-urls"]["scope"]["allow"],
            Json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
}

TEST(Grants, AuthorityRowsByLabelCaseAndOrigin) {
  skiff::Context ctx;
  orvane::build_context(ctx);
  const skiff::CommandAuthority& a = *ctx.authority;
  const skiff::RequestOrigin local{skiff::ExecutionContext::local, {}};
  const skiff::RequestOrigin remote{skiff::ExecutionContext::remote, "https://example.org"};
  struct Case {
    const char* key;
    const skiff::RequestOrigin* origin;
    const char* window;
    std::size_t rows;
  };
  // clang-format off
  const Case cases[] = {
      {"plugin:window|center", &local, "main", 1},
      {"plugin:window|minimize", &local, "main", 1},
      {"plugin:window|close", &local, "main", 1},
      {"plugin:window|title", &local, "main", 2},
      {"plugin:window|center", &local, "Main", 0},
      {"plugin:window|center", &local, "main2", 0},
      {"plugin:window|center", &local, "", 0},
      {"plugin:window|center", &local, "*", 0},
      {"plugin:window|title", &local, "other", 0},
      {"plugin:window|center", &remote, "main", 0},
      {"plugin:window|title", &remote, "main", 0},
      {"plugin:Window|center", &local, "main", 0},
      {"plugin:window|Center", &local, "main", 0},
      {"PLUGIN:window|center", &local, "main", 0},
      {"plugin:window|set_title", &local, "main", 0},
      {"plugin:opener|open_url", &local, "main", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The same label is passed as both label arguments. Labels match exactly: "Main", "main2", ""
    // and "*" get no rows. Keys are case-sensitive, a remote origin gets nothing even for "main",
    // and ungranted commands get nothing.
    EXPECT_EQ(a.resolve(c.key, *c.origin, c.window, c.window).size(), c.rows) << c.key << " " << c.window;
  }
  // Six bytes with an embedded NUL. The label must not match "main" as if it were cut short at the
  // NUL.
  std::string nul_label("main\0x", 6);
  EXPECT_TRUE(a.resolve("plugin:window|center", local, nul_label, nul_label).empty());
}

// Every command the catalogue names, sent from the page of window "main":
// granted ones pass the check, all others are refused as not allowed.
TEST(Grants, WholeCatalogueThroughTheIpcScheme) {
  Fixture f;
  const auto granted = expected_grants();
  std::set<std::string> keys;
  const Json catalogue = orvane::generated::permission_catalogue();
  for (const auto& [manifest, m] : catalogue.items()) {
    // "core:menu" becomes plugin "menu", so catalogue keys have the same form as the grant table's
    // keys.
    std::string plugin = manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
    for (const auto& [id, p] : m["permissions"].items())
      for (const char* side : {"allow", "deny"})
        for (const auto& c : p["commands"][side]) keys.insert("plugin:" + plugin + "|" + c.get<std::string>());
  }
  // Commands named under both allow and deny, or by several permissions, are counted once through
  // the set.
  ASSERT_GT(keys.size(), 180u);
  std::size_t refused = 0;
  for (const std::string& key : keys) {
    std::string path;
    // ':' and '|' are percent-encoded so the key can stand in a URL path.
    for (char c : key) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
    auto r = f.send(f.post(path, R"({"label":"main"})"));
    ASSERT_TRUE(r.has_value()) << key;
    Reply reply = reply_of(*r);
    // A granted command may still fail for other reasons, so it only has to avoid the ACL refusal.
    // Ungranted ones must give exactly that error.
    const bool expect_allowed = granted.count(key) > 0;
    const Json acl = Json("Command " + key + " not allowed by ACL");
    if (expect_allowed) {
      EXPECT_NE(reply.value, acl) << key;
    } else {
      ++refused;
      EXPECT_EQ(reply.status, "error") << key;
      EXPECT_EQ(reply.value, acl) << key;
    }
    // No command of the fs, http, sql or opener plug-ins is granted to the page.
    if (key.rfind("plugin:fs|", 0) == 0 || key.rfind("plugin:http|", 0) == 0 || key.rfind("plugin:sql|", 0) == 0 ||
        key.rfind("plugin:opener|", 0) == 0) {
      EXPECT_FALSE(expect_allowed) << key;
    }
  }
  // This holds only if all 92 granted keys appear among the catalogue's commands.
  EXPECT_EQ(refused, keys.size() - 92);
  // Only the three granted window operations reached the window backend.
  EXPECT_EQ(f.window_calls, (std::vector<std::string>{"center main", "close main", "minimize main"}));
}

}  // namespace
