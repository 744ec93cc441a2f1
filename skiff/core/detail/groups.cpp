/*
 * Provides the shell's built-in command groups. Most groups override only their name; the window
 * group maps three commands onto Platform calls, the app group answers with metadata from the
 * Context, and the channel plugin rejects every fetch. make_core_groups returns eight groups in a
 * fixed order, which is the order App::plugin searches the core groups.
 */
#include "skiff/core/detail/groups.hpp"

#include <string>

#include "skiff/core/shell.hpp"

namespace skiff {
namespace {

// A group without commands of its own.
class Group : public Plugin {
 public:
  explicit Group(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

// Window operations address a window by the `label` argument, defaulting to
// the requesting window.
class WindowGroup : public Group {
 public:
  explicit WindowGroup(Platform& platform) : Group("window"), platform_(platform) {}
  bool handle(std::string_view command, InvokeRequest& request) override {
    using Op = Result<void> (Platform::*)(std::string_view);
    // The command selects a Platform member to call; any other command returns false without
    // answering the request.
    Op op = nullptr;
    if (command == "center") op = &Platform::window_center;
    else if (command == "minimize") op = &Platform::window_minimize;
    else if (command == "close") op = &Platform::window_close;
    else return false;
    // The requesting window is the default; a payload label is used only when it is a string, and
    // other payload shapes are ignored.
    std::string label = request.window_label;
    if (const Json* payload = std::get_if<Json>(&request.payload);
        payload != nullptr && payload->is_object() && payload->contains("label") && (*payload)["label"].is_string()) {
      label = (*payload)["label"].get<std::string>();
    }
    // Resolves with null on success, or rejects with the error's message text.
    Result<void> done = (platform_.*op)(label);
    if (done) request.resolver.resolve(Json(nullptr));
    else request.resolver.reject(Json(done.error().message));
    // True even after a rejection, since the request has been answered.
    return true;
  }

 private:
  Platform& platform_;
};

class AppGroup : public Group {
 public:
  // Keeps a reference, so the Context must outlive this group.
  explicit AppGroup(const Context& context) : Group("app"), context_(context) {}
  bool handle(std::string_view command, InvokeRequest& request) override {
    const Context& ctx = context_;
    if (command == "name") request.resolver.resolve(Json(ctx.package_info.application_name));
    else if (command == "version") request.resolver.resolve(Json(ctx.package_info.version.to_string()));
    else if (command == "identifier") request.resolver.resolve(Json(ctx.config.identifier));
    else if (command == "skiff_version") request.resolver.resolve(Json(std::string(kShellVersion)));
    else if (command == "bundle_type") request.resolver.resolve(Json(nullptr));
    else return false;
    return true;
  }

 private:
  const Context& context_;
};

class ChannelPlugin : public Group {
 public:
  ChannelPlugin() : Group(std::string(kChannelPluginName)) {}
  // No command of this program streams channel data, so a fetch finds nothing.
  bool handle(std::string_view command, InvokeRequest& request) override {
    if (command != "fetch") return false;
    request.resolver.reject(Json("data not found"));
    return true;
  }
};

}  // namespace

// The group objects hold references to `context` and `platform`, which must outlive them.
std::vector<std::unique_ptr<Plugin>> make_core_groups(const Context& context, Platform& platform) {
  std::vector<std::unique_ptr<Plugin>> groups;
  groups.push_back(std::make_unique<Group>("path"));
  groups.push_back(std::make_unique<Group>("event"));
  groups.push_back(std::make_unique<WindowGroup>(platform));
  groups.push_back(std::make_unique<Group>("webview"));
  groups.push_back(std::make_unique<AppGroup>(context));
  groups.push_back(std::make_unique<Group>("resources"));
  groups.push_back(std::make_unique<Group>("image"));
  groups.push_back(std::make_unique<Group>("menu"));
  return groups;
}

// Made separately from the core groups and returned on its own.
std::unique_ptr<Plugin> make_channel_plugin() { return std::make_unique<ChannelPlugin>(); }

}  // namespace skiff
