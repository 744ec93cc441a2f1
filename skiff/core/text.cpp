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

namespace {

// The length of the valid UTF-8 sequence at the front of `s` and its code
// point, or 0 when the first byte does not start one.
std::size_t utf8_sequence(std::string_view s, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
  else if (b == 0xE0) need = 2, lower = 0xA0, cp = b & 0x0F;
  else if (b == 0xED) need = 2, upper = 0x9F, cp = b & 0x0F;
  else if (b >= 0xE1 && b <= 0xEF) need = 2, cp = b & 0x0F;
  else if (b == 0xF0) need = 3, lower = 0x90, cp = b & 0x07;
  else if (b == 0xF4) need = 3, upper = 0x8F, cp = b & 0x07;
  else if (b >= 0xF1 && b <= 0xF3) need = 3, cp = b & 0x07;
  if (need == 0 || s.size() <= need) return 0;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < lower || c > upper) return 0;
    cp = (cp << 6) | (c & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

// Characters a terminal or an editor may take for the end of a line (the
// line and paragraph separators; NEL is among the C1 controls), or that
// reorder or hide text: zero-width marks, the bidirectional embeddings,
// overrides and isolates, the Arabic letter mark and the byte order mark.
bool breaks_hides_or_reorders(char32_t cp) {
  return cp == 0x2028 || cp == 0x2029 || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF || cp == 0x061C;
}

std::string hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return out;
}

}  // namespace

std::string printable(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (chars == max_chars) {
      out += "...";
      break;
    }
    ++chars;
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text.substr(i), cp);
    if (len == 0) {
      out += "\\x" + hex(static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    i += len;
    if (cp == '\\') out += "\\\\";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F) out += "\\x" + hex(cp, 2);
    else if ((cp >= 0x80 && cp <= 0x9F) || breaks_hides_or_reorders(cp)) out += "\\u{" + hex(cp, 4) + "}";
    else out.append(text.substr(i - len, len));
  }
  return out;
}

}  // namespace skiff
