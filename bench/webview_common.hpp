// What the two webview benchmark programs share: they print "loaded" on the
// first load-finished of their view, and in mode "invoke" then run 1,000
// sequential round trips in the page and print their median; in mode "ready"
// they print "ready" once the page condition BENCH_READY (a JavaScript
// expression) holds.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

// Times `count` sequential calls of `call` (a function returning a promise)
// in the page; resolves with the median in milliseconds. The page's clock
// ticks in whole milliseconds, so the calls are timed in batches of 100 and
// the median is taken over the batches' per-call times.
inline std::string round_trip_script(const std::string& call, int count) {
  // clang-format off
  return "const call = " + call + ";\n"
         "for (let i = 0; i < 50; i++) await call();\n"  // warm-up
         "const times = [];\n"
         "for (let b = 0; b < " + std::to_string(count / 100) + "; b++) {\n"
         "  const t = performance.now();\n"
         "  for (let i = 0; i < 100; i++) await call();\n"
         "  times.push((performance.now() - t) / 100);\n"
         "}\n"
         "times.sort((a, b) => a - b);\n"
         "return times[times.length >> 1];\n";
  // clang-format on
}

// Resolves once `condition` (an expression) is true, checked now and after every
// change of the document.
inline std::string ready_script(const std::string& condition) {
  // clang-format off
  return "const ready = () => { try { return !!(" + condition + "); } catch { return false; } };\n"
         "if (!ready()) {\n"
         "  await new Promise((resolve) => {\n"
         "    const observer = new MutationObserver(() => {\n"
         "      if (ready()) { observer.disconnect(); resolve(); }\n"
         "    });\n"
         "    observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });\n"
         "  });\n"
         "}\n"
         "return true;\n";
  // clang-format on
}

struct Watch {
  std::string call;  // the page's call for mode "invoke"
  bool loaded = false;
};

// What a page script's answer is printed as.
enum class Answer { round_trips, ready };

// Prints the answer of the script started for `answer` (the callback's data):
// the round trips' median or "ready", or what failed.
inline void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const auto answer = static_cast<Answer>(GPOINTER_TO_INT(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stdout, "%s failed: %s\n", answer == Answer::round_trips ? "round trips" : "ready", error->message);
    g_error_free(error);
  } else {
    if (answer == Answer::round_trips) std::fprintf(stdout, "round_trip_median_ms %.4f\n", jsc_value_to_double(value));
    else std::fprintf(stdout, "ready\n");
    g_object_unref(value);
  }
  std::fflush(stdout);
}

inline void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (event != WEBKIT_LOAD_FINISHED || watch->loaded) return;
  watch->loaded = true;
  std::fprintf(stdout, "loaded\n");
  std::fflush(stdout);
  const char* mode = std::getenv("BENCH_MODE");
  std::string body;
  Answer answer;
  if (mode != nullptr && std::strcmp(mode, "invoke") == 0) {
    body = round_trip_script(watch->call, 1000);
    answer = Answer::round_trips;
  } else if (mode != nullptr && std::strcmp(mode, "ready") == 0) {
    const char* condition = std::getenv("BENCH_READY");
    body = ready_script(condition != nullptr ? condition : "true");
    answer = Answer::ready;
  } else {
    return;
  }
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, on_answer,
                                                 GINT_TO_POINTER(static_cast<int>(answer)));
}

inline void watch_view(WebKitWebView* view, std::string call) {
  // BENCH_CALL replaces the page's call, to take the round trip apart.
  if (const char* other = std::getenv("BENCH_CALL")) call = other;
  auto* watch = new Watch{std::move(call)};
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(on_load_changed), watch,
      [](gpointer p, GClosure*) { delete static_cast<Watch*>(p); }, GConnectFlags(0));
}

}  // namespace bench
