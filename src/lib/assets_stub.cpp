/*
 * Returns a null asset provider, so the built context holds no asset table.
 */
#include "src/lib/embedded.hpp"

namespace orvane::generated {
std::shared_ptr<const skiff::AssetProvider> embedded_asset_table() { return nullptr; }
}  // namespace orvane::generated
