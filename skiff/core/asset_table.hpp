// The embedded asset table: every file of the page as one Brotli stream in the
// program's constant data, found by its key through a perfect hash laid out
// when the program is built (see tools/asset_gen.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "skiff/base/result.hpp"
#include "skiff/core/assets.hpp"

namespace skiff {

// One row of the asset map: the key ("/" + path under the build folder) and
// one complete Brotli stream.
struct AssetRow {
  std::string_view key;
  std::string_view data;
};

// Per-bucket displacement of the perfect hash.
struct PhfDisplacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct PageHashRow {
  PageHash::Kind kind = PageHash::Kind::script;
  std::string_view text;
};

struct PageHashList {
  std::string_view key;
  std::span<const PageHashRow> hashes;
};

// The table as constant data. `slots` holds one row per slot (the table is
// minimal: as many slots as keys); a key's slot is found from one hash of its
// bytes and the displacement of its bucket.
struct AssetTableData {
  std::uint64_t seed = 0;
  std::span<const PhfDisplacement> displacements;
  std::span<const AssetRow> slots;
  std::span<const PageHashRow> global_hashes;
  std::span<const PageHashList> page_hashes;
};

// The hash shared by the generator and the lookup.
struct PhfHashes {
  std::uint32_t g;   // bucket
  std::uint32_t f1;  // displacement factors
  std::uint32_t f2;
};
PhfHashes phf_hash(std::uint64_t seed, std::string_view key);
std::size_t phf_slot(const PhfHashes& h, PhfDisplacement d, std::size_t slot_count);

struct PhfLayout {
  std::uint64_t seed = 0;
  std::vector<PhfDisplacement> displacements;
  std::vector<std::size_t> slot_of_key;  // slot of keys[i]
};
// Lays out a minimal perfect hash over distinct keys; fails on a repeated key.
Result<PhfLayout> layout_perfect_hash(const std::vector<std::string_view>& keys);

// Decodes one complete Brotli stream. Nothing when the stream is truncated,
// malformed or followed by further bytes.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

// An asset given by value, for tables built at run time.
struct OwnedAsset {
  std::string key;
  std::vector<std::uint8_t> data;  // a Brotli stream
};

class EmbeddedAssets final : public AssetProvider {
 public:
  // Refers to constant data; owns nothing.
  explicit EmbeddedAssets(AssetTableData data) : data_(data) {}

  // A table made at run time from assets given by value (laid out with the
  // same perfect hash as the generated one).
  static Result<std::shared_ptr<const EmbeddedAssets>> from_assets(
      std::vector<OwnedAsset> assets, std::vector<PageHash> global_hashes = {},
      std::vector<std::pair<std::string, std::vector<PageHash>>> page_hashes = {});

  void initialize() const override {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override;
  std::vector<PageHash> page_hashes(std::string_view key) const override;

  // The row holding `key`, or nothing.
  const AssetRow* find(std::string_view key) const;

 private:
  struct Storage;
  EmbeddedAssets(AssetTableData data, std::shared_ptr<const Storage> storage)
      : data_(data), storage_(std::move(storage)) {}

  AssetTableData data_;
  std::shared_ptr<const Storage> storage_;
};

}  // namespace skiff
