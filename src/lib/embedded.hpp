// Generated parts of the application context: the embedded asset table and
// the command grants resolved from the capability file.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "skiff/core/assets.hpp"
#include "skiff/core/authority.hpp"

namespace orvane::generated {

std::shared_ptr<const skiff::AssetProvider> embedded_asset_table();
nlohmann::json permission_catalogue();
skiff::ResolvedGrants resolved_grants();

}  // namespace orvane::generated
