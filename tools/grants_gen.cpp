// Build-time generator: reads the permission manifests and the capability
// files of the configuration directory, resolves the capabilities into the
// command grant table and writes the C++ that carries both.
//
//   grants_gen <permissions dir> <capabilities dir> <out.cpp> [permissions,sets,scope entries]
//
// A manifest file:
//   {"manifest": "<key>",                       e.g. "core:window" or "fs"
//    "default": [ids...],                       the default set ("default")
//    "commands": ["cmd" | {"command": "cmd", "allows": [cmds...]}, ...],
//                                               each gives "allow-<cmd>" and "deny-<cmd>"
//                                               ("_" written as "-"); "allows" widens the allow one
//    "permissions": [{"identifier", "commands": {"allow", "deny"}, "scope": {"allow", "deny"}}],
//    "sets": [{"identifier", "permissions": [ids...]}]}
// A capability file:
//   {"identifier", "description", "local": true, "windows": [globs], "webviews": [globs],
//    "permissions": ["<manifest key>:<id>", ...]}
//
// An identifier inside a manifest names a permission or set of that manifest;
// one with a ":" names one of another manifest (the part after the last ":").
// Unknown keys, unknown identifiers and duplicates are errors, so a typo in
// the data fails the build. With the optional counts the catalogue must hold
// exactly that many permissions, sets and scope entries.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/generator.hpp"

