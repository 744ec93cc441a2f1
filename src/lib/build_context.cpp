/*
 * Assembles a skiff::Context from the generated configuration constants in numbered steps:
 * identity, windows and app settings, build settings, bundle, plug-in settings, assets, package
 * information, command authority and icons. Only the development server URL and the package
 * version come in as texts to parse. build_context passes the shipped texts, and
 * build_context_from takes any others. The context is built in a local and moved into `out` only
 * at the end, so a parse that panics leaves `out` as it was.
 */
#include "src/lib/build_context.hpp"

#include "skiff/core/panic.hpp"
#include "src/lib/assets_data.hpp"
#include "src/lib/context_data.hpp"
#include "src/lib/grants_data.hpp"

namespace orvane {
namespace g = orvane::generated;

ContextTexts shipped_context_texts() { return {g::kDevServerUrl, g::kVersion}; }

void build_context(skiff::Context& out) { build_context_from(out, shipped_context_texts()); }

void build_context_from(skiff::Context& out, const ContextTexts& texts) {
  skiff::Context ctx;
  skiff::Config& config = ctx.config;

  // 1. Identity.
  config.application_name = g::kApplicationName;
  config.version = g::kVersion;
  config.identifier = g::kIdentifier;
  config.app_scheme = g::kAppScheme;

  // 2. Window list, then the other app settings.
  g::fill_windows(config.app.windows);
  g::fill_app_settings(config.app);

  // 3. Build settings.
  auto dev_url = skiff::Url::parse(texts.dev_server_url);
  if (!dev_url) skiff::panic("failed to parse the development server URL: " + dev_url.error().message);
  config.build.dev_server_url = std::move(*dev_url);
  config.build.frontend_build_dir = g::kFrontendBuildDir;

  // 4. Bundle settings.
  for (std::size_t i = 0; i < g::kBundleIconCount; ++i) config.bundle.icons.emplace_back(g::kBundleIcons[i]);
  g::fill_bundle(config.bundle);

  // 5. Plug-in settings.
  const nlohmann::json plugin_settings = nlohmann::json::parse(g::kPluginSettings);
  for (const auto& [name, value] : plugin_settings.items()) config.plugins.emplace(name, value);

  // 6. The embedded asset table.
  auto assets = g::embedded_asset_table();

  // 7. Package information.
  ctx.package_info.application_name = g::kApplicationName;
  auto version = skiff::SemVer::parse(texts.version);
  if (!version) skiff::panic("failed to parse the package version: " + version.error().message);
  ctx.package_info.version = std::move(*version);
  ctx.package_info.authors = g::kAuthors;
  ctx.package_info.description = g::kDescription;
  ctx.package_info.package_name = g::kPackageName;

  // 8. The command authority.
  ctx.authority = std::make_shared<const skiff::CommandAuthority>(
      skiff::new_command_authority(g::permission_catalogue(), g::resolved_grants()));

  // 9. The rest.
  ctx.app_icon = std::nullopt;
  ctx.default_window_icon = skiff::Icon{g::kDefaultWindowIcon, g::kDefaultWindowIconWidth, g::kDefaultWindowIconHeight};
  ctx.assets = std::move(assets);
  ctx.plugin_page_scripts = std::nullopt;
  out = std::move(ctx);
}

}  // namespace orvane
