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

// The first key of `object` that is the name of none of `fields` and `groups`.
std::optional<std::string> unknown_key(const json& object, const std::vector<SettingsField>& fields,
                                       const std::vector<SettingsGroup>& groups = {}) {
  for (const auto& [key, value] : object.items()) {
    (void)value;
    bool known = false;
    for (const auto& f : fields) known = known || key == f.name;
    for (const auto& g : groups) known = known || key == g.name;
    if (!known) return key;
  }
  return std::nullopt;
}

// Checks `fields` of `from` in their order and copies each one present to
// `to`; the first problem, with the field's name after `prefix`.
std::optional<std::string> take_fields(const std::vector<SettingsField>& fields, const json& from, json& to,
                                       const std::string& prefix) {
  for (const auto& f : fields) {
    const std::string path = prefix + f.name;
    if (!from.contains(f.name)) {
      if (f.required) return "field `" + path + "` is missing";
      continue;
    }
    if (auto problem = check(f, from[f.name])) return "field `" + path + "` " + *problem;
    to[f.name] = from[f.name];
  }
  return std::nullopt;
}

// The first query field of `fields` in `holder` that begins with its "?".
std::optional<std::string> query_with_mark(const std::vector<SettingsField>& fields, const json& holder,
                                           const std::string& prefix) {
  for (const auto& f : fields) {
    if (f.kind == SettingsField::query && holder.contains(f.name) &&
        holder[f.name].get_ref<const std::string&>().front() == '?')
      return "field `" + prefix + f.name + "` must not begin with \"?\"";
  }
  return std::nullopt;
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
  if (auto key = unknown_key(in, settings_fields(), settings_groups()))
    return skiff::make_error(where + "unknown field `" + shown(*key) + "`");
  json out = json::object();
  for (const auto& g : settings_groups()) {
    if (!in.contains(g.name)) return skiff::make_error(where + "field `" + g.name + "` is missing");
    const json& group = in[g.name];
    if (!group.is_object()) return skiff::make_error(where + "field `" + g.name + "` must be an object");
    if (auto key = unknown_key(group, g.fields))
      return skiff::make_error(where + "unknown field `" + g.name + "." + shown(*key) + "`");
    if (auto problem = take_fields(g.fields, group, out[g.name] = json::object(), std::string(g.name) + "."))
      return skiff::make_error(where + *problem);
  }
  if (auto problem = take_fields(settings_fields(), in, out, "")) return skiff::make_error(where + *problem);
  // A query's "?" is checked after every other field.
  for (const auto& g : settings_groups()) {
    if (auto problem = query_with_mark(g.fields, out[g.name], std::string(g.name) + "."))
      return skiff::make_error(where + *problem);
  }
  if (auto problem = query_with_mark(settings_fields(), out, "")) return skiff::make_error(where + *problem);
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
