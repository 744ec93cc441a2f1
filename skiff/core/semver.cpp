/*
 * parse checks the whole text against the semver grammar, then converts the three numbers.
 * to_string writes the same form back, omitting empty pre-release and build parts.
 */
#include "skiff/core/semver.hpp"

#include <regex>

namespace skiff {

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

Result<SemVer> SemVer::parse(std::string_view text) {
  // The grammar of semver.org, numeric parts without leading zeros.
  static const std::regex grammar(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  // std::smatch needs a std::string to match against.
  std::string s(text);
  std::smatch m;
  if (!std::regex_match(s, m, grammar)) return make_error("invalid semantic version: " + s);
  SemVer v;
  // The grammar allows any number of digits, so a value such as 18446744073709551616 (2^64) makes
  // stoull throw out_of_range.
  try {
    v.major = std::stoull(m[1].str());
    v.minor = std::stoull(m[2].str());
    v.patch = std::stoull(m[3].str());
  } catch (const std::out_of_range&) {
    return make_error("invalid semantic version: number too large: " + s);
  }
  // An unmatched optional group yields an empty string, which stands for "absent".
  v.pre = m[4].str();
  v.build = m[5].str();
  return v;
}

}  // namespace skiff
