// Reading a command's named arguments from an invoke payload. Errors carry
// the texts the page receives, already wrapped as
// "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <string>
#include <string_view>

#include "skiff/base/result.hpp"
#include "skiff/core/invoke.hpp"

namespace skiff {

Result<std::string> read_string_arg(std::string_view command, std::string_view key, const InvokeBody& payload);

// How the JSON reader names a value of the wrong type, e.g. "integer `5`".
std::string describe_json_value(const Json& value);

}  // namespace skiff
