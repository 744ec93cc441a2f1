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

// `text` (an address, absolute or relative) as it may be written to a log:
// without its user-info, query and fragment, where credentials travel (a
// storage token's "sig=", a password); the rest as given. Text that does not
// parse as an address gives kUnparsableAddress, since where a secret would sit
// in it cannot be told.
std::string redact_url(std::string_view text);
inline constexpr std::string_view kUnparsableAddress = "(an address that cannot be parsed)";

// The origin of the absolute address `address` (as Url::origin gives it),
// read from its scheme and authority alone: the path and query an engine
// hands in may hold characters that RFC 3986 does not allow. Nothing when
// the address does not parse or names no host.
std::optional<std::string> origin_of(std::string_view address);

// The path of the absolute address `address` as written, read the way
// origin_of reads its authority: from there up to its query or fragment.
// Empty when it has none (or no scheme).
std::string_view path_of(std::string_view address);

}  // namespace skiff
