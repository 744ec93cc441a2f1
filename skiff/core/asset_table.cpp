/*
 * Builds and reads a minimal perfect-hash table of Brotli-compressed assets. layout_perfect_hash
 * tries seeds until each bucket of keys gets a displacement that puts all its keys on distinct
 * free slots. from_assets copies keys, streams and hash texts into a Storage that the table's
 * spans point into. find hashes a key with the stored seed, takes its bucket's displacement and
 * compares the single candidate row; get then decodes that row with brotli_decode.
 */
#include "skiff/core/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

namespace skiff {
namespace {

// Spreads every input bit over the whole word; applied to the seed and twice to the finished key
// hash.
std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// A view over the same bytes, not a copy; it lives only as long as `s` does.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Size of both stack chunks in brotli_decode, for input and for output.
constexpr std::size_t kWorkingBufferSize = 4096;

}  // namespace

PhfHashes phf_hash(std::uint64_t seed, std::string_view key) {
  // FNV-1a over the key's bytes, started from the seed, then two mixing rounds.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix64(seed);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  // g and f1 come from the high and low halves of one mixed value, and f2 from a second mix of it,
  // so lookup and layout agree given the same seed.
  const std::uint64_t a = mix64(h);
  const std::uint64_t b = mix64(a ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

std::size_t phf_slot(const PhfHashes& h, PhfDisplacement d, std::size_t slot_count) {
  // Worked in 64 bits, where even the largest 32-bit inputs cannot wrap; e.g. f1=7, f2=3, d=(2,1),
  // four slots: 1+14+3=18, and 18%4 gives slot 2.
  const std::uint64_t v = static_cast<std::uint64_t>(d.d2) + static_cast<std::uint64_t>(h.f1) * d.d1 + h.f2;
  return static_cast<std::size_t>(v % slot_count);
}

Result<PhfLayout> layout_perfect_hash(const std::vector<std::string_view>& keys) {
  const std::size_t n = keys.size();
  // Repeated keys would need the same slot twice, so they are refused before any search.
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != n) return make_error("asset table: repeated key");
  PhfLayout layout;
  layout.slot_of_key.assign(n, 0);
  // With no keys there is still one displacement, keeping the bucket modulo in find well defined.
  if (n == 0) {
    layout.displacements.assign(1, {});
    return layout;
  }
  // About four keys per bucket, rounded up: ten keys give three buckets.
  const std::size_t buckets = (n + 3) / 4;
  // Seeds 0 to 9999 are tried in turn; the first one on which every bucket fits is kept.
  for (std::uint64_t seed = 0; seed < 10000; ++seed) {
    std::vector<PhfHashes> hashes;
    hashes.reserve(n);
    for (auto k : keys) hashes.push_back(phf_hash(seed, k));
    std::vector<std::vector<std::size_t>> members(buckets);
    for (std::size_t i = 0; i < n; ++i) members[hashes[i].g % buckets].push_back(i);
    std::vector<std::size_t> order(buckets);
    for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
    // Large buckets go first while most slots are still free; the stable sort keeps equal sizes in
    // index order, so the same keys always give the same layout.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return members[x].size() > members[y].size(); });

    // slot_of_key entries written during a failed seed are all rewritten by the seed that
    // succeeds, since every key belongs to some placed bucket.
    std::vector<bool> taken(n, false);
    std::vector<PhfDisplacement> disp(buckets);
    bool ok = true;
    for (std::size_t b : order) {
      const auto& m = members[b];
      if (m.empty()) continue;
      bool placed = false;
      // Both displacement parts range over 0 to n-1, so up to n² candidates per bucket.
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
          std::vector<std::size_t> slots;
          bool fits = true;
          for (std::size_t i : m) {
            const std::size_t s = phf_slot(hashes[i], {d1, d2}, n);
            // A slot fails if an earlier bucket holds it or another key of this bucket already
            // chose it.
            if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
              fits = false;
              break;
            }
            slots.push_back(s);
          }
          if (!fits) continue;
          // Slots are claimed only once the whole bucket fits.
          for (std::size_t j = 0; j < m.size(); ++j) {
            taken[slots[j]] = true;
            layout.slot_of_key[m[j]] = slots[j];
          }
          disp[b] = {d1, d2};
          placed = true;
        }
      }
      // One bucket with no fitting displacement abandons this seed.
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) {
      layout.seed = seed;
      layout.displacements = std::move(disp);
      return layout;
    }
  }
  return make_error("asset table: no perfect hash found");
}

