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

namespace {

// One step of reading UTF-8 at the front of `s` (not empty).
struct Utf8Step {
  // The bytes read: the whole sequence when it is valid, else the longest
  // start of one that the bytes allow (at least the first byte).
  std::size_t length = 1;
  bool valid = false;
  char32_t cp = 0;  // the code point, when valid
};

Utf8Step utf8_step(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return {1, true, b};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) need = 1, cp = b & 0x1F;
  else if (b == 0xE0) need = 2, lower = 0xA0, cp = b & 0x0F;
  else if (b == 0xED) need = 2, upper = 0x9F, cp = b & 0x0F;
  else if (b >= 0xE1 && b <= 0xEF) need = 2, cp = b & 0x0F;
  else if (b == 0xF0) need = 3, lower = 0x90, cp = b & 0x07;
  else if (b == 0xF4) need = 3, upper = 0x8F, cp = b & 0x07;
  else if (b >= 0xF1 && b <= 0xF3) need = 3, cp = b & 0x07;
  if (need == 0) return {1, false, 0};
  // Continuation bytes are taken as long as they fit; the byte that breaks a
  // sequence is not part of it.
  std::size_t got = 0;
  while (got < need && got + 1 < s.size()) {
    const auto c = static_cast<unsigned char>(s[got + 1]);
    if (c < lower || c > upper) break;
    cp = (cp << 6) | (c & 0x3F);
    ++got;
    lower = 0x80;
    upper = 0xBF;
  }
  return {got + 1, got == need, cp};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  // A sequence cut short is replaced as a whole; the byte that broke it is read afresh.
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    if (step.valid) out.append(bytes.substr(i, step.length));
    else out += kReplacement;
    i += step.length;
  }
  return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes.substr(i));
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

namespace {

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
    const Utf8Step step = utf8_step(text.substr(i));
    if (!step.valid) {  // each byte that is not UTF-8 on its own
      out += "\\x" + hex(static_cast<unsigned char>(text[i]), 2);
      ++i;
      continue;
    }
    const char32_t cp = step.cp;
    const std::string_view character = text.substr(i, step.length);
    i += step.length;
    if (cp == '\\') out += "\\\\";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (cp < 0x20 || cp == 0x7F) out += "\\x" + hex(cp, 2);
    else if ((cp >= 0x80 && cp <= 0x9F) || breaks_hides_or_reorders(cp)) out += "\\u{" + hex(cp, 4) + "}";
    else out += character;
  }
  return out;
}

}  // namespace skiff
