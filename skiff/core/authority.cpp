/*
 * Decides which grants let a page run a command: any matching deny row refuses it outright,
 * otherwise every matching allow row is returned. new_command_authority gives each command scope
 * id an empty cache object and the authority one empty global cache.
 */
#include "skiff/core/authority.hpp"

#include <fnmatch.h>

namespace skiff {
namespace {

// Glob patterns (fnmatch: "*", "?", "[...]"); a label is matched whole, and
// text with a NUL byte never matches.
bool glob_any(const std::vector<std::string>& patterns, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  // The copy supplies the terminating NUL that fnmatch needs; with flags 0, "*" also matches "/"
  // in a URL.
  std::string owned(text);
  for (const auto& p : patterns) {
    if (::fnmatch(p.c_str(), owned.c_str(), 0) == 0) return true;
  }
  return false;
}

bool grant_fits(const CommandGrant& grant, const RequestOrigin& origin, std::string_view window,
                std::string_view webview) {
  // Contexts must match exactly; only remote grants look at the page's URL.
  if (grant.context != origin.context) return false;
  if (grant.context == ExecutionContext::remote && !glob_any(grant.remote_urls, origin.url)) return false;
  // A match on either label list is enough; a grant with both lists empty never fits.
  return glob_any(grant.webviews, webview) || glob_any(grant.windows, window);
}

}  // namespace

std::vector<const CommandGrant*> CommandAuthority::resolve(std::string_view key, const RequestOrigin& origin,
                                                           std::string_view window, std::string_view webview) const {
  std::string k(key);
  // Deny rows are checked first and win over any allow row.
  if (auto denied = grants.denied.find(k); denied != grants.denied.end()) {
    for (const auto& grant : denied->second) {
      if (grant_fits(grant, origin, window, webview)) return {};
    }
  }
  std::vector<const CommandGrant*> rows;
  if (auto allowed = grants.allowed.find(k); allowed != grants.allowed.end()) {
    for (const auto& grant : allowed->second) {
      // The returned pointers point into `grants` and stay valid only while this authority is
      // unchanged.
      if (grant_fits(grant, origin, window, webview)) rows.push_back(&grant);
    }
  }
  return rows;
}

CommandAuthority new_command_authority(nlohmann::json catalogue, ResolvedGrants grants) {
  CommandAuthority authority;
  authority.catalogue = std::move(catalogue);
  for (const auto& [id, scope] : grants.command_scopes) {
    (void)scope;
    // Only the ids are used here; the scope values are not copied into the cache.
    authority.scope_caches.emplace(id, nlohmann::json::object());
  }
  authority.global_scope_cache = nlohmann::json::object();
  authority.grants = std::move(grants);
  return authority;
}

}  // namespace skiff
