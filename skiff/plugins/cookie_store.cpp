/*
 * Turns cookie-store text into cookies and back. parse_cookie_store reads each non-blank line as
 * one JSON object and keeps the cookies in file order. It stops at the first bad line with an
 * error that names the line's number. write_cookie_store writes one object per cookie, each ending
 * in a newline.
 */
#include "skiff/plugins/cookie_store.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace skiff::plugins {

Result<std::vector<Cookie>> parse_cookie_store(std::string_view text) {
  std::vector<Cookie> cookies;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const std::string where = "cookie store line " + std::to_string(line_no) + ": ";
    // Parsed without exceptions; text that is not valid JSON comes back discarded.
    nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return make_error(where + "not a JSON object");
    Cookie c;
    for (auto [key, member] :
         {std::pair{"name", &c.name}, {"value", &c.value}, {"domain", &c.domain}, {"path", &c.path}}) {
      if (!j.contains(key) || !j[key].is_string()) return make_error(where + "`" + key + "` must be text");
      *member = j[key].get<std::string>();
    }
    if (c.name.empty()) return make_error(where + "`name` is empty");
    if (j.contains("expires") && !j["expires"].is_null()) {
      // A whole number within 64 bits (a larger one would wrap around).
      const nlohmann::json& e = j["expires"];
      // nlohmann stores a non-negative literal as unsigned, so 9223372036854775808 passes
      // is_number_integer but exceeds INT64_MAX and is refused. Fractions and exponent forms are
      // not integers.
      if (!e.is_number_integer() || (e.is_number_unsigned() && e.get<std::uint64_t>() > INT64_MAX))
        return make_error(where + "`expires` must be a whole number of 64 bits");
      c.expires = j["expires"].get<std::int64_t>();
    }
    // Both flags are optional and stay false when absent.
    for (auto [key, member] : {std::pair{"secure", &c.secure}, {"httpOnly", &c.http_only}}) {
      if (!j.contains(key)) continue;
      if (!j[key].is_boolean()) return make_error(where + "`" + key + "` must be true or false");
      *member = j[key].get<bool>();
    }
    // Duplicate cookies are kept, each in its place.
    cookies.push_back(std::move(c));
  }
  return cookies;
}

std::string write_cookie_store(const std::vector<Cookie>& cookies) {
  std::string out;
  for (const auto& c : cookies) {
    nlohmann::json j = {{"name", c.name},
                        {"value", c.value},
                        {"domain", c.domain},
                        {"path", c.path},
                        {"expires", c.expires ? nlohmann::json(*c.expires) : nlohmann::json(nullptr)},
                        {"secure", c.secure},
                        {"httpOnly", c.http_only}};
    out += j.dump() + "\n";
  }
  return out;
}

}  // namespace skiff::plugins
