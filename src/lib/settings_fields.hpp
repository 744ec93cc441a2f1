// The shape of the page's service settings, generated at build time from
// config/page-settings.json (tools/settings_gen): which fields there are, in
// which order they are checked, which are required and what each must hold.
#pragma once

#include <vector>

namespace orvane {

struct SettingsField {
  const char* name;
  bool required;
  // Every field is non-empty text; the kind adds what config/page-settings.json says of it.
  enum Kind { text, digits, host_port, http_origin, base_url, document_id, query } kind;
};

struct SettingsGroup {
  const char* name;
  std::vector<SettingsField> fields;
};

namespace generated {

// The groups (JSON objects of text fields), in the order they are checked.
const std::vector<SettingsGroup>& settings_groups();
// The text fields at the top level, checked after the groups.
const std::vector<SettingsField>& settings_fields();

}  // namespace generated
}  // namespace orvane
