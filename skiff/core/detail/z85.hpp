// Z85 (ZeroMQ base-85) text encoding of byte strings whose length is a multiple of 4.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace skiff {

// Encodes `bytes`; an input whose length is not a multiple of 4 yields nothing.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Decodes Z85 text; text whose length is not a multiple of 5 or that holds a
// character outside the alphabet yields nothing.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

extern const char kZ85Alphabet[86];

}  // namespace skiff
