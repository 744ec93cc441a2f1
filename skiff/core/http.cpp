/*
 * Header lookup shared by requests and responses. Names compare case-insensitively, and the first
 * match wins.
 */
#include "skiff/core/http.hpp"

#include <strings.h>

namespace skiff {
namespace {

std::optional<std::string_view> find(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    // The length check keeps a header that only begins with `name` from matching.
    if (h.name.size() == name.size() && ::strncasecmp(h.name.data(), name.data(), name.size()) == 0)
      return std::string_view(h.value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const { return find(headers, name); }
std::optional<std::string_view> HttpResponse::header(std::string_view name) const { return find(headers, name); }

}  // namespace skiff
