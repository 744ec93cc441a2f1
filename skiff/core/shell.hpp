// Fixed texts of the shell: its name and version, and the names of the
// channel mechanism.
#pragma once

#include <string_view>

namespace skiff {

inline constexpr std::string_view kShellName = "skiff";
inline constexpr std::string_view kShellVersion = "0.1.0";
// The channel mechanism's fetch command; always passes the permission check.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SKIFF_CHANNEL__|fetch";
inline constexpr std::string_view kChannelPluginName = "__SKIFF_CHANNEL__";

}  // namespace skiff