// Feeds the stream to the decoder in 4096-byte chunks and appends each chunk of output to `out`.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The compressed size is only a first guess at the output size.
  out.reserve(stream.size());
  std::uint8_t in_buf[kWorkingBufferSize];
  std::uint8_t out_buf[kWorkingBufferSize];
  std::size_t consumed = 0;  // bytes of the stream moved into the input buffer
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  bool done = false;
  bool failed = false;
  while (!done && !failed) {
    // The input chunk is refilled only once the decoder has used all of it.
    if (avail_in == 0 && consumed < stream.size()) {
      const std::size_t n = std::min(kWorkingBufferSize, stream.size() - consumed);
      std::memcpy(in_buf, stream.data() + consumed, n);
      consumed += n;
      avail_in = n;
      next_in = in_buf;
    }
    std::size_t avail_out = kWorkingBufferSize;
    std::uint8_t* next_out = out_buf;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Output is kept even on error, but is discarded by the final check.
    out.insert(out.end(), out_buf, next_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS: done = true; break;
      // The output chunk was full; the loop gives the decoder a fresh one.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) failed = true;  // the stream ends early
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default: failed = true; break;
    }
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes after the end of the stream make it malformed as well.
  if (failed || avail_in != 0 || consumed != stream.size()) return std::nullopt;
  return out;
}

// The deques keep element addresses fixed as they grow, so views and spans into them stay valid.
struct EmbeddedAssets::Storage {
  std::deque<std::string> texts;  // keys, streams and hash texts; never moved
  std::vector<AssetRow> slots;
  std::vector<PhfDisplacement> displacements;
  std::vector<PageHashRow> global;
  std::deque<std::vector<PageHashRow>> per_page_rows;
  std::vector<PageHashList> per_page;

  std::string_view keep(std::string s) { return texts.emplace_back(std::move(s)); }
};

Result<std::shared_ptr<const EmbeddedAssets>> EmbeddedAssets::from_assets(
    std::vector<OwnedAsset> assets, std::vector<PageHash> global_hashes,
    std::vector<std::pair<std::string, std::vector<PageHash>>> page_hashes) {
  std::vector<std::string_view> keys;
  keys.reserve(assets.size());
  for (const auto& a : assets) keys.push_back(a.key);
  // The layout is made while `keys` still views the asset keys; they are moved out only after
  // this.
  auto layout = layout_perfect_hash(keys);
  if (!layout) return layout.error();

  auto storage = std::make_shared<Storage>();
  storage->slots.resize(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string_view key = storage->keep(std::move(assets[i].key));
    const std::string_view data = storage->keep(std::string(assets[i].data.begin(), assets[i].data.end()));
    // Each row lands in its key's slot, so slot order differs from input order.
    storage->slots[layout->slot_of_key[i]] = {key, data};
  }
  storage->displacements = std::move(layout->displacements);
  for (auto& h : global_hashes) storage->global.push_back({h.kind, storage->keep(std::move(h.text))});
  for (auto& page : page_hashes) {
    auto& rows = storage->per_page_rows.emplace_back();
    for (auto& h : page.second) rows.push_back({h.kind, storage->keep(std::move(h.text))});
    storage->per_page.push_back({storage->keep(std::move(page.first)), rows});
  }
  // The spans point into storage, which the table keeps alive by holding it.
  AssetTableData data{layout->seed, storage->displacements, storage->slots, storage->global, storage->per_page};
  return std::shared_ptr<const EmbeddedAssets>(new EmbeddedAssets(data, std::move(storage)));
}

const AssetRow* EmbeddedAssets::find(std::string_view key) const {
  const std::size_t n = data_.slots.size();
  // An empty table finds nothing and never hashes.
  if (n == 0 || data_.displacements.empty()) return nullptr;
  const PhfHashes h = phf_hash(data_.seed, key);
  const PhfDisplacement d = data_.displacements[h.g % data_.displacements.size()];
  const AssetRow& row = data_.slots[phf_slot(h, d, n)];
  // Any key maps to some slot, so the stored key is compared to tell an unknown key apart.
  return row.key == key ? &row : nullptr;
}

// Decompresses afresh on every call; a row whose stream fails to decode also yields nothing.
std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetRow* row = find(key);
  if (row == nullptr) return std::nullopt;
  return brotli_decode(bytes_of(row->data));
}

// Gives the stored compressed bytes, not the decoded ones.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::iterate() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> rows;
  rows.reserve(data_.slots.size());
  for (const auto& row : data_.slots) rows.emplace_back(row.key, bytes_of(row.data));
  return rows;
}

// Every page list whose key matches is appended, after the global hashes.
std::vector<PageHash> EmbeddedAssets::page_hashes(std::string_view key) const {
  std::vector<PageHash> out;
  for (const auto& h : data_.global_hashes) out.push_back({h.kind, std::string(h.text)});
  for (const auto& list : data_.page_hashes) {
    if (list.key != key) continue;
    for (const auto& h : list.hashes) out.push_back({h.kind, std::string(h.text)});
  }
  return out;
}

}  // namespace skiff
