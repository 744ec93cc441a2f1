// Requests and answers of the custom schemes, as plain values: the engine
// backend turns the engine's scheme requests into these and back; and the
// helpers of both schemes for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skiff {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string url;     // the full address, e.g. "skiff://localhost/index.html"
  std::vector<HttpHeader> headers;
  std::vector<std::uint8_t> body;

  // The first header of that name (compared without regard to letter case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<HttpHeader> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;

  std::optional<std::string_view> header(std::string_view name) const;
};

// An answer with status `status` and `text` as its plain-text body; the
// caller adds the headers of its scheme.
HttpResponse text_response(int status, std::string_view text);

// The essence of the media type `text` ("type/subtype; parameters", RFC 9110):
// "type/subtype" in lower case, or nothing when the text is not a media type.
std::optional<std::string> media_type_essence(std::string_view text);

}  // namespace skiff
