// Webviews on WebKitGTK: the shared web context with its persistent profile,
// the app scheme and the ipc scheme, the document-start scripts, navigation
// and download policy, window moves from drag regions, and automation.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skiff/core/detail/ipc.hpp"
#include "skiff/core/detail/schemes.hpp"
#include "skiff/core/detail/serve.hpp"
#include "skiff/core/log.hpp"
#include "skiff/core/text.hpp"
#include "skiff/core/url.hpp"
#include "skiff/platform/gtk/gtk_internal.hpp"
#include "skiff/sys/sys.hpp"

namespace skiff::gtk {
namespace fs = std::filesystem;
namespace {

// Must match the detail in the "script-message-received::skiff_drag" signal connected in create.
constexpr const char* kDragMessageHandler = "skiff_drag";

// A scheme request object kept until its answer is sent; released on the
// main thread whatever thread drops the last reference.
using HeldRequest = std::shared_ptr<WebKitURISchemeRequest>;
// The extra reference belongs to the shared_ptr. Its deleter sends the unref through
// g_main_context_invoke, which runs it at once on the thread that owns the default context and
// queues it there from any other thread.
HeldRequest hold(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return HeldRequest(request, [](WebKitURISchemeRequest* r) {
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          g_object_unref(p);
          return G_SOURCE_REMOVE;
        },
        r);
  });
}

// A page's window.close destroys the whole top-level window, which fires the destroy handlers
// connected to that window.
void on_view_close(WebKitWebView* view, gpointer) {
  if (GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view)); top != nullptr && GTK_IS_WINDOW(top)) {
    gtk_widget_destroy(top);
  }
}

// target=_blank and window.open: no second window is ever opened.
GtkWidget* on_view_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// `app` is the App whose page origin loads.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer app) {
  // FALSE leaves every other decision type (new windows, responses) to the engine's default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const gchar* request_uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = request_uri != nullptr ? request_uri : "";
  // A link click, or any navigation carried by a user gesture, counts as by the user; a script
  // navigation without a gesture does not.
  const bool by_user = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                       webkit_navigation_action_is_user_gesture(action);
  switch (choose_navigation(uri, by_user, static_cast<const App*>(app)->page_origin())) {
    case NavigationChoice::load: return FALSE;
    // TRUE tells the engine the decision was taken here; load returns FALSE so the engine's
    // default goes ahead.
    case NavigationChoice::download: webkit_policy_decision_download(decision); return TRUE;
    case NavigationChoice::ignore: webkit_policy_decision_ignore(decision); return TRUE;
    case NavigationChoice::refuse:
      log::write(log::Level::warn, "skiff::download",
                 "download of " + redact_url(uri) + " refused: its name holds control characters");
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  // Returning TRUE means the destination is decided here, and that includes the cancelled cases.
  auto folder = sys::download_dir();
  if (!folder) {
    log::write(log::Level::error, "skiff::download", "no downloads folder: " + folder.error().message);
    webkit_download_cancel(download);
    return TRUE;
  }
  std::error_code ec;
  // The folder is created if it is absent; the error_code form keeps this from throwing.
  fs::create_directories(*folder, ec);
  fs::path target = download_destination(*folder, suggested != nullptr ? suggested : "");
  // The engine takes a file URI, not a path. A path that cannot be written as one cancels the
  // download.
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // download_destination already picked a free name, so overwriting is turned off and an existing
  // file is never replaced.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  log::write(log::Level::info, "skiff::download", std::string("downloading to ") + target.string());
  g_free(uri);
  return TRUE;
}

// The address is written without its query: a storage link carries its
// access token there.
void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  log::write(log::Level::error, "skiff::download",
             "download of " + (uri != nullptr ? redact_url(uri) : std::string("?")) +
                 " failed: " + (error != nullptr ? error->message : "unknown error"));
}

}  // namespace

NavigationChoice choose_navigation(std::string_view uri, bool by_user, std::string_view page_origin) {
  // These schemes have no host for origin_of to read, so they are matched first and always load.
  if (uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:")) return NavigationChoice::load;
  const std::optional<std::string> origin = origin_of(uri);
  // The address did not parse or names no host, so there is nothing to compare and it is dropped.
  if (!origin) return NavigationChoice::ignore;
  if (*origin == page_origin) return NavigationChoice::load;
  if (by_user && (origin->starts_with("http://") || origin->starts_with("https://"))) {
    return path_names_control(uri) ? NavigationChoice::refuse : NavigationChoice::download;
  }
  return NavigationChoice::ignore;
}

bool fits_header(std::string_view text) {
  // The explicit length of 3 keeps the NUL in the set; a view built from the C string alone would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool path_names_control(std::string_view uri) {
  const std::string decoded = percent_decode(path_of(uri));
  return std::any_of(decoded.begin(), decoded.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x00 to 0x1F are the C0 controls and 0x7F is DEL.
    return byte < 0x20 || byte == 0x7F;
  });
}

