// Build-time generator: reads the application configuration (JSON) and writes
// the C++ constants of the application context.
//
//   context_gen <config.json> <out.cpp>
//
// Unknown keys are errors, so a misspelt key fails the build instead of being
// ignored (tests/cpp/generators_test.cpp). The settings under `plugins` are
// carried as they are, for each plug-in to read; an `app.security.pattern`
// other than "isolation" means "brownfield".
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/generator.hpp"

using generator::check_keys;
using generator::fail;
using generator::quote;
using nlohmann::json;
namespace {

std::string num(const json& v) {
  std::ostringstream o;
  o.precision(17);
  o << v.get<double>();
  std::string s = o.str();
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// window settings keys -> how to write them
struct Field {
  const char* key;
  const char* member;
  enum Kind { text, boolean, number, opt_number, opt_text, opt_bool } kind;
};
const Field kWindowFields[] = {
    {"label", "label", Field::text},
    {"create", "create", Field::boolean},
    {"userAgent", "user_agent", Field::opt_text},
    {"dragDropEnabled", "drag_drop_enabled", Field::boolean},
    {"center", "center", Field::boolean},
    {"x", "x", Field::opt_number},
    {"y", "y", Field::opt_number},
    {"width", "width", Field::number},
    {"height", "height", Field::number},
    {"minWidth", "min_width", Field::opt_number},
    {"minHeight", "min_height", Field::opt_number},
    {"maxWidth", "max_width", Field::opt_number},
    {"maxHeight", "max_height", Field::opt_number},
    {"resizable", "resizable", Field::boolean},
    {"maximizable", "maximizable", Field::boolean},
    {"minimizable", "minimizable", Field::boolean},
    {"closable", "closable", Field::boolean},
    {"title", "title", Field::text},
    {"fullscreen", "fullscreen", Field::boolean},
    {"focus", "focus", Field::boolean},
    {"transparent", "transparent", Field::boolean},
    {"maximized", "maximized", Field::boolean},
    {"visible", "visible", Field::boolean},
    {"decorations", "decorations", Field::boolean},
    {"alwaysOnBottom", "always_on_bottom", Field::boolean},
    {"alwaysOnTop", "always_on_top", Field::boolean},
    {"visibleOnAllWorkspaces", "visible_on_all_workspaces", Field::boolean},
    {"contentProtected", "content_protected", Field::boolean},
    {"skipTaskbar", "skip_taskbar", Field::boolean},
    {"windowClassname", "window_classname", Field::opt_text},
    {"hiddenTitle", "hidden_title", Field::boolean},
    {"acceptFirstMouse", "accept_first_mouse", Field::boolean},
    {"tabbingIdentifier", "tabbing_identifier", Field::opt_text},
    {"additionalBrowserArgs", "additional_browser_args", Field::opt_text},
    {"shadow", "shadow", Field::boolean},
    {"incognito", "incognito", Field::boolean},
    {"parent", "parent", Field::opt_text},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", Field::boolean},
    {"browserExtensionsEnabled", "browser_extensions_enabled", Field::boolean},
    {"useHttpsScheme", "use_https_scheme", Field::boolean},
    {"devtools", "devtools", Field::opt_bool},
    {"javascriptDisabled", "javascript_disabled", Field::boolean},
    {"allowLinkPreview", "allow_link_preview", Field::boolean},
    {"disableInputAccessoryView", "disable_input_accessory_view", Field::boolean},
};

void write_window(std::ostream& out, const json& w) {
  std::set<std::string> keys{"url"};
  for (const auto& f : kWindowFields) keys.insert(f.key);
  check_keys(w, keys, "a window");
  out << "  {\n    skiff::WindowConfig w;\n";
  for (const auto& f : kWindowFields) {
    if (!w.contains(f.key)) continue;
    const json& v = w[f.key];
    std::string where = std::string("window key `") + f.key + "`";
    switch (f.kind) {
      case Field::text:
        if (!v.is_string()) fail(where + " must be text");
        out << "    w." << f.member << " = " << quote(v.get<std::string>()) << ";\n";
        break;
      case Field::opt_text:
        if (v.is_null()) break;
        if (!v.is_string()) fail(where + " must be text");
        out << "    w." << f.member << " = std::string(" << quote(v.get<std::string>()) << ");\n";
        break;
      case Field::boolean:
      case Field::opt_bool:
        if (f.kind == Field::opt_bool && v.is_null()) break;
        if (!v.is_boolean()) fail(where + " must be true or false");
        out << "    w." << f.member << " = " << (v.get<bool>() ? "true" : "false") << ";\n";
        break;
      case Field::number:
      case Field::opt_number:
        if (f.kind == Field::opt_number && v.is_null()) break;
        if (!v.is_number()) fail(where + " must be a number");
        out << "    w." << f.member << " = " << num(v) << ";\n";
        break;
    }
  }
  if (w.contains("url")) {
    if (!w["url"].is_string()) fail("window key `url` must be text");
    std::string url = w["url"];
    if (url.find("://") != std::string::npos) fail("window key `url`: only app-relative paths are supported");
    out << "    w.url = skiff::WebviewUrl{skiff::WebviewUrl::Kind::app, " << quote(url) << ", std::nullopt};\n";
  }
  out << "    out.push_back(std::move(w));\n  }\n";
}

}  // namespace

int main(int argc, char** argv) {
  return generator::run_main(argc, argv, "context_gen", "<config.json> <out.cpp>", 2, 2, [](const auto& args) {
    const std::string& config_path = args[0];
    std::string dir = config_path.substr(0, config_path.find_last_of('/') + 1);
    json c = generator::read_json<json>(config_path);
    check_keys(c,
               {"productName", "version", "identifier", "appScheme", "build", "app", "bundle", "package",
                "defaultWindowIcon", "plugins"},
               "the configuration");
    check_keys(c["build"], {"devUrl", "frontendDist"}, "build");
    check_keys(c["app"], {"windows", "security", "withGlobalApi"}, "app");
    check_keys(c["app"]["security"], {"csp", "devCsp", "freezePrototype", "pattern"}, "app.security");
    check_keys(c["bundle"], {"active", "targets", "icon"}, "bundle");
    check_keys(c["package"], {"authors", "description"}, "package");
    if (!c["plugins"].is_object()) fail("plugins must be an object");
    if (!c["appScheme"].is_string()) fail("appScheme must be text");
    const json& sec = c["app"]["security"];
    if (sec.contains("csp") && !sec["csp"].is_null()) fail("a content security policy is not supported by this build");

    std::string icon = generator::read_file(dir + c["defaultWindowIcon"].get<std::string>());
    if (icon.size() != std::size_t{16} * 16 * 4) fail("the default window icon must be 16 x 16 RGBA (1024 bytes)");

    std::ostringstream out;
    out << "// Generated by tools/context_gen from " << config_path.substr(config_path.find_last_of('/') + 1)
        << ". Do not edit.\n#include \"src/lib/context_data.hpp\"\n\nnamespace orvane::generated {\n\n";
    out << "const char kApplicationName[] = " << quote(c["productName"]) << ";\n";
    out << "const char kVersion[] = " << quote(c["version"]) << ";\n";
    out << "const char kIdentifier[] = " << quote(c["identifier"]) << ";\n";
    out << "const char kAppScheme[] = " << quote(c["appScheme"]) << ";\n";
    out << "const char kDevServerUrl[] = " << quote(c["build"]["devUrl"]) << ";\n";
    out << "const char kFrontendBuildDir[] = " << quote(c["build"]["frontendDist"]) << ";\n";
    out << "const char* const kBundleIcons[] = {";
    for (const auto& i : c["bundle"]["icon"]) out << quote(i) << ", ";
    out << "};\nconst std::size_t kBundleIconCount = " << c["bundle"]["icon"].size() << ";\n";
    out << "const char kAuthors[] = " << quote(c["package"]["authors"]) << ";\n";
    out << "const char kDescription[] = " << quote(c["package"]["description"]) << ";\n";
    out << "const char kPackageName[] = " << quote(c["productName"]) << ";\n";
    out << "const char kPluginSettings[] = " << quote(c["plugins"].dump()) << ";\n";
    out << "const std::uint32_t kDefaultWindowIconWidth = 16;\nconst std::uint32_t kDefaultWindowIconHeight = 16;\n";
    out << "const std::uint8_t kDefaultWindowIcon[] = {";
    for (std::size_t i = 0; i < icon.size(); ++i) {
      if (i % 16 == 0) out << "\n  ";
      out << static_cast<unsigned>(static_cast<unsigned char>(icon[i])) << ",";
    }
    out << "\n};\n\nvoid fill_windows(std::vector<skiff::WindowConfig>& out) {\n";
    for (const auto& w : c["app"]["windows"]) write_window(out, w);
    out << "}\n\nvoid fill_app_settings(skiff::AppSettings& app) {\n";
    out << "  app.with_global_api = " << (c["app"].value("withGlobalApi", false) ? "true" : "false") << ";\n";
    out << "  app.security.freeze_prototype = " << (sec.value("freezePrototype", false) ? "true" : "false") << ";\n";
    out << "  app.security.pattern = skiff::BridgePattern::"
        << (sec.value("pattern", std::string("brownfield")) == "isolation" ? "isolation" : "brownfield") << ";\n";
    out << "}\n\nvoid fill_bundle(skiff::BundleConfig& bundle) {\n";
    out << "  bundle.active = " << (c["bundle"].value("active", false) ? "true" : "false") << ";\n";
    for (const auto& t : c["bundle"].value("targets", json::array()))
      out << "  bundle.targets.push_back(" << quote(t) << ");\n";
    out << "}\n\n}  // namespace orvane::generated\n";

    generator::write_if_changed(args[1], out.str());
  });
}
