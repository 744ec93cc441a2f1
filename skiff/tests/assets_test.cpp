// The embedded asset table and asset serving over the app scheme.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "skiff/core/asset_table.hpp"
#include "skiff/core/detail/serve.hpp"
#include "skiff/core/log.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte-for-byte copies between text and byte vectors, with no encoding step.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Compresses at quality 9 with the default window. A bound of 0 means Brotli could not compute
// one, so the input size plus 1024 spare bytes is used instead. On return, size holds the length
// written.
Bytes compress(const Bytes& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  Bytes out(size);
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// Text that does not compress well, so its stream spans several 4 KiB buffers.
std::string noisy_text(std::size_t size) {
  std::string s = "console.log('skiff');\n//";
  std::uint32_t x = 2463534242u;
  while (s.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(static_cast<char>('!' + x % 90));
  }
  return s;
}

// A page whose module script names the same hashed key as the script asset below.
const std::string kPage =
    "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
    "    <script type=\"module\" crossorigin src=\"/assets/index-BjTR8O8a.js\"></script>\n"
    "  </head>\n  <body>\n    <div id=\"root\"></div>\n  </body>\n</html>\n";
// 60000 noisy characters; BrokenStreamsYieldNothing checks that the compressed stream exceeds
// three 4096-byte buffers.
const std::string kScript = noisy_text(60000);
const std::string kStyle = "body,html{margin:0}\n";
const std::string kIcon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\"></svg>\n";
const std::string kDocs = "<p>docs</p>\n";
const std::string kJson = "{\"a\":1}\n";
// Begins with the PNG signature, so the content decides its type even though its key ends in
// ".bin".
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// The page goes first, so index 0 is "/index.html", which
// ErrorAnswerWhenThePageDocumentCannotBeHad cuts short. Without the page the table holds six
// assets.
std::vector<skiff::OwnedAsset> site_assets(bool with_page = true) {
  std::vector<skiff::OwnedAsset> a = {
      {"/assets/index-BjTR8O8a.js", compress(bytes(kScript))},
      {"/assets/index-ARIhPZfn.css", compress(bytes(kStyle))},
      {"/icon.svg", compress(bytes(kIcon))},
      {"/docs/index.html", compress(bytes(kDocs))},
      {"/data.json", compress(bytes(kJson))},
      {"/picture.bin", compress(bytes(kPng))},
  };
  if (with_page) a.insert(a.begin(), {"/index.html", compress(bytes(kPage))});
  return a;
}

// Records a failed expectation and returns null when the table cannot be built.
std::shared_ptr<const skiff::EmbeddedAssets> make_table(std::vector<skiff::OwnedAsset> assets) {
  auto table = skiff::EmbeddedAssets::from_assets(std::move(assets));
  EXPECT_TRUE(table.ok());
  return table.ok() ? *table : nullptr;
}

// Collects the shell's log lines while alive.
struct LogCapture {
  std::vector<std::pair<skiff::log::Level, std::string>> lines;
  // Trace level lets the debug fallback lines through; every line must carry the asset log target.
  LogCapture() {
    skiff::log::set_sink(
        [this](skiff::log::Level level, std::string_view target, std::string_view message) {
          EXPECT_EQ(target, skiff::kAssetLogTarget);
          lines.emplace_back(level, std::string(message));
        },
        skiff::log::Level::trace);
  }
  // Puts back an empty sink at error level when the capture ends.
  ~LogCapture() { skiff::log::set_sink({}, skiff::log::Level::error); }
};

skiff::HttpRequest get_request(std::string url) {
  skiff::HttpRequest r;
  r.method = "GET";
  r.url = std::move(url);
  return r;
}

// The page origin of the requests here: that of the app scheme's default word.
const std::string kOrigin = "skiff://localhost";

// fallback("docs", "docs.html") gives "Asset `docs` not found; fallback to docs.html", the debug
// line written for each missed candidate.
std::string fallback(std::string_view p, std::string_view next) {
  return "Asset `" + std::string(p) + "` not found; fallback to " + std::string(next);
}

// Every request here gets status 200 and exactly two headers. "/docs" finds docs/index.html after
// two misses. "/missing.svg" gets the page body but keeps image/svg+xml from its path. In
// "/assets/x/../…", ".." is not resolved and stays a segment. "Index.html" misses by letter case.
// "%FF%C3" decodes to two replacement characters. The last two URLs are outside the given origin
// and get the page with nothing logged.
TEST(AssetServing, RequestsOfThePageOrigin) {
  auto table = make_table(site_assets());
  const std::string& o = kOrigin;
  // The UTF-8 form of the replacement character U+FFFD.
  const std::string fffd = "\xEF\xBF\xBD";
  // A raw string: its backslash sequences are literal text, the escaped form that the log must
  // show.
  const std::string forged = R"(x\n[ERROR skiff::ipc] FORGED\r\x1b[2J)";
  struct Case {
    std::string url;
    std::string body;
    std::string type;
    std::vector<std::string> logs;
  };
  // Neither "assets", "assets.html" nor "assets/index.html" is an asset, so three misses lead to
  // the page.
  const std::vector<std::string> assets_logs = {
      fallback("assets", "assets.html"), fallback("assets", "assets/index.html"), fallback("assets", "index.html")};
  // clang-format off
  const std::vector<Case> cases = {
      {o + "/", kPage, "text/html", {}},
      {o, kPage, "text/html", {}},
      {o + "/index.html?x=1", kPage, "text/html", {}},
      {o + "/index.html#/files", kPage, "text/html", {}},
      {o + "/index.html#a?b", kPage, "text/html", {}},
      {o + "/index.html?a#b", kPage, "text/html", {}},
      {o + "/assets/index-BjTR8O8a.js", kScript, "text/javascript", {}},
      {o + "/assets/index%2DBjTR8O8a%2Ejs", kScript, "text/javascript", {}},
      {o + "/%61ssets%2findex-BjTR8O8a.js", kScript, "text/javascript", {}},
      {o + "/assets\\index-BjTR8O8a.js", kScript, "text/javascript", {}},
      {o + "/assets/index-ARIhPZfn.css", kStyle, "text/css", {}},
      {o + "/icon.svg", kIcon, "image/svg+xml", {}},
      {o + "/data.json", kJson, "application/json", {}},
      {o + "/picture.bin", kPng, "image/png", {}},  // the content wins over the extension
      {o + "/index", kPage, "text/html", {fallback("index", "index.html")}},
      {o + "/docs", kDocs, "text/html", {fallback("docs", "docs.html"), fallback("docs", "docs/index.html")}},
      {o + "/docs/", kDocs, "text/html", {fallback("docs", "docs.html"), fallback("docs", "docs/index.html")}},
      {o + "/assets", kPage, "text/html", assets_logs},
      {o + "/assets/", kPage, "text/html", assets_logs},
      {o + "/missing.js", kPage, "text/html",
       {fallback("missing.js", "missing.js.html"), fallback("missing.js", "missing.js/index.html"),
        fallback("missing.js", "index.html")}},
      {o + "/missing.svg", kPage, "image/svg+xml",
       {fallback("missing.svg", "missing.svg.html"), fallback("missing.svg", "missing.svg/index.html"),
        fallback("missing.svg", "index.html")}},
      {o + "//index.html", kPage, "text/html", {}},
      {o + "/./index.html", kPage, "text/html", {}},
      {o + "/assets/x/../index-BjTR8O8a.js", kPage, "text/html",
       {fallback("assets/x/../index-BjTR8O8a.js", "assets/x/../index-BjTR8O8a.js.html"),
        fallback("assets/x/../index-BjTR8O8a.js", "assets/x/../index-BjTR8O8a.js/index.html"),
        fallback("assets/x/../index-BjTR8O8a.js", "index.html")}},
      {o + "/Index.html", kPage, "text/html",
       {fallback("Index.html", "Index.html.html"), fallback("Index.html", "Index.html/index.html"),
        fallback("Index.html", "index.html")}},
      {o + "/%FF%C3", kPage, "text/html",
       {fallback(fffd + fffd, fffd + fffd + ".html"), fallback(fffd + fffd, fffd + fffd + "/index.html"),
        fallback(fffd + fffd, "index.html")}},
      // a request path that would forge a line and clear the terminal is logged escaped
      {o + "/x%0a[ERROR skiff::ipc] FORGED%0d%1b[2J", kPage, "text/html",
       {fallback(forged, forged + ".html"), fallback(forged, forged + "/index.html"), fallback(forged, "index.html")}},
      {"http://skiff.localhost/assets/index-BjTR8O8a.js", kPage, "text/html", {}},
      {"ipc://localhost/assets/index-BjTR8O8a.js", kPage, "text/html", {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Labels any failure with the URL.
    SCOPED_TRACE(c.url);
    // A fresh capture for each case keeps log lines from leaking between cases.
    LogCapture log;
    const skiff::HttpResponse r = skiff::serve_asset(*table, get_request(c.url), kOrigin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text(r.body), c.body);
    // A served asset carries the origin header first and the media type second.
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].name, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[0].value, kOrigin);
    EXPECT_EQ(r.headers[1].name, "Content-Type");
    EXPECT_EQ(r.headers[1].value, c.type);
    std::vector<std::string> messages;
    for (const auto& [level, message] : log.lines) {
      // Every fallback line is at debug level.
      EXPECT_EQ(level, skiff::log::Level::debug);
      messages.push_back(message);
    }
    EXPECT_EQ(messages, c.logs);
  }
}

// Covers a page missing from the table and a page whose stream is cut in half and fails to decode.
// Either makes the last fallback fail. The answer is status 500 with a plain-text body naming the
// path without its trailing slash. Its headers come in the reverse order of a success.
TEST(AssetServing, ErrorAnswerWhenThePageDocumentCannotBeHad) {
  auto without_page = make_table(site_assets(false));
  auto broken = site_assets();
  broken[0].data.resize(broken[0].data.size() / 2);  // "/index.html", cut short
  auto broken_page = make_table(std::move(broken));
  for (const auto* table : {without_page.get(), broken_page.get()}) {
    LogCapture log;
    const auto r = skiff::serve_asset(*table, get_request(kOrigin + "/nothing/here/"), kOrigin);
    EXPECT_EQ(r.status, 500);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0].name, "Content-Type");
    EXPECT_EQ(r.headers[0].value, "text/plain");
    EXPECT_EQ(r.headers[1].name, "Access-Control-Allow-Origin");
    EXPECT_EQ(r.headers[1].value, kOrigin);
    EXPECT_EQ(text(r.body), "asset not found: nothing/here");
    // Three debug misses, then the error as the fourth line.
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3].first, skiff::log::Level::error);
    EXPECT_EQ(log.lines[3].second, "asset not found: nothing/here");
    // Assets other than the page document are still served.
    EXPECT_EQ(skiff::serve_asset(*table, get_request(kOrigin + "/icon.svg"), kOrigin).status, 200);
  }
  // An empty path resolves to "index.html", and its absence is the error.
  const auto root = skiff::resolve_asset(*without_page, "");
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().message, "asset not found: index.html");
}

