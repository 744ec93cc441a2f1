#include "skiff/core/text.hpp"

namespace skiff {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b == 0xE0) need = 2, lower = 0xA0;
    else if (b == 0xED) need = 2, upper = 0x9F;
    else if (b >= 0xE1 && b <= 0xEF) need = 2;
    else if (b == 0xF0) need = 3, lower = 0x90;
    else if (b == 0xF4) need = 3, upper = 0x8F;
    else if (b >= 0xF1 && b <= 0xF3) need = 3;
    if (need == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes as long as they fit; a sequence cut short is
    // replaced as a whole and the byte that broke it is read afresh.
    std::size_t j = i + 1;
    std::size_t got = 0;
    while (got < need && j < n && s[j] >= lower && s[j] <= upper) {
      ++j;
      ++got;
      lower = 0x80;
      upper = 0xBF;
    }
    if (got == need) out.append(reinterpret_cast<const char*>(s.data() + i), j - i);
    else out += kReplacement;
    i = j;
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  return utf8_lossy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool is_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

}  // namespace skiff
