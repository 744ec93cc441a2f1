/*
 * Turns either an ipc-scheme POST or a message posted to the channel into an InvokeRequest, and
 * routes it to a plug-in or to the application's command handler. Both paths first require this
 * run's invoke key. A mismatch is counted through note_refused_request, which limits the lines
 * written to standard error with RefusalReport and a timer that reposts itself on the platform
 * loop. A Resolver wraps the reply for each transport: reply_response builds the HTTP answer, and
 * callback_script builds the script that runs the page's callback. page_init_scripts supplies the
 * page side: the pattern object, the bridge with the key inlined, and the labels.
 */
#include "skiff/core/detail/ipc.hpp"

#include <openssl/crypto.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include "skiff/core/detail/refusals.hpp"
#include "skiff/core/log.hpp"
#include "skiff/core/text.hpp"
#include "skiff/core/url.hpp"

namespace skiff {

// The bridge's script text. page_init_scripts copies it and writes the invoke key over its
// placeholder.
extern const char kBridgeScript[];

namespace {

// A command "plugin:<name>|<command>" is routed to the plug-in <name>. Any other command goes to
// the application's handler.
constexpr std::string_view kPluginPrefix = "plugin:";
constexpr std::string_view kOctetStream = "application/octet-stream";
constexpr std::string_view kJson = "application/json";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Every ipc answer carries these headers, so a page of any origin may read both the body and the
// Skiff-Response header.
void add_cors(HttpResponse& response) {
  response.headers.push_back({"Access-Control-Allow-Origin", "*"});
  response.headers.push_back({"Access-Control-Expose-Headers", std::string(kResponseHeader)});
}

// A plain-text answer that any origin may read.
HttpResponse cors_text_response(int status, std::string_view text) {
  HttpResponse response = text_response(status, text);
  add_cors(response);
  return response;
}

// A header value that is text: visible ASCII, blanks and tabs only.
bool is_header_text(std::string_view value) {
  // Only bytes 0x20 to 0x7e and tab pass. Other control bytes and every byte above 0x7e fail, so a
  // UTF-8 header value is rejected.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// One to ten decimal digits whose value fits in 32 bits (from_chars takes no
// sign, blank or prefix for an unsigned type).
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // The size cap of ten digits bounds the input. "4294967295" fits. "4294967296" is out of range,
  // and "12a" stops early; both give nothing.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The JSON reader's error text without the library's bracketed tag.
std::string json_error_text(const Json::exception& e) {
  // A text "[tag] message" becomes "message". A text without "] " is kept whole.
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    if (auto end = text.find("] "); end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Writes compact output. Invalid UTF-8 inside strings is replaced rather than thrown on, so
// dumping page-supplied values does not fail for encoding.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Result<std::string_view> header_text(const HttpRequest& request, std::string_view name) {
  auto value = request.header(name);
  if (!value) return make_error("missing " + std::string(name) + " header");
  if (!is_header_text(*value)) return make_error(std::string(name) + " header value must be a string");
  return *value;
}

Result<std::uint32_t> id_header(const HttpRequest& request, std::string_view name) {
  auto text = header_text(request, name);
  if (!text) return text.error();
  auto id = parse_u32(*text);
  if (!id) return make_error(std::string(name) + " header value must be a numeric string");
  return *id;
}

// The lengths are compared first, because CRYPTO_memcmp compares a fixed number of bytes. Its time
// does not depend on where the first differing byte lies.
bool key_matches(const App& app, std::string_view key) {
  const std::string& expected = app.invoke_key();
  return key.size() == expected.size() && CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

// Only an exact textual match with the page origin counts as local. Any other origin is remote and
// keeps its text for the ACL resolution.
RequestOrigin request_origin(const App& app, std::string_view origin) {
  if (origin == app.page_origin()) return {ExecutionContext::local, {}};
  return {ExecutionContext::remote, std::string(origin)};
}

// Permission check and routing of one request whose invoke key matched; the
// reply goes through `resolver`.
void dispatch(App& app, std::string cmd, InvokeBody payload, std::map<std::string, std::string> headers,
              RequestOrigin origin, std::string_view window_label, std::string_view webview_label,
              const Resolver& resolver) {
  InvokeRequest request;
  request.cmd = std::move(cmd);
  request.payload = std::move(payload);
  request.headers = std::move(headers);
  request.window_label = std::string(window_label);
  request.webview_label = std::string(webview_label);
  request.origin = std::move(origin);
  request.resolver = resolver;  // the same reply channel: this function answers on it too

  // cmd_ref points into request. On the application path, name copies the command before request
  // is moved into the handler.
  const std::string& cmd_ref = request.cmd;
  const bool plugin_command = cmd_ref.rfind(kPluginPrefix, 0) == 0;
  const CommandAuthority* authority = app.context().authority.get();
  // Stores the resolved ACL in request.acl, so the handler sees which grants matched. Without an
  // authority, every guarded command is refused.
  auto allowed = [&](const std::string& key) {
    if (!authority) return false;
    request.acl = authority->resolve(key, request.origin, window_label, webview_label);
    return !request.acl.empty();
  };

  if (plugin_command) {
    std::string_view rest = std::string_view(cmd_ref).substr(kPluginPrefix.size());
    // For "plugin:fs|read", plugin_name is "fs" and command is "read". Without '|', the whole rest
    // is the name and the command is empty.
    std::size_t bar = rest.find('|');
    std::string plugin_name(rest.substr(0, bar));
    std::string command(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));
    // The channel fetch command skips the ACL check; every other plug-in command needs a grant.
    if (cmd_ref != kChannelFetchCommand && !allowed(cmd_ref)) {
      resolver.reject(Json("Command " + cmd_ref + " not allowed by ACL"));
      return;
    }
    Plugin* plugin = app.plugin(plugin_name);
    // A handler may return false after it has already answered. Its answer stands, and only an
    // unanswered request gets the not-found rejection.
    if (plugin == nullptr || !plugin->handle(command, request)) {
      if (!resolver.delivered()) resolver.reject(Json("Command " + command + " not found"));
    }
    return;
  }

  // Application commands are checked only when an authority exists and its grants include an app
  // manifest. Otherwise every command reaches the handler.
  if (authority && authority->grants.has_app_manifest && !allowed(cmd_ref)) {
    resolver.reject(Json("Command " + cmd_ref + " not allowed by ACL"));
    return;
  }
  std::string name = cmd_ref;
  const CommandHandler& handler = app.command_handler();
  if (!handler || !handler(std::move(request))) {
    if (!resolver.delivered()) resolver.reject(Json("Command " + name + " not found"));
  }
}

// A JSON body is inlined as JSON text. Bytes become an array literal passed as its buffer: the
// bytes {1,2} give "new Uint8Array([1,2]).buffer".
std::string callback_script(std::uint32_t id, const InvokeBody& data) {
  std::string value;
  if (const Json* json = std::get_if<Json>(&data)) {
    value = dump(*json);
  } else {
    const Bytes& bytes = std::get<Bytes>(data);
    value = "new Uint8Array([";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i) value += ',';
      value += std::to_string(bytes[i]);
    }
    value += "]).buffer";
  }
  return "window.__SKIFF_INTERNALS__.runCallback(" + std::to_string(id) + ", " + value + ");";
}

}  // namespace

// Each step returns at its first error, in this order: address, content type, key, origin, the two
// identifiers, body. handle_ipc sends the error text as the body of a 500 answer.
Result<ParsedInvoke> parse_invoke(const HttpRequest& request) {
  ParsedInvoke parsed;

  // 1. The command: the path without its leading "/", percent-decoded.
  // "scheme://host/path?query": the path runs from the first "/" after the
  // host to the query or fragment. Any byte may stand in it.
  std::string_view address = request.url;
  std::size_t authority = address.find("://");
  if (authority == std::string_view::npos) return make_error("invalid request address");
  std::string_view path = address.substr(authority + 3);
  std::size_t slash = path.find('/');
  path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  parsed.cmd = percent_decode(path);
  if (!is_utf8(parsed.cmd)) return make_error("the command name is not valid UTF-8");

  // 2. The content type.
  std::string content_type(kOctetStream);
  // A missing Content-Type, or one that is not header text, leaves the octet-stream default. A
  // present but malformed one is an error.
  if (auto value = request.header("Content-Type"); value && is_header_text(*value)) {
    auto essence = media_type_essence(*value);
    if (!essence) return make_error("unknown content type");
    content_type = *essence;
  }

  // 3. The invoke key.
  auto key = header_text(request, kInvokeKeyHeader);
  if (!key) return key.error();
  parsed.invoke_key = std::string(*key);

  // 4. The requesting page's origin.
  auto origin = request.header("Origin");
  if (!origin) return make_error("missing Origin header");
  if (!is_header_text(*origin)) return make_error("Origin header value must be a string");
  if (!Url::parse(*origin)) return make_error("Origin header is not a valid URL");
  parsed.origin = std::string(*origin);

  // 5. The two callback identifiers.
  auto callback = id_header(request, kCallbackHeader);
  if (!callback) return callback.error();
  auto error = id_header(request, kErrorHeader);
  if (!error) return error.error();
  parsed.callback = *callback;
  parsed.error = *error;

  // 6. The body.
  if (content_type == kJson) {
    try {
      // Json::parse throws on a malformed body. The caught error's text, stripped of its tag,
      // becomes the error.
      parsed.payload = Json::parse(request.body.begin(), request.body.end());
    } catch (const Json::exception& e) {
      return make_error(json_error_text(e));
    }
  } else if (content_type == kOctetStream) {
    parsed.payload = Bytes(request.body);
  } else {
    // Every other media type, such as text/plain, is refused rather than passed on as bytes.
    return make_error("content type " + content_type + " is not implemented");
  }
  return parsed;
}

// The status is 200 even for a failed reply. The page tells success from failure by the
// Skiff-Response value, "ok" or "error".
HttpResponse reply_response(const InvokeReply& reply) {
  HttpResponse response;
  response.status = 200;
  if (const Json* json = std::get_if<Json>(&reply.body)) {
    response.headers.push_back({"Content-Type", std::string(kJson)});
    response.body = bytes_of(dump(*json));
  } else {
    response.headers.push_back({"Content-Type", std::string(kOctetStream)});
    response.body = std::get<Bytes>(reply.body);
  }
  response.headers.push_back({std::string(kResponseHeader), reply.ok ? "ok" : "error"});
  add_cors(response);
  return response;
}

void handle_ipc(App& app, const HttpRequest& request, std::string_view window_label, std::string_view webview_label,
                std::function<void(HttpResponse)> respond) {
  // The preflight answer allows any request header, adds the common CORS headers, and keeps the
  // default status 200 with no body.
  if (request.method == "OPTIONS") {
    HttpResponse response;
    response.headers.push_back({"Access-Control-Allow-Headers", "*"});
    add_cors(response);
    respond(std::move(response));
    return;
  }
  if (request.method != "POST") {
    respond(cors_text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  // Parsing runs before the key check, so a malformed request gets the 500 with its parse error
  // whatever key it carries.
  auto parsed = parse_invoke(request);
  if (!parsed) {
    respond(cors_text_response(500, parsed.error().message));
    return;
  }
  if (!key_matches(app, parsed->invoke_key)) {
    // Answered at once, so that the engine lets go of the request and a
    // waiting page goes on; the answer tells nothing about the key.
    note_refused_request(app);
    respond(cors_text_response(403, kRefusedText));
    return;
  }
  std::map<std::string, std::string> headers;
  // emplace keeps the first value of a repeated name. The map compares names with case, so "x-a"
  // and "X-A" both stay.
  for (const HttpHeader& h : request.headers) headers.emplace(h.name, h.value);
  // The resolver owns respond. Each reply it delivers becomes one HTTP answer through
  // reply_response.
  Resolver resolver([respond = std::move(respond)](const InvokeReply& reply) { respond(reply_response(reply)); });
  dispatch(app, std::move(parsed->cmd), std::move(parsed->payload), std::move(headers),
           request_origin(app, parsed->origin), window_label, webview_label, resolver);
}

void handle_ipc_message(App& app, std::string_view json_text, std::string_view window_label,
                        std::string_view webview_label, std::function<void(std::string)> eval,
                        std::string_view sender_url) {
  // Nothing of a message is acted on, and no callback runs, before its
  // invoke key has matched: any frame can post to the channel.
  Json message = Json::parse(json_text, nullptr, false);
  // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
  const std::string key_field(kInvokeKeyField);
  if (message.is_discarded() || !message.is_object() || !message.contains(key_field) ||
      !message[key_field].is_string() || !key_matches(app, message[key_field].get_ref<const std::string&>())) {
    note_refused_request(app);
    return;
  }
  // Without both identifiers there is no callback to answer.
  auto id = [&](const char* field) -> std::optional<std::uint32_t> {
    if (!message.contains(field)) return std::nullopt;
    const Json& v = message[field];
    // Only unsigned JSON integers up to 0xffffffff are accepted. Negatives, fractions and strings
    // yield no identifier.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  };
  auto callback = id("callback");
  auto error = id("error");
  if (!callback || !error) {
    log::write(log::Level::warn, "skiff::ipc", "an ipc message without callback identifiers was dropped");
    return;
  }
  const std::uint32_t ok_id = *callback, error_id = *error;
  // Errors found after the key check go to the page's error callback as a JSON string.
  auto fail = [&](const std::string& text) { eval(callback_script(error_id, Json(text))); };

  if (!message.contains("cmd") || !message["cmd"].is_string()) return fail("missing cmd field");

  // Without a payload field, the command receives an empty JSON object.
  InvokeBody payload = Json::object();
  if (message.contains("payload")) payload = message["payload"];
  // With raw set to true, the payload must be an array of integers from 0 to 255; [104,105]
  // becomes two bytes. A missing payload gives empty bytes, and a non-array fails.
  if (message.contains("raw") && message["raw"] == true) {
    const Json& list = message.contains("payload") ? message["payload"] : Json::array();
    Bytes bytes;
    bool valid = list.is_array();
    // When the list is not an array, the loop walks an empty array, so valid stays false and no
    // element is read.
    for (const Json& b : valid ? list : Json::array()) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
        valid = false;
        break;
      }
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    if (!valid) return fail("a raw payload must be a list of bytes");
    payload = std::move(bytes);
  }

  std::map<std::string, std::string> headers;
  // Only string values under options.headers are kept; every other value is skipped.
  if (message.contains("options") && message["options"].is_object() && message["options"].contains("headers") &&
      message["options"]["headers"].is_object()) {
    for (const auto& [name, value] : message["options"]["headers"].items()) {
      if (value.is_string()) headers.emplace(name, value.get<std::string>());
    }
  }
  // Starts as remote with the raw sender address. The parsed origin replaces it only when the
  // address parses and holds no NUL byte, and it becomes local only if that origin equals the page
  // origin.
  RequestOrigin origin{ExecutionContext::remote, std::string(sender_url)};
  if (auto url = Url::parse(sender_url); url && sender_url.find('\0') == std::string_view::npos)
    origin = request_origin(app, url->origin());

  // The resolver chooses the callback identifier by the reply's ok flag.
  Resolver resolver([eval = std::move(eval), ok_id, error_id](const InvokeReply& reply) {
    eval(callback_script(reply.ok ? ok_id : error_id, reply.body));
  });
  dispatch(app, message["cmd"].get<std::string>(), std::move(payload), std::move(headers), std::move(origin),
           window_label, webview_label, resolver);
}

void note_refused_request(App& app) {
  // The report state is created on the first refusal and then lives in the app.
  if (!app.refused_) app.refused_ = std::make_unique<RefusedRequests>();
  RefusedRequests& refused = *app.refused_;
  auto write = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  };
  const auto now = RefusalReport::Clock::now();
  // A due line is written at once. Otherwise the refusal waits for the timer; the flag keeps at
  // most one timer pending.
  if (auto line = refused.report.note(now)) return write(*line);
  if (refused.timer) return;
  refused.timer = true;
  // Reports what is left once a line is due again; should the timer come a
  // little early, it waits once more.
  struct Flush {
    // Flush holds raw pointers into the app, so the app and its platform must outlive every post
    // of it.
    RefusedRequests* refused;
    Platform* loop;
    std::function<void(const std::string&)> write;
    void operator()() const {
      const auto at = RefusalReport::Clock::now();
      if (auto line = refused->report.flush(at)) write(*line);
      // Once nothing is unreported, the timer ends and clears the flag, so the next refusal can
      // start a new one. Otherwise it reposts itself for the remaining wait.
      if (refused->report.unreported() == 0) {
        refused->timer = false;
        return;
      }
      loop->post_after(wait(at), *this);
    }
    std::chrono::milliseconds wait(RefusalReport::Clock::time_point at) const {
      // Rounds up to whole milliseconds, so the repost does not land just before the line is due:
      // 0.4 ms left gives 1 ms.
      return std::chrono::ceil<std::chrono::milliseconds>(refused->report.until_due(at));
    }
  };
  Flush flush{&refused, &app.platform(), write};
  app.platform().post_after(flush.wait(now), flush);
}

HttpResponse no_webview_response() { return cors_text_response(500, "failed to acquire webview reference"); }

std::vector<std::string> page_init_scripts(const App& app, std::string_view window_label,
                                           std::string_view webview_label) {
  std::vector<std::string> scripts;
  // The pattern name passes through dump, so it lands in the script as a quoted string literal.
  const char* pattern =
      app.context().config.app.security.pattern == BridgePattern::isolation ? "isolation" : "brownfield";
  // clang-format off
  scripts.push_back(
      "if (!Object.prototype.hasOwnProperty.call(window, '__SKIFF_PATTERN__')) {\n"
      "  Object.defineProperty(window, '__SKIFF_PATTERN__', {\n"
      "    value: Object.freeze({ pattern: " + dump(Json(pattern)) + " }),\n"
      "    enumerable: true\n"
      "  });\n"
      "}\n");
  // clang-format on

  std::string bridge = kBridgeScript;
  // Only the first placeholder is replaced, with the key as a JSON string. A bridge without the
  // placeholder is sent unchanged.
  const std::string placeholder = "var invokeKey = __SKIFF_INVOKE_KEY__;";
  if (auto at = bridge.find(placeholder); at != std::string::npos)
    bridge.replace(at, placeholder.size(), "var invokeKey = " + dump(Json(app.invoke_key())) + ";");
  scripts.push_back(std::move(bridge));

  // The labels pass through dump, so they land as escaped string literals whatever they contain.
  // The script keeps any existing metadata property unchanged.
  const std::string window = dump(Json(std::string(window_label)));
  const std::string webview = dump(Json(std::string(webview_label)));
  // clang-format off
  scripts.push_back(
      "(function () {\n"
      "  var internals = window.__SKIFF_INTERNALS__ = window.__SKIFF_INTERNALS__ || {};\n"
      "  if (Object.prototype.hasOwnProperty.call(internals, 'metadata')) return;\n"
      "  Object.defineProperty(internals, 'metadata', {\n"
      "    value: Object.freeze({\n"
      "      currentWindow: Object.freeze({ label: " + window + " }),\n"
      "      currentWebview: Object.freeze({ label: " + webview + " })\n"
      "    }),\n"
      "    enumerable: true\n"
      "  });\n"
      "})();\n");
  // clang-format on

  for (std::string& script : app.plugin_page_scripts()) scripts.push_back(std::move(script));
  return scripts;
}

}  // namespace skiff