// HTML pages are re-encoded as UTF-8: the valid é bytes are kept and the stray 0xFF becomes
// U+FFFD. With no page hashes, no CSP is attached.
TEST(AssetServing, PagesGoOutAsUtf8Text) {
  const std::string page = "<html>caf\xC3\xA9 \xFF!</html>";
  auto table = make_table({{"/index.html", compress(bytes(page))}, {"/raw.bin", compress(bytes("\xFF\xFE"))}});
  auto html = skiff::resolve_asset(*table, "/");
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(text(html->bytes), "<html>caf\xC3\xA9 \xEF\xBF\xBD!</html>");
  EXPECT_FALSE(html->csp.has_value());
  auto raw = skiff::resolve_asset(*table, "/raw.bin");
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(text(raw->bytes), "\xFF\xFE");  // other assets go out as decoded
  // Bytes that match no known signature, under a ".bin" key, give application/octet-stream here.
  EXPECT_EQ(raw->mime_type, "application/octet-stream");
}

// Keys get one leading slash, repeated separators collapsed and backslashes taken as slashes. "."
// segments and a trailing slash are dropped, while ".." and "..." stay as ordinary segments. The
// empty path becomes "/".
TEST(AssetServing, AssetKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"assets/index-BjTR8O8a.js", "/assets/index-BjTR8O8a.js"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"", "/"},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"./a/./b/.", "/a/b"},
      {"a\\b\\\\c", "/a/b/c"},
      {"\\a", "/a"},
      {"..", "/.."},
      {"a/../b", "/a/../b"},
      {"a/.../b", "/a/.../b"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(skiff::asset_key(path), key) << path;
}

