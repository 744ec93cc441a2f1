// The interface through which the shell reads the embedded asset table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skiff {

struct PageHash {
  enum class Kind { script, style } kind = Kind::script;
  std::string text;  // "'sha256-" + Base64 digest + "'"
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Called once after the windows are built.
  virtual void initialize() const = 0;
  // The decompressed bytes of one asset in a new buffer, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry with its stored bytes, in slot order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const = 0;
  // The global hash list, then the hashes for the given page.
  virtual std::vector<PageHash> page_hashes(std::string_view key) const = 0;
};

}  // namespace skiff
