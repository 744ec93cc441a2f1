// The bare reference: one GTK window with one WebKitGTK view showing orvane's
// page, decoded into memory before start and served over a custom scheme,
// plus a second scheme that echoes each request's body.
#include <map>
#include <string>
#include <vector>

#include "bench/webview_common.hpp"
#include "src/lib/build_context.hpp"

namespace {

// Decoded bodies keyed by request path, filled in main before GTK starts and then read by on_page.
std::map<std::string, std::vector<std::uint8_t>> g_assets;

// Picks the type by suffix alone, so any other path, such as "/a.png", is answered as "text/html".
std::string type_of(const std::string& path) {
  auto ends = [&](const char* s) { return path.size() >= std::strlen(s) && path.ends_with(s); };
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  return "text/html";
}

// Serves the bytes from memory with their exact length and type. The wildcard allow-origin header
// lets the page on "ref" read answers from the "echo" scheme. The unrefs at the end release only
// this function's own references after the response has been handed over.
void answer(WebKitURISchemeRequest* request, const std::vector<std::uint8_t>& body, const char* type) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto found = g_assets.find(path);
  // Unknown paths get the page document, so a client-side route such as "/settings" still loads
  // the app.
  if (found == g_assets.end()) found = g_assets.find("/index.html");
  answer(request, found->second, type_of(found->first).c_str());
}

void on_echo(WebKitURISchemeRequest* request, gpointer) {
  std::vector<std::uint8_t> body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    std::uint8_t chunk[16384];
    // Reads in 16 KiB chunks until a read returns 0 at the end or a negative value on error; a
    // request with no body is echoed as an empty answer.
    for (gssize got; (got = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr)) > 0;) {
      body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(in);
  }
  answer(request, body, "application/json");
}

}  // namespace

int main(int argc, char** argv) {
  skiff::Context ctx;
  orvane::build_context(ctx);
  // The stored stream is ignored and get() decodes each asset, so no decoding happens while the
  // page is being served; keys that fail to decode are left out.
  for (const auto& [key, stored] : ctx.assets->iterate()) {
    (void)stored;
    if (auto bytes = ctx.assets->get(key)) g_assets.emplace(std::string(key), std::move(*bytes));
  }

  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  // Both schemes are registered on the context before the view is created from it.
  webkit_web_context_register_uri_scheme(context, "ref", on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "echo", on_echo, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 650);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The watcher is connected before the load starts, so the first load-finished event cannot be
  // missed.
  bench::watch_view(WEBKIT_WEB_VIEW(view),
                    "() => fetch('echo://localhost/greet', { method: 'POST', headers: { 'Content-Type': "
                    "'application/json' }, body: JSON.stringify({ name: 'bench' }) }).then((r) => r.json())");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "ref://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
