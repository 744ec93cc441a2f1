// Placeholder parts until the asset and grant generators are wired in.
#include "src/lib/embedded.hpp"

namespace orvane::generated {

std::shared_ptr<const skiff::AssetProvider> embedded_asset_table() { return nullptr; }
nlohmann::json permission_catalogue() { return nlohmann::json::object(); }
skiff::ResolvedGrants resolved_grants() { return {}; }

}  // namespace orvane::generated
