// Asset serving with request paths of any bytes, over a table whose page
// document decodes and over one whose page document is cut short, both with
// further streams that are broken.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "skiff/core/asset_table.hpp"
#include "skiff/core/detail/serve.hpp"

namespace {

// The page origin WebKitGTK gives the app scheme "skiff".
const std::string kOrigin = "skiff://localhost";

// Quality 5 with the default window; the output is first sized to the encoder's upper bound and
// then cut to the real length, and any encoder failure aborts, since the tables must exist.
std::vector<std::uint8_t> compress(std::string_view s) {
  std::size_t size = BrotliEncoderMaxCompressedSize(s.size());
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                             reinterpret_cast<const std::uint8_t*>(s.data()), &size, out.data()))
    std::abort();
  out.resize(size);
  return out;
}

std::shared_ptr<const skiff::EmbeddedAssets> make_table(bool page_decodes) {
  std::string script = "export const x = 1;\n";
  // About 2000 varied lines make the stream long enough that cutting it in half or flipping bytes
  // through it leaves a broken stream.
  for (int i = 0; i < 2000; ++i) script += "console.log(" + std::to_string(i * 7919 % 10007) + ");\n";
  auto page = compress("<!doctype html><html><body><div id=\"root\"></div></body></html>\n");
  // In the bad table, the page document loses its last two bytes, so the fallback that every path
  // reaches cannot decode.
  if (!page_decodes) page.resize(page.size() - 2);
  auto truncated = compress(script);
  truncated.resize(truncated.size() / 2);
  auto flipped = compress(script);
  // Flips every 97th byte from offset 16 onward, spoiling the stream at many places rather than
  // only at its end.
  for (std::size_t i = 16; i < flipped.size(); i += 97) flipped[i] ^= 0x3c;
  // "/page.html" holds three raw bytes that are not a Brotli stream, and "/docs/index.html" gives
  // a nested page for directory-style paths.
  std::vector<skiff::OwnedAsset> assets = {
      {"/index.html", page},
      {"/assets/index-BjTR8O8a.js", compress(script)},
      {"/assets/broken.js", truncated},
      {"/assets/flipped.js", flipped},
      {"/docs/index.html", compress("<p>docs</p>")},
      {"/page.html", {0xff, 0xfe, 0x00}},
      {"/icon.svg", compress("<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>")},
  };
  auto table = skiff::EmbeddedAssets::from_assets(std::move(assets));
  if (!table.ok()) std::abort();
  return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto good = make_table(true);
  static const auto bad = make_table(false);
  const std::string path(reinterpret_cast<const char*>(data), size);
  // Every input runs against both tables, so the same path is tried with a working fallback page
  // and with a broken one.
  for (const auto* table : {good.get(), bad.get()}) {
    auto asset = skiff::resolve_asset(*table, path);
    if (table == good.get() && !asset.ok()) std::abort();  // every path ends at a page at the latest
    // Any resolved asset must carry a MIME type.
    if (asset.ok() && asset->mime_type.empty()) std::abort();

    skiff::HttpRequest request;
    request.url = kOrigin + path;
    const auto answer = skiff::serve_asset(*table, request, kOrigin);
    // Serving may fail only as a 500, whatever the path bytes or the table.
    if (answer.status != 200 && answer.status != 500) std::abort();
    if (!answer.header("Access-Control-Allow-Origin")) std::abort();

    (void)table->get(path);
    (void)table->get(skiff::asset_key(path));
  }
  return 0;
}
