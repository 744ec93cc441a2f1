/*
 * Reads one named string argument from an invoke payload; every failure comes back as an error
 * wrapped with the key and the command, and a value of the wrong type is named by
 * describe_json_value.
 */
#include "skiff/core/args.hpp"

#include <cstdio>

namespace skiff {
namespace {

Error wrap(std::string_view command, std::string_view key, const std::string& reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    // The dump always shows a point or an exponent, so a float never reads like an integer: a dump
    // of "5" would become "5.0".
    case Json::value_t::number_float: {
      std::string text = value.dump();
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    // The dump keeps the quotes and escapes, e.g. string "a\"b".
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<std::string> read_string_arg(std::string_view command, std::string_view key, const InvokeBody& payload) {
  // An empty key is refused before the payload is looked at.
  if (key.empty()) {
    return wrap(command, key,
                "command " + std::string(command) + " has an argument with no name with a non-optional value");
  }
  // A bytes payload has no named keys, so no key can be read from it.
  if (std::holds_alternative<Bytes>(payload)) {
    return wrap(command, key,
                "command " + std::string(command) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
  }
  const Json& json = std::get<Json>(payload);
  std::string k(key);
  // A payload that is not an object, such as an array or a bare string, is reported as a missing
  // key.
  if (!json.is_object() || !json.contains(k)) {
    return wrap(command, key, "command " + std::string(command) + " missing required key " + k);
  }
  // The key was checked just above, so indexing this const object never reaches a missing key.
  const Json& value = json[k];
  if (!value.is_string()) {
    return wrap(command, key, "invalid type: " + describe_json_value(value) + ", expected a borrowed string");
  }
  return value.get<std::string>();
}

}  // namespace skiff
