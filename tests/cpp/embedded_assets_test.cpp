// The asset table compiled into the application, served as the shell serves it.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <map>
#include <regex>
#include <string>

#include "skiff/core/detail/serve.hpp"
#include "src/lib/assets_data.hpp"

namespace {

std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

skiff::HttpRequest get_request(std::string url) {
  skiff::HttpRequest r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

// The table compiled into the program: its page names only assets it holds,
// each served with its media type, and its one hash is the script's digest.
TEST(EmbeddedAssets, ShippedTable) {
  auto table = orvane::generated::embedded_asset_table();
  ASSERT_TRUE(table);
  const std::string origin = "orvane://localhost";  // the application's app scheme
  EXPECT_EQ(table->iterate().size(), 5u);
  const auto page = skiff::serve_asset(*table, get_request(origin + "/"), origin);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(*page.header("Content-Type"), "text/html");
  const std::string html = text(page.body);
  EXPECT_EQ(html, text(*table->get("/index.html")));

  std::map<std::string, std::string> named;  // key -> expected media type
  const std::regex ref(R"re((src|href)="(/[^"]+)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[2];
    named[key] = key.ends_with(".js") ? "text/javascript" : key.ends_with(".css") ? "text/css" : "image/svg+xml";
  }
  EXPECT_EQ(named.size(), 3u) << html;
  std::string script_key;
  for (const auto& [key, type] : named) {
    SCOPED_TRACE(key);
    const auto r = skiff::serve_asset(*table, get_request(origin + key), origin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(*r.header("Content-Type"), type);
    EXPECT_EQ(r.body, *table->get(key));
    if (type == "text/javascript") script_key = key;
  }
  // Both root images, the unreferenced one too.
  std::size_t images = 0;
  for (const auto& [key, stored] : table->iterate()) {
    if (!key.ends_with(".svg")) continue;
    ++images;
    const auto r = skiff::serve_asset(*table, get_request(origin + std::string(key)), origin);
    EXPECT_EQ(*r.header("Content-Type"), "image/svg+xml");
  }
  EXPECT_EQ(images, 2u);

  const auto script = table->get(script_key);
  ASSERT_TRUE(script);
  unsigned char digest[32];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest(script->data(), script->size(), digest, &len, EVP_sha256(), nullptr), 1);
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, 32);
  const std::string expected = "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
  const auto hashes = table->page_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, skiff::PageHash::Kind::script);
  EXPECT_EQ(hashes[0].text, expected);
  EXPECT_EQ(hashes[0].text.size(), 53u);
  EXPECT_EQ(table->page_hashes("/nowhere").size(), 1u);
}

}  // namespace
