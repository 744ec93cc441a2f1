// The GTK 3 + WebKitGTK backend of the shell.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <functional>
#include <memory>

#include "skiff/core/app.hpp"
#include "skiff/core/platform.hpp"

namespace skiff {
namespace {

class GtkPlatform : public Platform {
 public:
  Result<void> init() override {
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    return {};
  }

  bool engine_available() override { return true; }

  int run(App& app, std::function<void()> on_ready) override {
    (void)app;
    ready_ = std::move(on_ready);
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkPlatform*>(self)->ready_();
          return G_SOURCE_REMOVE;
        },
        this);
    // A polite request to stop (SIGTERM, SIGINT) ends the loop like closing
    // the last window.
    for (int sig : {SIGTERM, SIGINT}) {
      g_unix_signal_add(
          sig,
          [](gpointer self) -> gboolean {
            static_cast<GtkPlatform*>(self)->exit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    gtk_main();
    return exit_code_;
  }

  void post(std::function<void()> task) override {
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void exit(int code) override {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  Result<void> create_window(App& app, const WindowConfig& config) override {
    (void)app;
    (void)config;
    return {};
  }

  Result<void> window_center(std::string_view) override { return make_error("no such window"); }
  Result<void> window_minimize(std::string_view) override { return make_error("no such window"); }
  Result<void> window_close(std::string_view) override { return make_error("no such window"); }

 private:
  std::function<void()> ready_;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<Platform> make_platform() { return std::make_unique<GtkPlatform>(); }

}  // namespace skiff
