// Text helpers shared by the custom schemes and the shell's messages:
// percent-decoding of request addresses, UTF-8 checks, and text that is safe
// to print.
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

// `text` made safe to show on a terminal or in one line of a log: control
// characters (C0, DEL, C1 with NEL), the line and paragraph separators
// (U+2028, U+2029), the characters that reorder or hide text (bidirectional
// controls, zero-width marks) and bytes that are not UTF-8 are written as
// escapes ("\n", "\x1b", "\u{2028}", "\u{202e}", "\xff"), a backslash as
// "\\"; after `max_chars` characters of the input the rest is cut and "..."
// appended.
std::string printable(std::string_view text, std::size_t max_chars = static_cast<std::size_t>(-1));

}  // namespace skiff
