// The application context: the one value that configures the shell. It is
// assembled once per process from compiled-in constants and then read only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "skiff/core/assets.hpp"
#include "skiff/core/authority.hpp"
#include "skiff/core/semver.hpp"
#include "skiff/core/url.hpp"

namespace skiff {

using Json = nlohmann::json;

// Either an app-relative path (served by the app scheme) or a full URL.
struct WebviewUrl {
  enum class Kind { app, external } kind = Kind::app;
  std::string path;        // for Kind::app, e.g. "index.html"
  std::optional<Url> url;  // for Kind::external
};

struct Color {
  std::uint8_t r, g, b, a;
};
struct Position {
  double x, y;
};
struct Margin {
  std::uint32_t width, height;
};
using PreventOverflow = std::variant<bool, Margin>;
enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
};

// The settings from which the shell creates a window and its webview, in
// their declared order. Defaults are the shell's own.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url{WebviewUrl::Kind::app, "index.html", std::nullopt};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "skiff window";
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
};

enum class BridgePattern { brownfield, isolation };

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  BridgePattern pattern = BridgePattern::brownfield;
};

struct TrayIconConfig {
  std::string icon_path;
};

struct AppSettings {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<TrayIconConfig> tray_icon;
  bool macos_private_api = false;
  bool with_global_api = false;  // `globalApiObject`
};

struct BuildConfig {
  std::optional<Url> dev_server_url;
  std::string frontend_build_dir;
};

struct BundleConfig {
  std::vector<std::string> icons;
  bool active = false;
  std::vector<std::string> targets;
  std::optional<std::string> fixed_runtime_path;  // none: the installed engine is used
};

struct Config {
  std::string application_name;
  std::string version;
  std::string identifier;
  // The app scheme's word: a lower-case scheme name that is not the ipc
  // scheme's (detail/schemes.hpp, checked when the app is built). Pages are
  // served from the origin the platform gives that scheme (App::page_origin),
  // "<word>://localhost" on WebKitGTK.
  std::string app_scheme = "skiff";
  AppSettings app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, Json> plugins;
};

struct PackageInfo {
  std::string application_name;
  SemVer version;
  const char* authors = "";
  const char* description = "";
  const char* package_name = "";
};

struct Icon {
  const std::uint8_t* rgba = nullptr;  // points into read-only data
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Context {
  Config config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<Icon> default_window_icon;
  std::shared_ptr<const CommandAuthority> authority;
  std::shared_ptr<const AssetProvider> assets;
  std::optional<std::vector<std::string>> plugin_page_scripts;
};

}  // namespace skiff
