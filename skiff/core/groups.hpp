// The shell's core command groups, registered as plug-ins before the
// application's own: path, event, window, webview, app, resources, image, menu;
// and the channel mechanism.
#pragma once

#include <memory>
#include <vector>

#include "skiff/core/plugin.hpp"

namespace skiff {

std::vector<std::unique_ptr<Plugin>> make_core_groups();
std::unique_ptr<Plugin> make_channel_plugin();

}  // namespace skiff
