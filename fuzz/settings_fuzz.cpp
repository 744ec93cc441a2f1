// Fuzz target: the settings file reader on any text.
//
// Checked beyond the sanitizers: an error names the file first, holds no
// control character, is UTF-8 and stays short; it never depends on the text
// of a value (the same document with the letter case of every value swapped,
// which changes no verdict, gives the same message); accepted settings read
// back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "skiff/core/text.hpp"
#include "src/lib/settings.hpp"

namespace {

using nlohmann::json;

constexpr const char* kSource = "fuzz.json";
constexpr std::string_view kPrefix = "settings fuzz.json: ";

void check_message(const std::string& m) {
  if (m.rfind(kPrefix, 0) != 0) std::abort();
  if (m.size() > 512) std::abort();
  if (!skiff::is_utf8(m)) std::abort();
  for (unsigned char c : m) {
    if (c < 0x20 || c == 0x7f) std::abort();
  }
}

// Every string value (not key) with its ASCII letters' case swapped.
json swap_case(const json& in) {
  if (in.is_string()) {
    std::string s = in.get<std::string>();
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }
  if (in.is_object()) {
    json out = json::object();
    for (const auto& [k, v] : in.items()) out[k] = swap_case(v);
    return out;
  }
  if (in.is_array()) {
    json out = json::array();
    for (const auto& v : in) out.push_back(swap_case(v));
    return out;
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = orvane::parse_settings(text, kSource);
  if (!parsed) {
    check_message(parsed.error().message);
  } else {
    auto again = orvane::parse_settings(parsed.value().dump(), kSource);
    if (!again || again.value() != parsed.value()) std::abort();
  }

  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return 0;
  const std::string plain = doc.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::string swapped = swap_case(doc).dump(-1, ' ', false, json::error_handler_t::replace);
  auto a = orvane::parse_settings(plain, kSource);
  auto b = orvane::parse_settings(swapped, kSource);
  if (a.ok() != b.ok()) std::abort();
  if (!a.ok() && a.error().message != b.error().message) std::abort();
  return 0;
}
