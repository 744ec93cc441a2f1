// The shell's core command groups, registered as plug-ins before the
// application's own: path, event, window, webview, app, resources, image, menu;
// and the channel mechanism.
#pragma once

#include <memory>
#include <vector>

#include "skiff/core/context.hpp"
#include "skiff/core/platform.hpp"
#include "skiff/core/plugin.hpp"

namespace skiff {

// The groups answer from the application's context and act on its windows
// through `platform`; both must outlive them.
std::vector<std::unique_ptr<Plugin>> make_core_groups(const Context& context, Platform& platform);
std::unique_ptr<Plugin> make_channel_plugin();

}  // namespace skiff
