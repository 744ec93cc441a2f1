/*
 * Splits address text into its parts with uriparser and reads parts of addresses for logging and
 * navigation checks. Url::parse lower-cases the scheme and host, checks the port, rebuilds the
 * path from its segments and keeps the text as given, and origin() joins scheme, host and port.
 * redact_url cuts the query and fragment and removes the user-info, using offsets into the parsed
 * text. origin_of and path_of split the address where its authority ends (authority_end), so only
 * the scheme and authority ever have to parse. Each successful parse is released with
 * uriFreeUriMembersA after its ranges have been copied out.
 */
#include "skiff/core/url.hpp"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace skiff {
namespace {

std::string range(const UriTextRangeA& r) {
  // uriparser leaves both pointers null for a part the address lacks, so an absent part gives an
  // empty string instead of a range built from null.
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Where the scheme and authority of `address`, whose scheme ends at `colon`,
// end: at the first "/", "?" or "#" after them; npos when nothing follows.
std::size_t authority_end(std::string_view address, std::size_t colon) {
  const std::size_t rest = address.substr(colon + 1).starts_with("//") ? colon + 3 : colon + 1;
  return address.find_first_of("/?#", rest);
}

}  // namespace

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

Result<Url> Url::parse(std::string_view text) {
  std::string owned(text);
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriA(&uri, owned.c_str(), &error_pos) != URI_SUCCESS) {
    return make_error("invalid URL: " + owned);
  }
  Url url;
  url.text = owned;
  url.scheme = lower(range(uri.scheme));
  url.host = lower(range(uri.hostText));
  std::string port = range(uri.portText);
  bool absolute = !url.scheme.empty();
  bool ok = absolute;
  if (!port.empty()) {
    // Five digits at most means stoul cannot overflow here; a value such as 99999 passes this test
    // and is stopped by the 65535 check.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) ok = false;
    else {
      unsigned value = static_cast<unsigned>(std::stoul(port));
      if (value > 65535) ok = false;
      url.port = value;
    }
  }
  std::string path;
  for (UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
    path += "/" + range(seg->text);
  }
  if (path.empty() && uri.hostText.first != nullptr) path = "/";
  url.path = path;
  url.query = range(uri.query);
  uriFreeUriMembersA(&uri);
  if (!ok) return make_error("invalid URL: " + owned);
  return url;
}

std::string redact_url(std::string_view text) {
  if (text.empty()) return {};
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_pos) != URI_SUCCESS) {
    return std::string(kUnparsableAddress);
  }
  // Cut from the "?" or "#" that opens the query or fragment; take out the
  // user-info with its "@". The rest stays as written.
  const auto at = [&](const char* p) { return static_cast<std::size_t>(p - text.data()); };
  std::size_t end = text.size();
  // The query range starts after its "?", so one is subtracted to cut at the "?" itself: for
  // "a?b#c" the query starts at 2 and the text is cut to "a".
  if (uri.query.first != nullptr) end = std::min(end, at(uri.query.first) - 1);
  if (uri.fragment.first != nullptr) end = std::min(end, at(uri.fragment.first) - 1);
  std::string out(text.substr(0, end));
  if (uri.userInfo.first != nullptr) {
    out.erase(at(uri.userInfo.first), at(uri.userInfo.afterLast) - at(uri.userInfo.first) + 1);
  }
  uriFreeUriMembersA(&uri);
  return out;
}

std::optional<std::string> origin_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  // An embedded NUL is refused because Url::parse hands uriparser the c_str of a copy, which would
  // end at the NUL.
  if (colon == std::string_view::npos || address.find('\0') != std::string_view::npos) return std::nullopt;
  // Only the scheme and authority are parsed, so characters in the path or query that RFC 3986
  // forbids cannot make the origin fail.
  auto url = Url::parse(address.substr(0, authority_end(address, colon)));
  if (!url || url->host.empty()) return std::nullopt;
  return url->origin();
}

std::string_view path_of(std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return {};
  const std::size_t start = authority_end(address, colon);
  // No "/", "?" or "#" after the authority means there is no path.
  if (start == std::string_view::npos) return {};
  const std::string_view rest = address.substr(start);
  return rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace skiff
