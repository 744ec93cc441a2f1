// The embedded asset table: every file of the page's build folder, generated
// at build time (tools/asset_gen).
#pragma once

#include <memory>

#include "skiff/core/assets.hpp"

namespace orvane::generated {

std::shared_ptr<const skiff::AssetProvider> embedded_asset_table();

}  // namespace orvane::generated