// Valid escapes decode in either letter case. A "%" without two hex digits after it stays literal,
// "+" stays "+", and "%00" gives a NUL byte. Invalid UTF-8 becomes U+FFFD: once for a sequence cut
// short, once per byte for an overlong start or an encoded surrogate.
TEST(AssetServing, PercentDecodingAndInvalidUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a%20b", "a b"},
      {"%41%6a", "Aj"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"%F0%9F%98", r},          // cut short: one replacement
      {"%E0%80", r + r},         // overlong start
      {"%ED%A0%80", r + r + r},  // surrogate
      {"%C3x", r + "x"},
      {"%00", std::string(1, '\0')},
      {"+", "+"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(skiff::percent_decode_lossy(in), out) << in;
}

// The content is examined first. Leading white space is skipped, and tags match in any case but
// need ">" or a space after the name, so "<p" and "<br/>" are not taken as HTML. A ".svg" path is
// never examined. Otherwise the part after the last dot is looked up exactly, in lower case only.
// A path with no dot is looked up whole, and anything unmatched gives text/html.
TEST(AssetServing, MediaTypes) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // content, requested path, media type
      {"  \n<!DOCTYPE html>", "x.js", "text/html"},
      {"<HtMl>", "x.css", "text/html"},
      {"<b id=1>", "x", "text/html"},
      {"<!-- x -->", "x.json", "text/html"},
      {"<p", "x.css", "text/css"},     // a tag must be followed by ">" or a space
      {"<pre>", "x.css", "text/css"},  // "<P" is not followed by either
      {"<br/>", "x.css", "text/css"},
      {"<?xml version=\"1.0\"?>", "x.css", "text/xml"},
      {"#!/bin/sh", "x.css", "text/x-shellscript"},
      {"<html>", "x.svg", "image/svg+xml"},  // .svg paths are not examined
      {"GIF89a", "x.svg", "image/svg+xml"},
      {"plain", "a.less", "text/css"},
      {"plain", "a.sass", "text/css"},
      {"plain", "a.styl", "text/css"},
      {"plain", "a.csv", "text/csv"},
      {"plain", "a.html", "text/html"},
      {"plain", "a.ico", "image/vnd.microsoft.icon"},
      {"plain", "a.mjs", "text/javascript"},
      {"plain", "a.jsonld", "application/ld+json"},
      {"plain", "a.mp4", "video/mp4"},
      {"plain", "a.rtf", "application/rtf"},
      {"plain", "a.txt", "text/plain"},
      {"plain", "a.JS", "text/html"},  // compared in lower case exactly
      {"plain", "a.woff2", "text/html"},
      {"plain", "json", "application/json"},  // no ".": the whole path
      {"plain", "a.b/c", "text/html"},
      {"GIF89a...", "a.css", "image/gif"},
  };
  for (const auto& [content, path, type] : cases)
    EXPECT_EQ(skiff::asset_media_type(bytes(content), path), type) << content << " @ " << path;
}