namespace {

// The longest extension kept whole when a name must be shortened.
constexpr std::size_t kKeptExtensionBytes = 32;

// `stem` + `suffix` + `ext` within `max_bytes`: the stem is cut (never inside
// a UTF-8 sequence) to make room.
std::string fit_name(std::string_view stem, std::string_view suffix, std::string_view ext, std::size_t max_bytes) {
  // Example: with max_bytes 10, the suffix " (1)" and the extension ".txt" take 8 bytes, so at
  // most 2 bytes of the stem stay.
  const std::size_t fixed = suffix.size() + ext.size();
  std::size_t keep = max_bytes > fixed ? std::min(stem.size(), max_bytes - fixed) : 0;
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
  std::string name(stem.substr(0, keep));
  // Only a cut stem loses its trailing spaces and dots, so the suffix or extension never follows a
  // dangling space or dot. An uncut stem is kept as given.
  if (keep < stem.size()) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  }
  if (name.empty()) name = "download";
  return name + std::string(suffix) + std::string(ext);
}

}  // namespace

fs::path download_destination(const fs::path& folder, std::string_view suggested, std::size_t max_name_bytes) {
  std::string name(suggested);
  // Both separators count, so "a/b\\c.txt" and "..\\c.txt" both keep only "c.txt".
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  // Control bytes become "_"; DEL and bytes from 0x80 up are left as they are.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  if (name.empty()) name = "download";
  if (max_name_bytes == 0) {
    // pathconf gives the name limit of the folder's file system, with 255 used when it reports
    // none. The part suffix is taken off so that name plus suffix still fits: 255 - 11 = 244.
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    max_name_bytes = (limit > 0 ? static_cast<std::size_t>(limit) : 255) - kDownloadPartSuffix.size();
  }
  // The stem and the extension, kept apart so that a shortened name keeps
  // its extension; an extension too long to be one is part of the stem.
  std::string stem = fs::path(name).stem().string();
  std::string ext = fs::path(name).extension().string();
  // Example: "report.pdf" splits into "report" and ".pdf". An extension over 32 bytes, or a name
  // with no stem, keeps the whole name as the stem with no extension.
  if (ext.size() > kKeptExtensionBytes || stem.empty()) {
    stem = name;
    ext.clear();
  }
  std::error_code ec;
  // The plain name is tried first. A failed existence check counts as a free name, since exists
  // with an error_code returns false.
  fs::path candidate = folder / fit_name(stem, "", ext, max_name_bytes);
  if (!fs::exists(candidate, ec)) return candidate;
  // Tries " (1)", " (2)" and so on, stopping only at the first free name.
  for (int i = 1;; ++i) {
    candidate = folder / fit_name(stem, " (" + std::to_string(i) + ")", ext, max_name_bytes);
    if (!fs::exists(candidate, ec)) return candidate;
  }
}

HttpRequest to_http_request(WebKitURISchemeRequest* request) {
  HttpRequest out;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  // When the engine gives no method, the request is taken as GET.
  out.method = method != nullptr ? method : "GET";
  out.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          // Every header is copied in the order libsoup keeps them, with duplicates included.
          static_cast<std::vector<HttpHeader>*>(data)->push_back({name, value});
        },
        &out.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    // Reads 64 KiB at a time into a stack buffer. A read of 0 (end) or -1 (error) stops, keeping
    // whatever was read so far.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
      gssize got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr);
      if (got <= 0) break;
      out.body.insert(out.body.end(), chunk, chunk + got);
    }
    // The engine hands over the body stream with a reference of its own, which is dropped here.
    g_object_unref(body);
  }
  return out;
}

