// Pieces of the GTK 3 + WebKitGTK backend shared between its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/http.hpp"
#include "skiff/core/platform.hpp"

namespace skiff::gtk {

// Environment variables of the shell.
// SKIFF_AUTOMATION: "true" (exactly) lets WebKitWebDriver drive the webviews.
inline constexpr const char* kAutomationEnv = "SKIFF_AUTOMATION";
// SKIFF_ENGINE_DIR: the folder where the engine's helper programs
// (WebKitWebProcess, WebKitNetworkProcess) are looked for; by default the
// folder beside the loaded WebKitGTK library.
inline constexpr const char* kEngineDirEnv = "SKIFF_ENGINE_DIR";

// Texts of the webview layer.
inline constexpr std::string_view kRuntimeMissing = "Could not find the webview runtime, make sure it is installed";

// The settings of the backend that are not part of the window settings.
struct Options {
  // Shown as a link in the missing-engine dialog.
  std::string engine_download_page = "https://webkitgtk.org/";
};

// One window with its webview.
struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool maximizable = true;
  // The last primary-button press on the webview still held down, the start
  // of a window move when the page reports a press in a drag region.
  bool primary_down = false;
  double press_x_root = 0;
  double press_y_root = 0;
  guint32 press_time = 0;
};

// ---- engine check and missing-engine dialog (gtk_engine.cpp) ----
std::filesystem::path engine_dir();
bool engine_usable(const std::filesystem::path& dir);
// Shows the modal error dialog about the missing engine until the user
// closes it; its link opens `download_page` with the default handler.
void show_missing_engine_dialog(const std::string& download_page);
// The three paragraphs of the dialog, in Pango markup.
std::string missing_engine_markup(const std::string& download_page);

// ---- webviews (gtk_webview.cpp) ----
class Webviews {
 public:
  using FindView = std::function<WindowEntry*(WebKitWebView*)>;
  using FindLabel = std::function<WindowEntry*(std::string_view)>;
  Webviews(App& app, Platform& platform, FindView find_view, FindLabel find_label);
  ~Webviews();

  // Creates the webview for `config` (the shared context on first use).
  Result<WebKitWebView*> create(const WindowConfig& config);
  // Called when a view is gone.
  void forget(WebKitWebView* view) {
    if (automation_view_ == view) automation_view_ = nullptr;
  }

 private:
  Result<WebKitWebContext*> context();
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  struct MessageContext {
    Webviews* self;
    std::string label;
  };
  static void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
  static void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  App& app_;
  Platform& platform_;
  FindView find_view_;
  FindLabel find_label_;
  WebKitWebContext* context_ = nullptr;
  bool automation_enabled_ = false;
  WebKitWebView* automation_view_ = nullptr;
};

// The window-move script injected into every page of the app scheme,
// compiled in as text from drag_region.js; it posts to the message handler
// "skiff_drag".
extern const char kDragScript[];

// ---- request conversion (gtk_webview.cpp) ----
HttpRequest to_http_request(WebKitURISchemeRequest* request);
// Answers the request; a header whose name or value does not fit a header
// (fits_header) is left out, with a line in the log.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response);

// Whether `text` may be a header's name or value as the HTTP library takes
// it: no carriage return, line feed or NUL (which would end the text early).
bool fits_header(std::string_view text);

// Where a navigation goes: pages of the page origin (App::page_origin) and
// about:, blob: and data: addresses load; a link the user follows to another
// web origin becomes a download and the page stays, unless its path holds a
// control character once percent-decoded (refuse: nothing is fetched, see
// path_names_control); any other navigation away (scripts, frames, other
// schemes) is dropped. The engine does not tell main-frame navigations from
// frame loads, so frames of other origins never load in the app's page.
enum class NavigationChoice { load, download, ignore, refuse };
NavigationChoice choose_navigation(std::string_view uri, bool by_user, std::string_view page_origin);

// Whether the path of the absolute address `uri` (before its query and
// fragment), percent-decoded, holds a C0 control character or DEL. When a
// download's answer suggests no name, the engine names the file after the
// decoded last segment of the path and writes that name into a
// Content-Disposition header of its own, which the HTTP library refuses for a
// line feed or carriage return (with an assertion on standard error, and the
// name lost); such a link is never handed to the engine as a download.
bool path_names_control(std::string_view uri);

// While a download runs, the engine writes it to its destination's name with
// this suffix, and that name must fit in the folder too.
inline constexpr std::string_view kDownloadPartSuffix = ".wkdownload";

// A free name for `suggested` in `folder` ("name.ext", "name (1).ext", ...),
// with any folder part and leading dots removed from the suggestion. A name
// longer than `max_name_bytes` is shortened, keeping its extension; 0 means
// what the file system of `folder` takes, less kDownloadPartSuffix.
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested,
                                           std::size_t max_name_bytes = 0);

}  // namespace skiff::gtk
