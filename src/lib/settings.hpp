// The page's service settings: the document store's client configuration,
// the root document, the messaging sender and the blob container. They are
// read from one JSON file at start and handed to the page at document start;
// with no file the app uses the local service stack's defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "skiff/core/result.hpp"

namespace orvane {

struct LoadedSettings {
  nlohmann::json values;                     // validated, known fields only
  std::optional<std::filesystem::path> file; // none: the built-in defaults
  std::optional<std::string> warning;        // e.g. the file is readable by others
};

// The file: $ORVANE_SETTINGS when set, else <config dir>/app.lunet.orvane/settings.json.
// A file named by ORVANE_SETTINGS must exist; the default file may be absent.
skiff::Result<LoadedSettings> load_settings();

// Validates settings text; errors name the file and the field, never a value.
skiff::Result<nlohmann::json> parse_settings(const std::string& text, const std::string& source);

// The built-in defaults: the local stack on its default ports.
const nlohmann::json& default_settings();

// The document-start script that gives the page its settings as the frozen
// global `__ORVANE_SETTINGS__`.
std::string settings_page_script(const nlohmann::json& values);

}  // namespace orvane
