// Constants of the application context, generated at build time from the
// configuration directory (tools/context_gen).
#pragma once

#include <cstdint>
#include <vector>

#include "skiff/core/context.hpp"

namespace orvane::generated {

extern const char kApplicationName[];
extern const char kVersion[];
extern const char kIdentifier[];
extern const char kAppScheme[];
extern const char kDevServerUrl[];
extern const char kFrontendBuildDir[];
extern const char* const kBundleIcons[];
extern const std::size_t kBundleIconCount;
extern const char kAuthors[];
extern const char kDescription[];
extern const char kPackageName[];
extern const char kPluginSettings[];  // JSON object text
extern const std::uint8_t kDefaultWindowIcon[];
extern const std::uint32_t kDefaultWindowIconWidth;
extern const std::uint32_t kDefaultWindowIconHeight;

// The window list, built into `out` in list order.
void fill_windows(std::vector<skiff::WindowConfig>& out);
// The app settings other than the window list.
void fill_app_settings(skiff::AppSettings& app);
// The bundle settings other than the icons.
void fill_bundle(skiff::BundleConfig& bundle);

}  // namespace orvane::generated
