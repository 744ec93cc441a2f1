// The HTTP client's cookie store and its file format: one JSON object per
// line, {"name","value","domain","path","expires"(ms since 1970 or null),
// "secure","httpOnly"}. An empty file is an empty store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skiff/base/result.hpp"

namespace skiff::plugins {

// The largest cookie-store file that is read.
inline constexpr std::size_t kMaxCookieStoreBytes = std::size_t{1024} * 1024;

struct Cookie {
  std::string name, value, domain, path;
  std::optional<std::int64_t> expires;
  bool secure = false;
  bool http_only = false;
  bool operator==(const Cookie&) const = default;
};

Result<std::vector<Cookie>> parse_cookie_store(std::string_view text);
std::string write_cookie_store(const std::vector<Cookie>& cookies);

}  // namespace skiff::plugins