using nlohmann::json;
namespace fs = std::filesystem;
using generator::check_keys;
using generator::fail;
using generator::quote;
namespace {

std::vector<std::string> text_list(const json& obj, const char* key, const std::string& where) {
  std::vector<std::string> out;
  if (!obj.contains(key)) return out;
  const json& list = obj.at(key);
  if (!list.is_array()) fail(std::string("`") + key + "` in " + where + " must be a list");
  for (const json& v : list) {
    if (!v.is_string() || v.get<std::string>().empty())
      fail(std::string("`") + key + "` in " + where + " must hold non-empty texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::vector<fs::path> json_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string dashed(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

json make_permission(const std::string& id, std::vector<std::string> allow, std::vector<std::string> deny) {
  return json{{"identifier", id}, {"commands", {{"allow", std::move(allow)}, {"deny", std::move(deny)}}}};
}

// The permissions of one manifest file by identifier; each is defined once.
class Permissions {
 public:
  explicit Permissions(std::string where) : where_(std::move(where)) {}
  void insert(const std::string& id, json permission) {
    if (value.contains(id)) fail(where_ + ": permission `" + id + "` is defined twice");
    value[id] = std::move(permission);
  }
  json value = json::object();

 private:
  std::string where_;
};

// "commands": each command gives "allow-<cmd>" and "deny-<cmd>".
void read_commands(const json& file, const std::string& where, Permissions& permissions) {
  if (!file.contains("commands")) return;
  if (!file["commands"].is_array()) fail(where + ": `commands` must be a list");
  for (const json& entry : file["commands"]) {
    std::string command;
    std::vector<std::string> allows;
    if (entry.is_string()) {
      command = entry.get<std::string>();
      allows = {command};
    } else {
      check_keys(entry, {"command", "allows"}, where + " commands");
      if (!entry.contains("command") || !entry["command"].is_string())
        fail(where + ": a command entry needs `command`");
      command = entry["command"].get<std::string>();
      allows = text_list(entry, "allows", where + " command " + command);
    }
    if (command.empty()) fail(where + ": empty command name");
    permissions.insert("allow-" + dashed(command), make_permission("allow-" + dashed(command), allows, {}));
    permissions.insert("deny-" + dashed(command), make_permission("deny-" + dashed(command), {}, {command}));
  }
}

// The "scope" of a permission entry: lists of objects on either side.
json read_scope(const json& entry, const std::string& where, const std::string& id) {
  check_keys(entry["scope"], {"allow", "deny"}, where + " " + id + " scope");
  json scope = json::object();
  for (const char* side : {"allow", "deny"}) {
    if (!entry["scope"].contains(side)) continue;
    const json& list = entry["scope"][side];
    if (!list.is_array()) fail(where + ": scope entries of " + id + " must be a list");
    for (const json& e : list)
      if (!e.is_object()) fail(where + ": scope entries of " + id + " must be objects");
    scope[side] = list;
  }
  return scope;
}

// "permissions": permissions written out, with their commands and scope.
void read_permissions(const json& file, const std::string& where, Permissions& permissions) {
  if (!file.contains("permissions")) return;
  if (!file["permissions"].is_array()) fail(where + ": `permissions` must be a list");
  for (const json& entry : file["permissions"]) {
    check_keys(entry, {"identifier", "commands", "scope"}, where + " permissions");
    if (!entry.contains("identifier") || !entry["identifier"].is_string())
      fail(where + ": a permission needs `identifier`");
    std::string id = entry["identifier"].get<std::string>();
    std::vector<std::string> allow, deny;
    if (entry.contains("commands")) {
      check_keys(entry["commands"], {"allow", "deny"}, where + " " + id + " commands");
      allow = text_list(entry["commands"], "allow", where + " " + id);
      deny = text_list(entry["commands"], "deny", where + " " + id);
    }
    json permission = make_permission(id, allow, deny);
    if (entry.contains("scope")) permission["scope"] = read_scope(entry, where, id);
    permissions.insert(id, std::move(permission));
  }
}

// "sets": named lists of permissions; a set's name is no permission's.
json read_sets(const json& file, const std::string& where, const json& permissions) {
  json sets = json::object();
  if (!file.contains("sets")) return sets;
  if (!file["sets"].is_array()) fail(where + ": `sets` must be a list");
  for (const json& entry : file["sets"]) {
    check_keys(entry, {"identifier", "permissions"}, where + " sets");
    if (!entry.contains("identifier") || !entry["identifier"].is_string()) fail(where + ": a set needs `identifier`");
    std::string id = entry["identifier"].get<std::string>();
    if (sets.contains(id) || permissions.contains(id)) fail(where + ": `" + id + "` is defined twice");
    sets[id] = json{{"identifier", id},
                    {"description", ""},
                    {"permissions", text_list(entry, "permissions", where + " set " + id)}};
  }
  return sets;
}

// One permission manifest file, in the shape the program carries it:
// {default_permission, permissions, permission_sets, global_scope_schema};
// `key` receives the manifest's key.
json load_manifest(const json& file, const std::string& where, std::string& key) {
  check_keys(file, {"manifest", "default", "commands", "permissions", "sets"}, where);
  if (!file.contains("manifest") || !file["manifest"].is_string()) fail(where + ": `manifest` must be text");
  key = file["manifest"].get<std::string>();

  Permissions permissions(where);
  read_commands(file, where, permissions);
  read_permissions(file, where, permissions);
  json sets = read_sets(file, where, permissions.value);

  json manifest;
  manifest["default_permission"] =
      json{{"identifier", "default"}, {"description", ""}, {"permissions", text_list(file, "default", where)}};
  manifest["permissions"] = std::move(permissions.value);
  manifest["permission_sets"] = std::move(sets);
  manifest["global_scope_schema"] = nullptr;
  return manifest;
}

// Every manifest of the folder by its key.
json load_catalogue(const fs::path& dir) {
  json catalogue = json::object();
  for (const fs::path& file : json_files(dir)) {
    std::string key;
    json manifest = load_manifest(generator::read_json<json>(file), file.filename().string(), key);
    if (catalogue.contains(key)) fail("manifest `" + key + "` is defined twice");
    catalogue[key] = std::move(manifest);
  }
  return catalogue;
}

// Every identifier a default set or a set names must exist.
void check_set_references(const json& catalogue) {
  for (const auto& item : catalogue.items()) {
    const std::string& key = item.key();
    const json& manifest = item.value();
    auto known = [&](const std::string& ref) {
      std::string k = key, id = ref;
      if (auto colon = ref.rfind(':'); colon != std::string::npos) {
        k = ref.substr(0, colon);
        id = ref.substr(colon + 1);
      }
      if (!catalogue.contains(k)) return false;
      const json& m = catalogue[k];
      return id == "default" || m["permissions"].contains(id) || m["permission_sets"].contains(id);
    };
    for (const json& ref : manifest["default_permission"]["permissions"])
      if (!known(ref.get<std::string>())) fail("`" + key + "` default names unknown `" + ref.get<std::string>() + "`");
    for (const auto& [id, set] : manifest["permission_sets"].items())
      for (const json& ref : set["permissions"])
        if (!known(ref.get<std::string>()))
          fail("`" + key + "` set " + id + " names unknown `" + ref.get<std::string>() + "`");
  }
}

struct CatalogueSize {
  std::size_t permissions = 0, sets = 0, scope_entries = 0;
  // "permissions,sets,scope entries", as the expected counts are given.
  std::string text() const {
    return std::to_string(permissions) + "," + std::to_string(sets) + "," + std::to_string(scope_entries);
  }
};

CatalogueSize measure(const json& catalogue) {
  CatalogueSize size;
  for (const auto& [key, manifest] : catalogue.items()) {
    size.permissions += manifest["permissions"].size();
    size.sets += manifest["permission_sets"].size();
    for (const auto& [id, p] : manifest["permissions"].items()) {
      if (!p.contains("scope")) continue;
      for (const auto& [side, entries] : p["scope"].items()) size.scope_entries += entries.size();
    }
  }
  return size;
}

struct Row {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

class Resolver {
 public:
  explicit Resolver(const json& catalogue) : catalogue_(catalogue) {}

  // Adds one row to `allowed`/`denied` per command of every permission that
  // `ref` names (directly, through a set or through a default set).
  void resolve(const std::string& ref, const std::string& manifest_key, const Row& row, int depth = 0) {
    if (depth > 16) fail("permission `" + ref + "` refers to itself");
    std::string key = manifest_key;
    std::string id = ref;
    if (auto colon = ref.rfind(':'); colon != std::string::npos) {
      key = ref.substr(0, colon);
      id = ref.substr(colon + 1);
    }
    if (!catalogue_.contains(key)) fail("unknown permission manifest `" + key + "` (in `" + ref + "`)");
    const json& manifest = catalogue_[key];
    auto nested = [&](const json& ids) {
      for (const json& inner : ids) resolve(inner.get<std::string>(), key, row, depth + 1);
    };
    if (id == "default") return nested(manifest["default_permission"]["permissions"]);
    if (manifest["permission_sets"].contains(id)) return nested(manifest["permission_sets"][id]["permissions"]);
    if (!manifest["permissions"].contains(id)) fail("unknown permission `" + id + "` in manifest `" + key + "`");
    const json& permission = manifest["permissions"][id];
    if (permission.contains("scope"))
      fail("permission `" + key + ":" + id + "` carries a scope; scoped grants are not supported");
    std::string plugin = key.rfind("core:", 0) == 0 ? key.substr(5) : key;
    for (const json& c : permission["commands"]["allow"])
      allowed["plugin:" + plugin + "|" + c.get<std::string>()].push_back(row);
    for (const json& c : permission["commands"]["deny"])
      denied["plugin:" + plugin + "|" + c.get<std::string>()].push_back(row);
  }

  std::map<std::string, std::vector<Row>> allowed;
  std::map<std::string, std::vector<Row>> denied;

 private:
  const json& catalogue_;
};

// The capability files of the folder resolved through the catalogue.
Resolver resolve_capabilities(const fs::path& dir, const json& catalogue) {
  Resolver resolver(catalogue);
  for (const fs::path& file : json_files(dir)) {
    json cap = generator::read_json<json>(file);
    std::string where = file.filename().string();
    check_keys(cap, {"identifier", "description", "local", "windows", "webviews", "permissions"}, where);
    if (cap.contains("local") && cap["local"] != true) fail(where + ": only local capabilities are supported");
    Row row{text_list(cap, "windows", where), text_list(cap, "webviews", where)};
    if (row.windows.empty() && row.webviews.empty()) fail(where + ": names no window or webview");
    for (const std::string& ref : text_list(cap, "permissions", where)) {
      if (ref.find(':') == std::string::npos) fail(where + ": `" + ref + "` names no manifest");
      resolver.resolve(ref, "", row);
    }
  }
  return resolver;
}

std::string list(const std::vector<std::string>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quote(items[i]);
  return out + "}";
}

void write_table(std::ostream& out, const char* member, const std::map<std::string, std::vector<Row>>& table) {
  for (const auto& [key, rows] : table) {
    out << "  g." << member << "[" << quote(key) << "] = {";
    for (std::size_t i = 0; i < rows.size(); ++i)
      out << (i ? ", " : "") << "local(" << list(rows[i].windows) << ", " << list(rows[i].webviews) << ")";
    out << "};\n";
  }
}

// The C++ that carries the catalogue (as JSON text) and the grant table.
std::string grants_source(const json& catalogue, const CatalogueSize& size, const Resolver& resolver) {
  std::size_t rows = 0;
  for (const auto& [key, r] : resolver.allowed) rows += r.size();

  std::ostringstream out;
  out << "// Generated by tools/grants_gen from config/permissions and config/capabilities. Do not edit.\n"
      << "// " << catalogue.size() << " manifests: " << size.permissions << " permissions, " << size.sets << " sets, "
      << size.scope_entries << " scope entries; " << resolver.allowed.size() << " granted commands, " << rows
      << " grants.\n"
      << "#include \"src/lib/grants_data.hpp\"\n\n"
      << "namespace orvane::generated {\n"
      << "namespace {\n\n";
  const std::string text = catalogue.dump();
  const std::string delimiter = "SKIFF_CATALOGUE";
  if (text.find(")" + delimiter + "\"") != std::string::npos) fail("the catalogue text holds the raw-string delimiter");
  // Long raw strings are split into pieces the compiler takes without complaint.
  out << "const char* const kCatalogue[] = {\n";
  for (std::size_t i = 0; i < text.size(); i += 4000)
    out << "    R\"" << delimiter << "(" << text.substr(i, 4000) << ")" << delimiter << "\",\n";
  out << "};\n\n"
      << "skiff::CommandGrant local(std::vector<std::string> windows, std::vector<std::string> webviews) {\n"
      << "  skiff::CommandGrant grant;\n"
      << "  grant.context = skiff::ExecutionContext::local;\n"
      << "  grant.windows = std::move(windows);\n"
      << "  grant.webviews = std::move(webviews);\n"
      << "  return grant;\n"
      << "}\n\n"
      << "}  // namespace\n\n"
      << "nlohmann::json permission_catalogue() {\n"
      << "  std::string text;\n"
      << "  for (const char* piece : kCatalogue) text += piece;\n"
      << "  return nlohmann::json::parse(text);\n"
      << "}\n\n"
      << "skiff::ResolvedGrants resolved_grants() {\n"
      << "  skiff::ResolvedGrants g;\n";
  write_table(out, "allowed", resolver.allowed);
  write_table(out, "denied", resolver.denied);
  out << "  g.has_app_manifest = false;\n"
      << "  return g;\n"
      << "}\n\n"
      << "}  // namespace orvane::generated\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  return generator::run_main(
      argc, argv, "grants_gen", "<permissions dir> <capabilities dir> <out.cpp> [permissions,sets,scope entries]", 3, 4,
      [](const auto& args) {
        const json catalogue = load_catalogue(args[0]);
        check_set_references(catalogue);
        const CatalogueSize size = measure(catalogue);
        if (args.size() == 4 && size.text() != args[3])
          fail("the catalogue holds " + size.text() + " (permissions,sets,scope entries), expected " + args[3]);
        const Resolver resolver = resolve_capabilities(args[1], catalogue);
        generator::write_if_changed(args[2], grants_source(catalogue, size, resolver));
      });
}
