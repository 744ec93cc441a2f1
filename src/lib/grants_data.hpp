// The command grants, generated at build time (tools/grants_gen): the
// permission catalogue of config/permissions and the grant table resolved
// from the capability files of config/capabilities.
#pragma once

#include <nlohmann/json.hpp>

#include "skiff/core/authority.hpp"

namespace orvane::generated {

nlohmann::json permission_catalogue();
skiff::ResolvedGrants resolved_grants();

}  // namespace orvane::generated
