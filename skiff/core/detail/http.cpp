/*
 * Implements the plain request and answer helpers: a header lookup that ignores letter case,
 * shared by requests and answers; a builder for plain-text answers; and a parser that checks a
 * media type with all its parameters but returns only its lower-cased "type/subtype".
 */
#include "skiff/core/detail/http.hpp"

#include <strings.h>

namespace skiff {
namespace {

// Scans the headers in stored order, so the first of several same-named headers wins. The size
// check comes first so that strncasecmp compares exactly the whole name: "Content" does not match
// "Content-Type".
std::optional<std::string_view> find(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.name.size() == name.size() && ::strncasecmp(h.name.data(), name.data(), name.size()) == 0)
      return std::string_view(h.value);
  }
  return std::nullopt;
}

// Digits, ASCII letters and the listed punctuation form a token. Any other byte ends a token,
// including blanks, '/', ';', '=', '"' and every byte above 0x7f.
bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Lowers ASCII only. Every byte outside A–Z passes unchanged, whatever the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const { return find(headers, name); }
std::optional<std::string_view> HttpResponse::header(std::string_view name) const { return find(headers, name); }

HttpResponse text_response(int status, std::string_view text) {
  HttpResponse response;
  response.status = status;
  response.headers.push_back({"Content-Type", "text/plain"});
  response.body.assign(text.begin(), text.end());
  return response;
}

// Walks the text once with the shared cursor i. For " text/HTML ; charset=\"a;b\"" it skips the
// blank, reads "text", then '/', then "HTML". It then checks one parameter whose quoted value may
// hold ';', and returns "text/html".
std::optional<std::string> media_type_essence(std::string_view text) {
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto token = [&]() -> std::string_view {
    std::size_t start = i;
    while (i < text.size() && is_tchar(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(start, i - start);
  };
  skip_ws();
  std::string_view type = token();
  if (type.empty() || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  std::string_view subtype = token();
  if (subtype.empty()) return std::nullopt;
  skip_ws();
  // Each turn consumes one parameter led by ';'. Anything else after the subtype, such as a stray
  // word, rejects the whole text. A trailing ";" or ";;" counts as empty parameters.
  while (i < text.size()) {
    if (text[i] != ';') return std::nullopt;
    ++i;
    skip_ws();
    if (i == text.size()) break;
    if (text[i] == ';') continue;
    // A parameter name must be a non-empty token followed directly by '='. No blank may stand
    // before '=', so "a; b =c" is rejected.
    if (token().empty() || i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    if (i < text.size() && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char c = text[i++];
        // A backslash skips the next byte, so \" does not close the value. A backslash as the last
        // byte falls through to the quote test and leaves the value unclosed.
        if (c == '\\' && i < text.size()) {
          ++i;
          continue;
        }
        if (c == '"') {
          closed = true;
          break;
        }
      }
      if (!closed) return std::nullopt;
    } else if (token().empty()) {
      return std::nullopt;
    }
    skip_ws();
  }
  // The parameters are only checked; none of them reach the result.
  std::string essence;
  for (char c : type) essence += lower(c);
  essence += '/';
  for (char c : subtype) essence += lower(c);
  return essence;
}

}  // namespace skiff
