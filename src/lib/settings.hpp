// The page's service settings: the document store's client configuration,
// the root document, the messaging sender and the blob container. They are
// read from one JSON file at start and handed to the page at document start;
// with no file the app uses the local service stack's defaults.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "skiff/base/result.hpp"

namespace orvane {

struct LoadedSettings {
  nlohmann::json values;                      // validated, known fields only
  std::optional<std::filesystem::path> file;  // none: the built-in defaults
  std::optional<std::string> warning;         // e.g. the file is readable by others
};

// The largest settings file that is read.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{1024} * 1024;

// The file: $ORVANE_SETTINGS when set, else <config dir>/<application identifier>/settings.json.
// A file named by ORVANE_SETTINGS must exist; at the default path nothing at
// all means the built-in defaults. Either must be a regular file (or a link
// to one) of at most kMaxSettingsBytes: a folder, a named pipe, a device, a
// dangling or looping link or a larger file is an error that says so.
skiff::Result<LoadedSettings> load_settings();

// Validates settings text; errors name the file and the field, never a value.
// Unknown field names are shown with control characters escaped, cut short
// and cut after any "=" (what follows one looks like a value).
skiff::Result<nlohmann::json> parse_settings(const std::string& text, const std::string& source);

// The built-in defaults: the local stack on its default ports.
const nlohmann::json& default_settings();

// The document-start script that gives the page its settings as the frozen
// global `__ORVANE_SETTINGS__` (src/lib/settings_script.js).
std::string settings_page_script(const nlohmann::json& values);

}  // namespace orvane