void finish_request(WebKitURISchemeRequest* request, const HttpResponse& response) {
  // g_bytes_new copies the body, so response need not outlive this call.
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The body size is passed on as the stream's length.
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const HttpHeader& h : response.headers) {
    if (!fits_header(h.name) || !fits_header(h.value)) {
      log::write(log::Level::error, "skiff::schemes",
                 "header " + h.name + " left out of a scheme answer: it holds a line break or NUL");
      continue;
    }
    // Content-Type is matched without regard to case. It is set on the response itself and also
    // kept among the headers.
    if (g_ascii_strcasecmp(h.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, h.value.c_str());
    }
    soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Webviews::Webviews(App& app, Platform& platform, FindView find_view, FindLabel find_label)
    : app_(app), platform_(platform), find_view_(std::move(find_view)), find_label_(std::move(find_label)) {}

Webviews::~Webviews() {
  if (context_ != nullptr) g_object_unref(context_);
}

Result<WebKitWebContext*> Webviews::context() {
  // Built once. Every later webview shares this context, its two schemes and its profile.
  if (context_ != nullptr) return context_;
  auto data = sys::data_dir();
  if (!data) return make_error("failed to resolve the data folder: " + data.error().message);
  auto cache = sys::cache_dir();
  if (!cache) return make_error("failed to resolve the cache folder: " + cache.error().message);
  const std::string& id = app_.context().config.identifier;
  // The profile (local storage, cookies, caches) lives under the folders of
  // the application identifier and outlives the process.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (*data / id).c_str(), "base-cache-directory", (*cache / id).c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds the manager from here on, so the local reference is dropped.
  g_object_unref(manager);
  if (context_ == nullptr) return make_error("the web context cannot be created");
  // One local page: keep no page cache for back-forward browsing.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string& app_scheme = app_.context().config.app_scheme;
  const std::string ipc_scheme(kIpcScheme);
  // this is the user data for both schemes; their handlers reach app_ and platform_ through it.
  webkit_web_context_register_uri_scheme(context_, app_scheme.c_str(), &Webviews::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, ipc_scheme.c_str(), &Webviews::on_ipc_scheme, this, nullptr);
  // Both schemes local: pages of other origins cannot reach the ipc scheme,
  // while the app's own page still can.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_local(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, ipc_scheme.c_str());
  // Downloads from every view of this context arrive here, including those that on_decide_policy
  // starts.
  g_signal_connect(context_, "download-started", G_CALLBACK(&Webviews::on_download_started), this);
  return context_;
}

// Each download gets its own destination and failure handlers.
void Webviews::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

void Webviews::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Webviews*>(data);
  HttpRequest req;
  req.method = "GET";
  req.url = webkit_uri_scheme_request_get_uri(request);
  const auto& assets = self->app_.context().assets;
  // With no assets, the 404 still carries the allow-origin header for the page origin, so the page
  // can read the error.
  if (!assets) {
    HttpResponse response = text_response(404, "no assets are embedded in this build");
    response.headers.push_back({"Access-Control-Allow-Origin", self->app_.page_origin()});
    finish_request(request, response);
    return;
  }
  finish_request(request, serve_asset(*assets, req, self->app_.page_origin()));
}

void Webviews::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<Webviews*>(data);
  // The window is found from the request's view. A view that is not in the platform's map gets the
  // no-webview answer.
  WindowEntry* entry = self->find_view_(webkit_uri_scheme_request_get_web_view(request));
  if (entry == nullptr) {
    finish_request(request, no_webview_response());
    return;
  }
  HttpRequest req = to_http_request(request);
  // The request is referenced before handle_ipc, so it lasts until the answer is finished. The
  // answer is finished on the main loop through platform->post, and the reference is released
  // through hold's deleter when the last copy goes.
  HeldRequest held = hold(request);
  Platform* platform = &self->platform_;
  handle_ipc(self->app_, req, entry->label, entry->label, [held, platform](HttpResponse response) {
    platform->post([held, response = std::move(response)] { finish_request(held.get(), response); });
  });
}

void Webviews::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<Webviews*>(data);
  const PackageInfo& package = self->app_.context().package_info;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, package.application_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(package.version.major),
                                      static_cast<guint64>(package.version.minor),
                                      static_cast<guint64>(package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Every automation session asks this Webviews for its views through on_automation_create_view.
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Webviews::on_automation_create_view), self);
}

WebKitWebView* Webviews::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // Always answers with automation_view_ and never makes a new view. automation_view_ is set in
  // create when it is null and cleared by forget.
  return static_cast<Webviews*>(data)->automation_view_;
}

void Webviews::on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto* mc = static_cast<MessageContext*>(data);
  WindowEntry* entry = mc->self->find_label_(mc->label);
  // A message moves the window only while the primary press on this view is still held. Clearing
  // primary_down means one press starts at most one move.
  if (entry == nullptr || !entry->primary_down) return;
  entry->primary_down = false;
  // The move starts from the recorded press position and time, not from anything in the message.
  gtk_window_begin_move_drag(entry->window, GDK_BUTTON_PRIMARY, static_cast<gint>(entry->press_x_root),
                             static_cast<gint>(entry->press_y_root), entry->press_time);
}

