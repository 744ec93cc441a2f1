// Text helpers shared by the custom schemes: percent-decoding of request
// addresses and UTF-8 checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace skiff {

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
// The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);

bool is_utf8(std::string_view bytes);

}  // namespace skiff
