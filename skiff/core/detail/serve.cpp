/*
 * Serves the app scheme's assets. serve_asset cuts the query, the fragment and the page origin off
 * the address and hands the path to resolve_asset. resolve_asset decodes the path and tries it,
 * its ".html" form, its "/index.html", and finally the root index.html, all normalised by
 * asset_key. The media type comes from sniffing the first bytes, or else from the extension; HTML
 * assets are re-encoded as UTF-8 text.
 */
#include "skiff/core/detail/serve.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "skiff/core/log.hpp"

namespace skiff {
namespace {

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool starts_with_nocase(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The openings are written in upper case, so raising both sides compares them without regard
    // to case.
    if (std::toupper(bytes[i]) != std::toupper(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

void debug_fallback(const std::string& p, std::string_view next) {
  // Checked first, so the message is built only when debug logging is on.
  if (!log::enabled(log::Level::debug)) return;
  log::write(log::Level::debug, kAssetLogTarget, "Asset `" + p + "` not found; fallback to " + std::string(next));
}

struct Signature {
  std::string_view magic;
  std::string_view type;
};

// Binary formats recognised by their first bytes.
constexpr std::array<Signature, 14> kSignatures{{
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"\xff\xd8\xff", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
    {"BM", "image/bmp"},
    {"%PDF-", "application/pdf"},
    {std::string_view("PK\x03\x04", 4), "application/zip"},
    {"\x1f\x8b\x08", "application/gzip"},
    {std::string_view("\0asm", 4), "application/wasm"},
    {"wOFF", "font/woff"},
    {"wOF2", "font/woff2"},
    {"OggS", "audio/ogg"},
    {"ID3", "audio/mpeg"},
}};

// Openings match without regard to case and must be followed by '>' or a blank. "<Br>" counts, but
// "<BRX" does not, and neither does "<a" at the very end of the text.
constexpr std::array<std::string_view, 17> kHtmlOpenings{
    "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
    "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};

}  // namespace

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

// Splits on '/' and '\\', drops empty and "." parts, and joins the rest under one leading '/'.
// "a//b/./c\\d" gives "/a/b/c/d", and "" gives "/". The loop runs while i <= size, so the last
// part is taken too.
std::string asset_key(std::string_view path) {
  std::string key = "/";
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find_first_of("/\\", i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (!part.empty() && part != ".") {
      key += part;
      key += '/';
    }
    i = end + 1;
  }
  // Drops the '/' added after the last part but keeps a lone "/".
  if (key.size() > 1) key.pop_back();
  return key;
}

std::optional<std::string_view> sniff_media_type(std::span<const std::uint8_t> bytes) {
  for (const auto& sig : kSignatures) {
    if (starts_with_bytes(bytes, sig.magic)) return sig.type;
  }
  // Needs twelve bytes, because the second marker starts at offset 8.
  if (bytes.size() >= 12 && starts_with_bytes(bytes, "RIFF") && starts_with_bytes(bytes.subspan(8), "WEBP"))
    return "image/webp";
  if (starts_with_bytes(bytes, "#!")) return "text/x-shellscript";

  // Leading HTML whitespace is skipped before the text openings are tested, though not before the
  // binary signatures.
  std::size_t skip = 0;
  while (skip < bytes.size() && (bytes[skip] == '\t' || bytes[skip] == '\n' || bytes[skip] == '\f' ||
                                 bytes[skip] == '\r' || bytes[skip] == ' '))
    ++skip;
  const auto text = bytes.subspan(skip);
  for (std::string_view opening : kHtmlOpenings) {
    if (starts_with_nocase(text, opening) && text.size() > opening.size() &&
        (text[opening.size()] == '>' || text[opening.size()] == ' '))
      return "text/html";
  }
  if (starts_with_bytes(text, "<?xml")) return "text/xml";
  return std::nullopt;
}

std::string asset_media_type(std::span<const std::uint8_t> bytes, std::string_view path) {
  // An SVG path is never sniffed, so an SVG that starts with "<?xml" is not sent as text/xml.
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_media_type(bytes); sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  const std::size_t dot = path.rfind('.');
  // Without a dot, the whole path counts as the extension. Unknown extensions fall to text/html.
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  return "text/html";
}

Result<Asset> resolve_asset(const AssetProvider& assets, std::string_view path) {
  // One trailing slash is dropped, so "docs/" is tried as "docs", then "docs.html", then
  // "docs/index.html".
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string p = percent_decode_lossy(path);
  // An empty path serves the root page. One leading '/' is removed here, and asset_key drops any
  // further ones.
  if (p.empty()) p = "index.html";
  else if (p.front() == '/') p.erase(0, 1);

  // Candidates are tried in order. The last one sends any unknown path to the root page, so the
  // not-found error comes only when index.html is missing as well.
  const std::string candidates[] = {p, p + ".html", p + "/index.html", "index.html"};
  std::optional<std::vector<std::uint8_t>> bytes;
  std::string found;
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0) debug_fallback(p, candidates[i]);
    std::string key = asset_key(candidates[i]);
    bytes = assets.get(key);
    if (bytes) {
      found = std::move(key);
      break;
    }
  }
  if (!bytes) {
    std::string message = "asset not found: " + p;
    log::write(log::Level::error, kAssetLogTarget, message);
    return make_error(std::move(message));
  }

  Asset asset;
  if (found.ends_with(".html")) {
    // Pages go out as UTF-8 text. No content security policy is configured,
    // so they are not rewritten and carry no policy.
    const std::string text = utf8_lossy(*bytes);
    asset.bytes.assign(text.begin(), text.end());
  } else {
    asset.bytes = std::move(*bytes);
  }
  // Uses the requested path p, not the found key. "about", served from "/about.html", has no
  // extension, so unless sniffing finds HTML it ends as text/html through the default.
  asset.mime_type = asset_media_type(asset.bytes, p);
  return asset;
}

HttpResponse serve_asset(const AssetProvider& assets, const HttpRequest& request, std::string_view page_origin) {
  const std::string origin(page_origin);
  std::string_view url = request.url;
  if (const std::size_t cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  // An address that does not start with the page origin gets an empty path, which serves the root
  // page.
  const std::string_view path = url.starts_with(origin) ? url.substr(origin.size()) : std::string_view();

  HttpResponse response;
  // Only the page origin may read these answers.
  response.headers.push_back({"Access-Control-Allow-Origin", origin});
  auto asset = resolve_asset(assets, path);
  if (asset) {
    response.status = 200;
    response.headers.push_back({"Content-Type", std::move(asset->mime_type)});
    if (asset->csp) response.headers.push_back({"Content-Security-Policy", std::move(*asset->csp)});
    response.body = std::move(asset->bytes);
  } else {
    // text_response builds a fresh answer, so the CORS header is added again here.
    response = text_response(500, asset.error().message);
    response.headers.push_back({"Access-Control-Allow-Origin", origin});
  }
  return response;
}

}  // namespace skiff