void Webviews::on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* mc = static_cast<MessageContext*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A string value is passed on as it is; any other value is turned into JSON.
  gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (text == nullptr) return;
  std::string json(text);
  g_free(text);
  Webviews* self = mc->self;
  std::string label = mc->label;
  // A message for a window that is already gone is dropped.
  if (self->find_label_(label) == nullptr) return;
  // Any frame of the page can post to the channel, and the engine does not
  // say which one did: the address of the top page is not the sender's, so
  // every message counts as coming from a remote origin.
  handle_ipc_message(self->app_, json, label, label, [self, label](std::string js) {
    // The reply script runs on the main loop and looks the window up again by label, so a window
    // closed in the meantime gets nothing.
    self->platform_.post([self, label, js = std::move(js)] {
      if (WindowEntry* entry = self->find_label_(label)) {
        webkit_web_view_evaluate_javascript(entry->view, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    });
  });
}

Result<WebKitWebView*> Webviews::create(const WindowConfig& config) {
  auto ctx = context();
  if (!ctx) return make_error("failed to create webview: " + ctx.error().message);

  // The automation switch, read for every webview: only exactly "true" counts.
  const char* switch_value = std::getenv(kAutomationEnv);
  const bool automation = switch_value != nullptr && std::strcmp(switch_value, "true") == 0;
  // The context-wide switch and the session handler are set only once, however many views ask.
  if (automation && !automation_enabled_) {
    webkit_web_context_set_automation_allowed(*ctx, TRUE);
    g_signal_connect(*ctx, "automation-started", G_CALLBACK(&Webviews::on_automation_started), this);
    automation_enabled_ = true;
  }

  // Document-start scripts, only in pages of the app scheme: the bridge with
  // its metadata and the plug-in scripts, the window-move script, then the
  // application's own scripts.
  std::vector<std::string> scripts = page_init_scripts(app_, config.label, config.label);
  scripts.emplace_back(kDragScript);
  for (const std::string& s : app_.app_page_scripts()) scripts.push_back(s);

  const std::string allow_pattern = app_.context().config.app_scheme + "://*/*";
  const gchar* const allow_list[] = {allow_pattern.c_str(), nullptr};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const std::string& source : scripts) {
    // Each script is injected into every frame that matches the pattern, before the page's own
    // scripts run.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(content, std::string(kIpcMessageHandler).c_str());
  webkit_user_content_manager_register_script_message_handler(content, kDragMessageHandler);

  // Messages know their webview by label, looked up when they arrive.
  auto* message_context = new MessageContext{this, config.label};
  // The content manager owns the context and deletes it along with itself. Both handlers below
  // share it.
  g_object_set_data_full(G_OBJECT(content), "skiff-message-context", message_context,
                         [](gpointer p) { delete static_cast<MessageContext*>(p); });
  g_signal_connect(content, "script-message-received::skiff_drag", G_CALLBACK(&Webviews::on_drag_message),
                   message_context);
  g_signal_connect(content, "script-message-received::skiff_ipc", G_CALLBACK(&Webviews::on_ipc_message),
                   message_context);

  GObject* object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *ctx, "user-content-manager", content,
                                          "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  // The view holds the content manager from here on, so the creation reference is dropped.
  g_object_unref(content);
  if (object == nullptr) return make_error("failed to create webview: the engine returned no view");
  auto* view = WEBKIT_WEB_VIEW(object);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (config.user_agent) webkit_settings_set_user_agent(settings, config.user_agent->c_str());
  if (config.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);
  // Developer extras are turned on only when devtools is set and true.
  if (config.devtools.value_or(false)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  // With the log sink at debug or finer, the page's console messages go to standard output too.
  if (log::enabled(log::Level::debug)) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (config.background_color) {
    // Channels from 0 to 255 are scaled to GDK's 0 to 1: 128 gives about 0.502.
    GdkRGBA rgba{config.background_color->r / 255.0, config.background_color->g / 255.0,
                 config.background_color->b / 255.0, config.background_color->a / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
  }

  // The App is the user data; on_decide_policy reads its page origin anew at each decision.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app_);
  g_signal_connect(view, "create", G_CALLBACK(on_view_create), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  // Only the first view made while none is held becomes the view that automation sessions receive.
  if (automation_view_ == nullptr) automation_view_ = view;
  return view;
}

}  // namespace skiff::gtk
