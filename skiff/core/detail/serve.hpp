// Serving the embedded assets over the app scheme: a request's address is
// turned into a path, looked up under a fixed order of candidates that ends
// with the page document, and answered with the decoded bytes, a media type
// and the page origin as the allowed origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "skiff/base/result.hpp"
#include "skiff/core/assets.hpp"
#include "skiff/core/detail/http.hpp"
#include "skiff/core/text.hpp"

namespace skiff {

// Log target of the asset serving.
inline constexpr std::string_view kAssetLogTarget = "skiff::assets";

struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  // A Content-Security-Policy for the answer; resolve_asset sets none (pages
  // go out without a policy), serve_asset sends one when it is set.
  std::optional<std::string> csp;
};

// Answers one request of the app scheme whose pages have the origin
// `page_origin` (App::page_origin). Only the request's address is read.
HttpResponse serve_asset(const AssetProvider& assets, const HttpRequest& request, std::string_view page_origin);

// The asset for a request path (the address after the page origin, without
// query or fragment), or the error "asset not found: " + the path without
// a trailing and a leading "/", percent-decoded ("index.html" for nothing).
Result<Asset> resolve_asset(const AssetProvider& assets, std::string_view path);

// "/" + the path's components joined by "/": "." and empty components
// dropped, ".." kept, "\" taken as a separator.
std::string asset_key(std::string_view path);

// Percent-decodes the text; a "%" not followed by two hex digits stays as it
// is. Byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The media type recognised from the content's first bytes, if any.
std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> bytes);

// The media type of an answer: from the content unless the requested path
// ends with ".svg", else from the path's extension.
std::string asset_media_type(std::span<const std::uint8_t> bytes, std::string_view path);

}  // namespace skiff
