/*
 * Returns an empty JSON object as the permission catalogue and an empty grant table.
 */
#include "src/lib/embedded.hpp"

namespace orvane::generated {
nlohmann::json permission_catalogue() { return nlohmann::json::object(); }
skiff::ResolvedGrants resolved_grants() { return {}; }
}  // namespace orvane::generated