// Builds a table from the first five site assets, with one global script hash and one style hash
// for the page. initialize is called before any other operation is checked.
TEST(EmbeddedAssets, ProviderOperations) {
  auto five = site_assets();
  five.resize(5);
  const auto stored = five;
  auto table = skiff::EmbeddedAssets::from_assets(std::move(five), {{skiff::PageHash::Kind::script, "'sha256-global'"}},
                                                  {{"/index.html", {{skiff::PageHash::Kind::style, "'sha256-page'"}}}});
  ASSERT_TRUE(table.ok());
  const skiff::AssetProvider& p = **table;
  p.initialize();

  // iterate: five rows in slot order, each with its stored (compressed) bytes.
  std::vector<std::string_view> keys;
  keys.reserve(stored.size());
  for (const auto& a : stored) keys.push_back(a.key);
  // The same keys in the same order give the same layout, so slot_of_key maps each stored asset to
  // its row in iterate.
  const auto layout = skiff::layout_perfect_hash(keys);
  ASSERT_TRUE(layout.ok());
  const auto rows = p.iterate();
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& row = rows[layout->slot_of_key[i]];
    EXPECT_EQ(row.first, stored[i].key);
    EXPECT_EQ(Bytes(row.second.begin(), row.second.end()), stored[i].data);
  }

  // get: decodes each, misses on any one-byte or letter-case difference.
  EXPECT_EQ(text(*p.get("/index.html")), kPage);
  EXPECT_EQ(text(*p.get("/assets/index-BjTR8O8a.js")), kScript);
  for (std::string_view miss : {"index.html", "/index.htm", "/index.htmlx", "/Index.html", "/INDEX.HTML", "/index.htmL",
                                "/index.html/", "/assets/index-BjTR8O8a.JS", "/assets/index-BjTR8O8b.js", "", "/"})
    EXPECT_FALSE(p.get(miss).has_value()) << miss;
  // A 12-byte key that ends in NUL must not match "/index.html"; keys are compared over their full
  // length.
  EXPECT_FALSE(p.get(std::string_view("/index.html\0", 12)).has_value());

  // Two calls give equal but separate buffers.
  auto a = p.get("/assets/index-BjTR8O8a.js");
  auto b = p.get("/assets/index-BjTR8O8a.js");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Each get decodes into its own buffer, so writing into one leaves later results intact.
  EXPECT_NE(a->data(), b->data());
  (*a)[0] = 'X';
  EXPECT_EQ(text(*p.get("/assets/index-BjTR8O8a.js")), kScript);

  // page_hashes: the global list, then the page's own list.
  auto texts = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const auto& h : p.page_hashes(key)) out.push_back(h.text);
    return out;
  };
  // Global hashes come first, then the page's own; a key without a list of its own gets only the
  // global ones.
  EXPECT_EQ(texts("/index.html"), (std::vector<std::string>{"'sha256-global'", "'sha256-page'"}));
  EXPECT_EQ(texts("/not-listed"), (std::vector<std::string>{"'sha256-global'"}));
  EXPECT_EQ(p.page_hashes("/index.html")[1].kind, skiff::PageHash::Kind::style);
}

