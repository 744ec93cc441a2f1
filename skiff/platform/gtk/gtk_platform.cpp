// The GTK 3 + WebKitGTK backend of the shell: the event loop, windows with
// their webviews, and the window operations.
#include <glib-unix.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>

#include "skiff/platform/gtk/gtk_internal.hpp"
#include "skiff/sys/sys.hpp"

namespace skiff {
namespace gtk {
namespace {

// Owns one WindowEntry per label in windows_ and makes a single Webviews on the first window,
// handing it lookups back into windows_. Window callbacks get the WindowEntry pointer itself. That
// pointer stays put while the map changes, because the map holds unique_ptrs.
class GtkPlatform : public Platform {
 public:
  explicit GtkPlatform(Options options) : options_(std::move(options)) {}

  // Handlers carrying this are disconnected before each destroy, so on_window_destroy does not run
  // and call exit on a platform being torn down. Webviews goes last because forget is called on it
  // for each view.
  ~GtkPlatform() override {
    // Windows still open when the loop ends go with the platform.
    while (!windows_.empty()) {
      auto it = windows_.begin();
      GtkWindow* window = it->second->window;
      g_signal_handlers_disconnect_by_data(window, this);
      if (webviews_) webviews_->forget(it->second->view);
      windows_.erase(it);
      gtk_widget_destroy(GTK_WIDGET(window));
    }
    webviews_.reset();
  }

  Result<void> init() override {
    // With null arguments GTK reads no command-line options. It returns false only when no display
    // can be opened.
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
    return {};
  }

  bool engine_available() override { return engine_usable(engine_dir()); }

  // WebKitGTK gives a page of a custom scheme the origin "<word>://localhost".
  std::string page_origin(std::string_view app_scheme) const override {
    return std::string(app_scheme) + "://localhost";
  }

  // ready_ runs from an idle source, so it starts only once gtk_main is running, and any window it
  // makes enters a live loop. The return value is whatever exit stored last.
  int run(App& app, std::function<void()> on_ready) override {
    app_ = &app;
    ready_ = std::move(on_ready);
    // A polite request to stop (SIGTERM, SIGINT) ends the loop like closing
    // the last window.
    for (int sig : {SIGTERM, SIGINT}) {
      // The signal sources stay installed (G_SOURCE_CONTINUE), so a repeated signal just asks
      // again.
      g_unix_signal_add(
          sig,
          [](gpointer self) -> gboolean {
            static_cast<GtkPlatform*>(self)->exit(0);
            return G_SOURCE_CONTINUE;
          },
          this);
    }
    // One that came while the program was starting: no window is made.
    if (sys::stop_requested()) return 0;
    // G_SOURCE_REMOVE makes the start callback run once.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<GtkPlatform*>(self)->ready_();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    return exit_code_;
  }

