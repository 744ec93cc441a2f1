// Semantic versions (major.minor.patch[-pre][+build]), as in semver 2.0.0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "skiff/base/result.hpp"

namespace skiff {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // empty: no pre-release
  std::string build;  // empty: no build metadata

  std::string to_string() const;
  static Result<SemVer> parse(std::string_view text);
  bool operator==(const SemVer&) const = default;
};

}  // namespace skiff
