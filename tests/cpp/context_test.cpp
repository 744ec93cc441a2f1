/*
 * Checks the context built from the shipped generated constants: identity, package, bundle, build
 * and security settings, icons and authority. It then compares the main window field by field
 * against the shell's defaults. A last test passes broken URL and version texts to
 * build_context_from and expects each one to panic with a message naming the failing step.
 */
#include <gtest/gtest.h>

#include "skiff/core/panic.hpp"
#include "src/lib/build_context.hpp"

namespace {

skiff::Context shipped() {
  skiff::Context ctx;
  orvane::build_context(ctx);
  return ctx;
}

TEST(Context, IdentityPackageAndBundle) {
  const auto ctx = shipped();
  const auto& c = ctx.config;
  EXPECT_EQ(c.application_name, "orvane");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, "app.lunet.orvane");
  EXPECT_EQ(c.app_scheme, "orvane");
  EXPECT_EQ(ctx.package_info.application_name, "orvane");
  EXPECT_EQ(std::string(ctx.package_info.package_name), "orvane");
  // The parsed "0.1.0" must compare equal to this SemVer and print back unchanged.
  EXPECT_EQ(ctx.package_info.version, (skiff::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(ctx.package_info.version.to_string(), "0.1.0");
  // The icon list keeps the order of the generated icon table, five paths.
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(c.bundle.fixed_runtime_path.has_value());
  // The shipped plug-in settings text parses to an object with no keys.
  EXPECT_TRUE(c.plugins.empty());
  ASSERT_TRUE(c.build.dev_server_url.has_value());
  // The shipped development server URL parses with port 1420 and path "/".
  EXPECT_EQ(c.build.dev_server_url->port, 1420u);
  EXPECT_EQ(c.build.dev_server_url->path, "/");
  EXPECT_EQ(c.build.frontend_build_dir, "../dist");
  EXPECT_FALSE(c.app.security.csp.has_value());
  EXPECT_FALSE(c.app.security.dev_csp.has_value());
  EXPECT_FALSE(c.app.security.freeze_prototype);
  EXPECT_FALSE(c.app.security.asset_protocol.enabled);
  EXPECT_EQ(c.app.security.pattern, skiff::BridgePattern::brownfield);
  EXPECT_FALSE(c.app.with_global_api);
  EXPECT_FALSE(c.app.tray_icon.has_value());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  EXPECT_EQ(ctx.default_window_icon->width, 16u);
  EXPECT_EQ(ctx.default_window_icon->height, 16u);
  EXPECT_FALSE(ctx.app_icon.has_value());
  EXPECT_FALSE(ctx.plugin_page_scripts.has_value());
  // build_context always sets the authority through make_shared, so it is never null.
  EXPECT_NE(ctx.authority, nullptr);
}

TEST(Context, MainWindowSettings) {
  const auto ctx = shipped();
  ASSERT_EQ(ctx.config.app.windows.size(), 1u);
  const skiff::WindowConfig& w = ctx.config.app.windows[0];
  skiff::WindowConfig d;  // the shell's defaults
  // The values in which "main" differs from the defaults...
  EXPECT_EQ(w.title, ctx.config.application_name);
  EXPECT_EQ(w.width, 1000.0);
  EXPECT_EQ(w.height, 650.0);
  EXPECT_EQ(w.min_width, 1000.0);
  EXPECT_EQ(w.min_height, 650.0);
  EXPECT_EQ(w.max_width, 1000.0);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.decorations);
  // ...and every other field is the default.
  skiff::WindowConfig rest = w;
  rest.title = d.title;
  rest.width = d.width;
  rest.height = d.height;
  rest.min_width = d.min_width;
  rest.min_height = d.min_height;
  rest.max_width = d.max_width;
  rest.maximizable = d.maximizable;
  rest.decorations = d.decorations;
  struct Row {
    const char* field;
    bool same;
  };
  // Each row is true when `rest` holds the value expected of the shell's default, and a failing
  // row prints its field name. The label row checks the defaults too, so "main" is the default
  // label, and the window loads the app's own index.html.
  const Row rows[] = {
      {"label", rest.label == "main" && d.label == "main"},
      {"create", rest.create && d.create},
      {"url", rest.url.kind == skiff::WebviewUrl::Kind::app && rest.url.path == "index.html"},
      {"maxHeight", !rest.max_height},
      {"resizable", rest.resizable},
      {"minimizable/closable", rest.minimizable && rest.closable},
      {"center", !rest.center},
      {"x/y", !rest.x && !rest.y},
      {"visible/focus", rest.visible && rest.focus},
      {"shadow", rest.shadow},
      {"dragDropEnabled", rest.drag_drop_enabled},
      {"useHttpsScheme", !rest.use_https_scheme},
      {"incognito", !rest.incognito},
      {"javascriptDisabled", !rest.javascript_disabled},
      {"zoomHotkeysEnabled", !rest.zoom_hotkeys_enabled},
      {"browserExtensionsEnabled", !rest.browser_extensions_enabled},
      {"devtools", !rest.devtools},
      {"flags off", !rest.fullscreen && !rest.maximized && !rest.transparent && !rest.always_on_top &&
                        !rest.always_on_bottom && !rest.skip_taskbar && !rest.content_protected &&
                        !rest.visible_on_all_workspaces && !rest.hidden_title && !rest.accept_first_mouse &&
                        !rest.disable_input_accessory_view},
      {"allowLinkPreview", rest.allow_link_preview},
      {"optional texts", !rest.user_agent && !rest.window_classname && !rest.tabbing_identifier &&
                             !rest.additional_browser_args && !rest.parent && !rest.proxy_url},
      {"optional others", !rest.prevent_overflow && !rest.theme && !rest.traffic_light_position &&
                              !rest.window_effects && !rest.background_color && !rest.background_throttling},
  };
  for (const Row& r : rows) EXPECT_TRUE(r.same) << r.field;
}

TEST(Context, UnparsableTextsPanic) {
  struct Case {
    const char* url;
    const char* version;
    const char* expect;
  };
  // Each case breaks one text: "not a url", a port of 99999 above 65535, a version with two parts,
  // one with a leading zero, and one ending in an empty "-" suffix.
  const Case cases[] = {
      {"not a url", "0.1.0", "development server URL"},
      {"http://localhost:99999/", "0.1.0", "development server URL"},
      {"http://localhost:1420/", "0.1", "package version"},
      {"http://localhost:1420/", "01.1.0", "package version"},
      {"http://localhost:1420/", "0.1.0-", "package version"},
  };
  for (const Case& c : cases) {
    skiff::Context ctx;
    // Returning without a panic counts as a failure, and a panic must carry the phrase of the step
    // that failed, such as "package version".
    try {
      orvane::build_context_from(ctx, {c.url, c.version});
      ADD_FAILURE() << c.url << " " << c.version << " did not panic";
    } catch (const skiff::Panic& p) {
      EXPECT_NE(std::string(p.what()).find(c.expect), std::string::npos) << p.what();
    }
  }
}

}  // namespace