// Every damaged stream must give no value from get, while the intact one still decodes.
TEST(EmbeddedAssets, BrokenStreamsYieldNothing) {
  const Bytes good = compress(bytes(kScript));
  // More than three 4096-byte buffers, so the cuts at 4096 and at half fall inside the stream,
  // past its first buffer.
  ASSERT_GT(good.size(), 3 * 4096u);
  std::vector<std::pair<std::string, Bytes>> broken;
  // Cuts at 0 (an empty stream), 1, 4096, half, and one byte short of the end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, good.size() / 2, good.size() - 1})
    broken.emplace_back("cut at " + std::to_string(cut),
                        Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
  Bytes flipped = good;
  // Two bytes a third of the way in are XORed with complementary masks.
  flipped[flipped.size() / 3] ^= 0x5a;
  flipped[flipped.size() / 3 + 1] ^= 0xa5;
  broken.emplace_back("flipped bytes", flipped);
  Bytes trailing = good;
  // A byte after a complete stream must also make decoding fail.
  trailing.push_back(0);
  broken.emplace_back("trailing byte", trailing);
  broken.emplace_back("garbage", bytes("this is no brotli stream at all"));

  std::vector<skiff::OwnedAsset> assets = {{"/good.js", good}};
  for (std::size_t i = 0; i < broken.size(); ++i) assets.push_back({"/broken" + std::to_string(i), broken[i].second});
  auto table = make_table(std::move(assets));
  EXPECT_EQ(text(*table->get("/good.js")), kScript);
  for (std::size_t i = 0; i < broken.size(); ++i) {
    // A flip may by chance still decode; then it must not give the original.
    auto out = table->get("/broken" + std::to_string(i));
    if (broken[i].first == "flipped bytes" && out) {
      EXPECT_NE(text(*out), kScript);
    } else {
      EXPECT_FALSE(out.has_value()) << broken[i].first;
    }
  }
}

// 600 keys spread over seven folders share one empty stream. Each is found by find and get, and
// the same key with "x" appended misses.
TEST(EmbeddedAssets, PerfectHashOverManyKeys) {
  std::vector<skiff::OwnedAsset> assets;
  // A valid stream whose decoded content is empty.
  const Bytes empty_stream = compress({});
  assets.reserve(600);
  for (int i = 0; i < 600; ++i)
    assets.push_back({"/dir" + std::to_string(i % 7) + "/file-" + std::to_string(i), empty_stream});
  auto table = make_table(assets);
  ASSERT_TRUE(table);
  std::set<std::string_view> listed;
  for (const auto& row : table->iterate()) listed.insert(row.first);
  // 600 distinct keys from iterate show that every asset has its own row.
  EXPECT_EQ(listed.size(), 600u);
  for (const auto& a : assets) {
    ASSERT_NE(table->find(a.key), nullptr) << a.key;
    EXPECT_TRUE(table->get(a.key).has_value());
    EXPECT_EQ(table->find(a.key + "x"), nullptr);
  }
  // Two entries with the key "/a" make construction fail.
  EXPECT_FALSE(skiff::EmbeddedAssets::from_assets({{"/a", empty_stream}, {"/a", empty_stream}}).ok());
  // An empty asset list still builds a table, one that has no entries.
  auto none = skiff::EmbeddedAssets::from_assets({});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE((*none)->get("/index.html").has_value());
  EXPECT_TRUE((*none)->iterate().empty());
}

}  // namespace
