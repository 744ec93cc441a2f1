/*
 * Converts between bytes and Z85 text. Each group of four bytes is read as a big-endian 32-bit
 * number and written as five base-85 digits of kZ85Alphabet, most significant first; decoding
 * reverses this. Both directions return nothing for input of the wrong length rather than padding
 * it.
 */
#include "skiff/core/detail/z85.hpp"

#include <array>

namespace skiff {

// 85 digit characters plus the terminating NUL, hence 86.
const char kZ85Alphabet[86] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char chunk[5];
    // Digits are filled from the back so the most significant comes first. Since 85^5 exceeds
    // 2^32, five digits always hold the value. For example, bytes 00 00 00 55 (value 85) give
    // "00010".
    for (int k = 4; k >= 0; --k) {
      chunk[k] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  // -1 marks every byte outside the alphabet, including NUL, since only the first 85 entries are
  // set.
  std::array<int, 256> index{};
  index.fill(-1);
  for (int i = 0; i < 85; ++i) index[static_cast<unsigned char>(kZ85Alphabet[i])] = i;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 64 bits are needed because five digits can reach 85^5-1 = 4437053124, above 2^32-1.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      int digit = index[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Such overflowing groups are rejected.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace skiff
