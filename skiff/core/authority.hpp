// The command authority: which plug-in commands a page may invoke.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skiff {

enum class ExecutionContext { local, remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::local;
  std::vector<std::string> remote_urls;  // glob patterns, for remote grants
  std::vector<std::string> windows;      // glob patterns matched against the window label
  std::vector<std::string> webviews;     // glob patterns matched against the webview label
  std::optional<std::uint64_t> scope_id;
  bool operator==(const CommandGrant&) const = default;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json> global_scopes;
  bool has_app_manifest = false;
};

// Where a request came from.
struct RequestOrigin {
  ExecutionContext context = ExecutionContext::local;
  std::string url;  // the page's address, for remote origins
};

// The implicit moves are noexcept; bugprone-exception-escape follows nlohmann::json's
// noexcept members into library paths that throw only on a corrupt value.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct CommandAuthority {
  nlohmann::json catalogue;  // permission manifests by key (carried, never consulted)
  ResolvedGrants grants;
  std::map<std::uint64_t, nlohmann::json> scope_caches;
  nlohmann::json global_scope_cache;

  // The grant rows that allow `key` for this origin and window/webview label;
  // empty when the command is refused (denied, or no row matches).
  std::vector<const CommandGrant*> resolve(std::string_view key, const RequestOrigin& origin, std::string_view window,
                                           std::string_view webview) const;
};

CommandAuthority new_command_authority(nlohmann::json catalogue, ResolvedGrants grants);

}  // namespace skiff
