// The invoke contract on the shell's side: the ipc scheme handler, the
// message-channel fallback and the scripts the page gets at document start.
// Engine-free: the backend hands requests in as plain values and sends the
// answers back on its event loop.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "skiff/base/result.hpp"
#include "skiff/core/app.hpp"
#include "skiff/core/detail/http.hpp"

namespace skiff {

// Transport header names.
inline constexpr std::string_view kCallbackHeader = "Skiff-Callback";
inline constexpr std::string_view kErrorHeader = "Skiff-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Skiff-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Skiff-Response";
// The message handler the page's fallback posts to, and the invoke key's field there.
inline constexpr std::string_view kIpcMessageHandler = "skiff_ipc";
inline constexpr std::string_view kInvokeKeyField = "invokeKey";

// The text of the answer to a request with a wrong invoke key (status 403).
inline constexpr std::string_view kRefusedText = "request refused";

// Answers one request of the ipc scheme from window/webview `window_label`/
// `webview_label`. `respond` is called exactly once, possibly later and from
// a worker thread (the backend posts it back to its loop). A request with a
// wrong invoke key is answered at once with 403 and kRefusedText, and counted
// (note_refused_request).
void handle_ipc(App& app, const HttpRequest& request, std::string_view window_label, std::string_view webview_label,
                std::function<void(HttpResponse)> respond);

// Counts a request refused for its invoke key (main thread). Standard error
// gets at most one line a second about them, with their number; the ones
// refused after a line are reported by a timer on the app's event loop.
void note_refused_request(App& app);

// The answer to a request of the ipc scheme whose webview is gone (500).
HttpResponse no_webview_response();

// Handles one request of the message fallback: `json_text` is what the page
// posted ({cmd, callback, error, payload, options, raw, invokeKey}). A
// message without this run's invoke key is counted as refused and gets no
// callback at all. `eval` receives the script that runs the page's callback
// with the reply; it may be called later and from a worker thread.
// `sender_url` is the address of the frame that posted the message, when the
// engine tells it: only the page origin counts as local, and without it the
// request counts as remote.
void handle_ipc_message(App& app, std::string_view json_text, std::string_view window_label,
                        std::string_view webview_label, std::function<void(std::string)> eval,
                        std::string_view sender_url = {});

// The scripts to inject at the start of every document of a webview, in
// order: the pattern object, the bridge (with this run's invoke key), the
// bridge metadata with the two labels, then each plug-in's page script.
std::vector<std::string> page_init_scripts(const App& app, std::string_view window_label,
                                           std::string_view webview_label);

// ---- parts, exposed for tests and the fuzz target ----

// A parsed invoke request of the ipc scheme.
struct ParsedInvoke {
  std::string cmd;
  std::string invoke_key;
  std::string origin;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  InvokeBody payload;
};

// Parses a POST of the ipc scheme; the error is the text of the 500 answer.
Result<ParsedInvoke> parse_invoke(const HttpRequest& request);

// The answer that carries one reply.
HttpResponse reply_response(const InvokeReply& reply);

}  // namespace skiff