  void post(std::function<void()> task) override {
    // The task is boxed on the heap so it can travel as a gpointer. The destroy notify deletes the
    // box when GLib is done with the source.
    auto* boxed = new std::function<void()>(std::move(task));
    // Called on the thread that owns the default context, the task may run at once inside post;
    // from any other thread it is queued to the main loop.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto* boxed = new std::function<void()>(std::move(task));
    // The delay in milliseconds is cast to guint. The task runs once, then the source is removed
    // and the box is freed.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void exit(int code) override {
    exit_code_ = code;
    // Outside a running loop only the code is stored, and run returns it after gtk_main ends.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  Result<void> create_window(App& app, const WindowConfig& config) override {
    app_ = &app;
    // The engine was checked once while the app was built; without it no
    // webview can be made, and the user is told where to get it.
    if (!app.engine_available()) {
      // The dialog is modal and blocks until it is dismissed; only then does the error return.
      show_missing_engine_dialog(options_.engine_download_page);
      return make_error("runtime error: " + std::string(kRuntimeMissing));
    }
    // Labels are unique: a second window with the same label fails before anything is made.
    if (windows_.count(config.label) != 0) {
      return make_error("runtime error: a window labelled `" + config.label + "` already exists");
    }
    // Made once, on the first window; later windows share it and its web context. Its lookups come
    // back into windows_ through this.
    if (!webviews_) {
      webviews_ = std::make_unique<Webviews>(
          app, *this, [this](WebKitWebView* view) { return find(view); },
          [this](std::string_view label) { return find(label); });
    }

    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return make_error("runtime error: failed to create window");
    GtkWindow* window = GTK_WINDOW(widget);
    // The webview is made before the entry is stored, so on failure windows_ is unchanged and only
    // the bare window needs destroying.
    auto made = webviews_->create(config);
    if (!made) {
      gtk_widget_destroy(widget);
      return make_error("runtime error: " + made.error().message);
    }
    WebKitWebView* view = *made;

    auto entry = std::make_unique<WindowEntry>();
    entry->label = config.label;
    entry->window = window;
    entry->view = view;
    entry->maximizable = config.maximizable;
    WindowEntry* e = entry.get();
    // e stays valid after the move because the map owns the unique_ptr, not the entry. The signal
    // handlers below receive e.
    windows_.emplace(config.label, std::move(entry));

    apply_window_settings(window, config);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), e);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), e);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), e);
    // This handler carries this, which is how the destructor finds and disconnects it by data.
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);

    // The start page: an app path on the page origin, or a full address.
    std::string start;
    // An external URL with no parsed Url falls through to the path branch.
    if (config.url.kind == WebviewUrl::Kind::external && config.url.url) {
      start = config.url.url->text;
    } else {
      std::string path = config.url.path;
      while (!path.empty() && path.front() == '/') path.erase(0, 1);
      start = app.page_origin() + "/" + path;
    }
    webkit_web_view_load_uri(view, start.c_str());

    // A hidden window shows only the view inside it; the window itself stays unmapped.
    if (config.visible) {
      gtk_widget_show_all(widget);
      if (config.focus) gtk_window_present(window);
      // Centring runs after the window is shown, so center can find the monitor the window is on
      // and read its size.
      if (config.center) center(window);
    } else {
      gtk_widget_show(GTK_WIDGET(view));
    }
    return {};
  }

  Result<void> window_center(std::string_view label) override { return on_window(label, center); }
  Result<void> window_minimize(std::string_view label) override { return on_window(label, gtk_window_iconify); }
  Result<void> window_close(std::string_view label) override { return on_window(label, gtk_window_close); }

 private:
  // Takes a plain function on GtkWindow*, so GTK calls and the static center share one shape. An
  // unknown label is an error.
  Result<void> on_window(std::string_view label, void (*op)(GtkWindow*)) {
    WindowEntry* entry = find(label);
    if (entry == nullptr) return make_error("window not found");
    op(entry->window);
    return {};
  }

  WindowEntry* find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // A linear search over every window, used by Webviews to map a view back to its entry.
  WindowEntry* find(WebKitWebView* view) {
    for (auto& [label, entry] : windows_) {
      if (entry->view == view) return entry.get();
    }
    return nullptr;
  }

  static void apply_window_settings(GtkWindow* window, const WindowConfig& c) {
    gtk_window_set_title(window, c.title.c_str());
    gtk_window_set_default_size(window, static_cast<gint>(c.width), static_cast<gint>(c.height));
    GdkGeometry hints{};
    int mask = 0;
    // Either bound turns the hint on. A missing minimum is 0 and a missing maximum is G_MAXSHORT,
    // so min_width 400 alone gives a minimum of 400 by 0.
    if (c.min_width || c.min_height) {
      hints.min_width = static_cast<gint>(c.min_width.value_or(0));
      hints.min_height = static_cast<gint>(c.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
      hints.max_width = static_cast<gint>(c.max_width.value_or(G_MAXSHORT));
      hints.max_height = static_cast<gint>(c.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(window, c.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, c.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, c.closable ? TRUE : FALSE);
    gtk_window_set_keep_above(window, c.always_on_top ? TRUE : FALSE);
    gtk_window_set_keep_below(window, c.always_on_bottom ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, c.focus ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, TRUE);
    // A position applies only when both coordinates are given.
    if (c.x && c.y) gtk_window_move(window, static_cast<gint>(*c.x), static_cast<gint>(*c.y));
    // maximized is ignored on a window that cannot be maximised, matching what on_window_state
    // enforces.
    if (c.maximized && c.maximizable) gtk_window_maximize(window);
    if (c.fullscreen) gtk_window_fullscreen(window);
  }

  // Centres the window on the work area of the monitor it is on (the
  // primary monitor before it is shown).
  static void center(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window))) {
      monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    }
    // Before the window is realized it has no GdkWindow, so the primary monitor is used, then the
    // first one. With no monitor at all, nothing moves.
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gint width = 0;
    gint height = 0;
    gtk_window_get_size(window, &width, &height);
    // Example: a work area at x 0 and 1920 wide with a window 800 wide gives x = (1920 - 800) / 2
    // = 560.
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    // Only single primary presses are recorded; double-click events leave the stored press as it
    // is. Returning FALSE still lets the webview handle the event.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
      entry->primary_down = true;
      entry->press_x_root = event->x_root;
      entry->press_y_root = event->y_root;
      entry->press_time = event->time;
    }
    return FALSE;
  }

  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    // Any primary release clears primary_down, so a drag message that arrives after the button is
    // up starts no move.
    if (event->button == GDK_BUTTON_PRIMARY) static_cast<WindowEntry*>(data)->primary_down = false;
    return FALSE;
  }

  // Window managers ignore "not maximisable" on a resizable window, so a
  // maximise is undone as soon as it happens.
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    // Acts only on a change into the maximised state, so the unmaximise below does not loop back
    // here.
    if (!entry->maximizable && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0 &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0) {
      gtk_window_unmaximize(GTK_WINDOW(widget));
    }
    return FALSE;
  }

  // Compares widgets to find the entry because the handler's data is the platform, not the entry.
  // It tells Webviews that the view is gone before the entry is erased.
  static void on_window_destroy(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkPlatform*>(data);
    for (auto it = self->windows_.begin(); it != self->windows_.end(); ++it) {
      if (GTK_WIDGET(it->second->window) != widget) continue;
      if (self->webviews_) self->webviews_->forget(it->second->view);
      self->windows_.erase(it);
      break;
    }
    // No window left: the loop ends and the process with it.
    if (self->windows_.empty()) self->exit(0);
  }

  Options options_;
  App* app_ = nullptr;
  std::function<void()> ready_;
  int exit_code_ = 0;
  // std::less<> lets find look up by string_view without building a std::string.
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::unique_ptr<Webviews> webviews_;
};

}  // namespace
}  // namespace gtk

std::unique_ptr<Platform> make_platform() { return std::make_unique<gtk::GtkPlatform>(gtk::Options{}); }

}  // namespace skiff
