#include "src/lib/settings.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "skiff/core/text.hpp"
#include "skiff/core/url.hpp"
#include "skiff/sys/sys.hpp"
#include "src/lib/context_data.hpp"
#include "src/lib/settings_fields.hpp"

namespace orvane {
namespace fs = std::filesystem;
using nlohmann::json;

extern const char kDefaultSettingsJson[];  // generated from services/defaults.json
extern const char kSettingsScript[];       // generated from src/lib/settings_script.js

namespace {

// Field names as the file wrote them may hold anything: they are shown
// escaped and cut to this many characters, and never past an "=", which
// marks a pasted "name=value" whose value may be a secret.
constexpr std::size_t kShownNameChars = 40;

std::string shown(std::string_view name) {
  if (auto eq = name.find('='); eq != std::string_view::npos && eq + 1 < name.size()) {
    std::string head = skiff::printable(name.substr(0, eq + 1), kShownNameChars);
    return head.ends_with("...") ? head : head + "...";
  }
  return skiff::printable(name, kShownNameChars);
}

using generated::settings_fields;
using generated::settings_groups;

// What is wrong with `value` for `rule`, if anything.
std::optional<std::string> check(const SettingsField& rule, const json& value) {
  if (rule.kind == SettingsField::document_id) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        value.get_ref<const std::string&>().find('/') != std::string::npos)
      return "must be a document id (text without \"/\")";
    return std::nullopt;
  }
  if (!value.is_string()) return "must be text";
  const std::string& v = value.get_ref<const std::string&>();
  if (v.empty()) return "is empty";
  switch (rule.kind) {
    case SettingsField::text:
    case SettingsField::document_id:
    case SettingsField::query: return std::nullopt;  // a query's "?" is checked after every other field
    case SettingsField::digits:
      if (v.find_first_not_of("0123456789") != std::string::npos) return "must hold digits only";
      return std::nullopt;
    case SettingsField::host_port: {
      auto colon = v.rfind(':');
      if (colon == std::string::npos || colon == 0 || colon + 1 == v.size() ||
          v.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return "must be host:port";
      return std::nullopt;
    }
    case SettingsField::http_origin:
    case SettingsField::base_url: {
      auto url = skiff::Url::parse(v);
      if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
        return "must be an http or https address";
      if (!url->query.empty() || v.find('#') != std::string::npos) return "must not carry a query or fragment";
      if (v.back() == '/') return "must not end with \"/\"";
      if (rule.kind == SettingsField::http_origin && url->path != "/" && !url->path.empty())
        return "must be an origin (scheme and host) without a path";
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_query_with_mark(const SettingsField& rule, const json& holder) {
  return rule.kind == SettingsField::query && holder.contains(rule.name) &&
         holder[rule.name].get_ref<const std::string&>().front() == '?';
}

}  // namespace

skiff::Result<json> parse_settings(const std::string& text, const std::string& source) {
  const std::string where = "settings " + source + ": ";
  json in;
  try {
    in = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser's own message quotes the text it read, which may be a secret.
    return skiff::make_error(where + "not valid JSON (at byte " + std::to_string(e.byte) + ")");
  } catch (const json::exception&) {
    // A number beyond what a double holds; the message would quote it too.
    return skiff::make_error(where + "not valid JSON (a number out of range)");
  }
  if (!in.is_object()) return skiff::make_error(where + "must hold a JSON object");
  for (const auto& [key, value] : in.items()) {
    (void)value;
    bool known = false;
    for (const auto& f : settings_fields()) known = known || key == f.name;
    for (const auto& g : settings_groups()) known = known || key == g.name;
    if (!known) return skiff::make_error(where + "unknown field `" + shown(key) + "`");
  }
  json out = json::object();
  for (const auto& g : settings_groups()) {
    if (!in.contains(g.name)) return skiff::make_error(where + "field `" + g.name + "` is missing");
    const json& group = in[g.name];
    if (!group.is_object()) return skiff::make_error(where + "field `" + g.name + "` must be an object");
    json& o = out[g.name] = json::object();
    for (const auto& [key, value] : group.items()) {
      (void)value;
      bool known = false;
      for (const auto& f : g.fields) known = known || key == f.name;
      if (!known) return skiff::make_error(where + "unknown field `" + g.name + "." + shown(key) + "`");
    }
    for (const auto& f : g.fields) {
      const std::string path = std::string(g.name) + "." + f.name;
      if (!group.contains(f.name)) {
        if (f.required) return skiff::make_error(where + "field `" + path + "` is missing");
        continue;
      }
      if (auto problem = check(f, group[f.name])) return skiff::make_error(where + "field `" + path + "` " + *problem);
      o[f.name] = group[f.name];
    }
  }
  for (const auto& f : settings_fields()) {
    if (!in.contains(f.name)) {
      if (f.required) return skiff::make_error(where + "field `" + f.name + "` is missing");
      continue;
    }
    if (auto problem = check(f, in[f.name])) return skiff::make_error(where + "field `" + f.name + "` " + *problem);
    out[f.name] = in[f.name];
  }
  for (const auto& g : settings_groups()) {
    for (const auto& f : g.fields) {
      if (is_query_with_mark(f, out[g.name]))
        return skiff::make_error(where + "field `" + g.name + "." + f.name + "` must not begin with \"?\"");
    }
  }
  for (const auto& f : settings_fields()) {
    if (is_query_with_mark(f, out))
      return skiff::make_error(where + "field `" + f.name + "` must not begin with \"?\"");
  }
  return out;
}

const json& default_settings() {
  static const json values = [] {
    auto parsed = parse_settings(kDefaultSettingsJson, "(built-in defaults)");
    return parsed ? parsed.value() : json::object();
  }();
  return values;
}

skiff::Result<LoadedSettings> load_settings() {
  fs::path path;
  bool named = false;
  if (const char* env = std::getenv("ORVANE_SETTINGS"); env != nullptr && *env != '\0') {
    path = env;
    named = true;
  } else {
    auto config = skiff::sys::config_dir();
    if (!config) return LoadedSettings{default_settings(), std::nullopt, std::nullopt};
    path = *config / generated::kIdentifier / "settings.json";
  }
  const std::string where = "settings " + skiff::printable(path.string());
  // Only nothing at all at the default path means the built-in settings;
  // anything there that cannot be read as a file is an error.
  auto text = skiff::sys::read_small_file(path, kMaxSettingsBytes);
  if (!text) return skiff::make_error(where + ": " + text.error().message);
  if (!text->has_value()) {
    if (named) return skiff::make_error(where + ": no such file (named by ORVANE_SETTINGS)");
    return LoadedSettings{default_settings(), std::nullopt, std::nullopt};
  }
  auto values = parse_settings(**text, skiff::printable(path.string()));
  if (!values) return values.error();
  LoadedSettings loaded{std::move(values.value()), path, std::nullopt};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    loaded.warning = where + " can be read by other users, and it holds secrets; restrict it with: chmod 600 " +
                     skiff::printable(path.string());
  }
  return loaded;
}

std::string settings_page_script(const json& values) {
  std::string script = kSettingsScript;
  const std::string placeholder = "__SETTINGS_JSON__";
  if (auto at = script.find(placeholder); at != std::string::npos)
    script.replace(at, placeholder.size(), values.dump(-1, ' ', true));
  return script;
}

}  // namespace orvane
