// Absolute URLs, parsed with uriparser (RFC 3986).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "skiff/base/result.hpp"

namespace skiff {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string host;    // lower case; empty for addresses such as "mailto:x"
  std::optional<unsigned> port;
  std::string path;   // as written, "/" when the address has an authority but no path
  std::string query;  // without "?"
  std::string text;   // the whole address as given

  // scheme "://" host [":" port]; the same text for equal origins.
  std::string origin() const;

  static Result<Url> parse(std::string_view text);
};

}  // namespace skiff
