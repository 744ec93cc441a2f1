// orvane's own start-up (run_with with the shipped parts), watched from
// outside: the engine backend is wrapped only to find the view it creates.
#include <memory>

#include "bench/webview_common.hpp"
#include "src/lib/run.hpp"

namespace {

// Forwards every call unchanged to the shipped backend and adds a single step after a window is
// created: it finds the new WebKit view and attaches the benchmark watcher.
class Watched : public skiff::Platform {
 public:
  explicit Watched(std::unique_ptr<skiff::Platform> inner) : inner_(std::move(inner)) {}
  skiff::Result<void> init() override { return inner_->init(); }
  bool engine_available() override { return inner_->engine_available(); }
  std::string page_origin(std::string_view app_scheme) const override { return inner_->page_origin(app_scheme); }
  int run(skiff::App& app, std::function<void()> on_ready) override { return inner_->run(app, std::move(on_ready)); }
  void post(std::function<void()> task) override { inner_->post(std::move(task)); }
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    inner_->post_after(delay, std::move(task));
  }
  void exit(int code) override { inner_->exit(code); }
  skiff::Result<void> create_window(skiff::App& app, const skiff::WindowConfig& config) override {
    // The inner backend runs first, so the view exists before the toplevel windows are scanned.
    auto made = inner_->create_window(app, config);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
      // The "bench" tag marks a view that already has a watcher, so a later create_window call
      // does not attach a second watcher to the same view.
      if (child != nullptr && WEBKIT_IS_WEB_VIEW(child) && !g_object_get_data(G_OBJECT(child), "bench")) {
        g_object_set_data(G_OBJECT(child), "bench", child);
        bench::watch_view(WEBKIT_WEB_VIEW(child),
                          "() => window.__SKIFF_INTERNALS__.invoke('greet', { name: 'bench' })");
      }
    }
    // This frees only the list itself, not the windows in it.
    g_list_free(windows);
    // The inner result is returned as it is, and the scan runs even when creating the window
    // failed.
    return made;
  }
  skiff::Result<void> window_center(std::string_view l) override { return inner_->window_center(l); }
  skiff::Result<void> window_minimize(std::string_view l) override { return inner_->window_minimize(l); }
  skiff::Result<void> window_close(std::string_view l) override { return inner_->window_close(l); }

 private:
  std::unique_ptr<skiff::Platform> inner_;
};

}  // namespace

int main() {
  orvane::RunOptions options;
  // Only the backend factory is replaced, so run_with goes through orvane's own start-up
  // otherwise.
  options.make_platform = [] { return std::make_unique<Watched>(skiff::make_platform()); };
  return orvane::run_with(options);
}
