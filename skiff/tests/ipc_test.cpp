// The invoke contract: the ipc scheme handler, the message fallback and the
// document-start scripts, on a real App with a headless platform that records
// window operations, a grant table of its own and a test command handler in
// place of an application's.
#include "skiff/core/detail/ipc.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "skiff/core/app.hpp"
#include "skiff/core/args.hpp"
#include "skiff/core/detail/refusals.hpp"
#include "skiff/plugins/plugins.hpp"
#include "skiff/tests/support/headless_platform.hpp"
#include "skiff/tests/support/invoke.hpp"

namespace {

using skiff::Json;

using testsupport::body_text;
using testsupport::expect_cors;
using testsupport::header;
using testsupport::HeadlessPlatform;
using testsupport::Reply;
using testsupport::reply_of;

// The test handler's greeting ends with this.
constexpr const char kGreetingClosing[] = "! (the test handler)";

// The command handler of these tests, in place of an application's: it takes
// "greet" with a text argument `name`.
bool greet_handler(const skiff::InvokeRequest& request) {
  if (request.cmd != "greet") return false;
  auto name = skiff::read_string_arg("greet", "name", request.payload);
  if (name) {
    request.resolver.resolve(Json("Hello, " + *name + kGreetingClosing));
  } else {
    request.resolver.reject(Json(name.error().message));
  }
  return true;
}

// The context of these tests: the app scheme's default word, and grant rows
// (local, window "main") for the window operations, the shell's version, one
// command no group has, and the keys in `extra`.
skiff::Context test_context(const std::vector<std::string>& extra = {}) {
  skiff::ResolvedGrants grants;
  skiff::CommandGrant row;
  row.windows = {"main"};
  for (const char* key : {"plugin:window|center", "plugin:window|minimize", "plugin:window|close",
                          "plugin:app|skiff_version", "plugin:path|join"}) {
    grants.allowed[key].push_back(row);
  }
  for (const auto& key : extra) grants.allowed[key].push_back(row);
  skiff::Context ctx;
  ctx.package_info.version = skiff::SemVer{0, 1, 0, "", ""};
  ctx.authority =
      std::make_shared<const skiff::CommandAuthority>(skiff::new_command_authority(Json::object(), std::move(grants)));
  return ctx;
}

// A plug-in that answers "bytes" later, from another thread, with raw bytes.
class ProbePlugin : public skiff::Plugin {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle(std::string_view command, skiff::InvokeRequest& request) override {
    if (command != "bytes") return false;
    threads.emplace_back([resolver = request.resolver] { resolver.resolve(skiff::Bytes{0, 1, 254, 255}); });
    return true;
  }
  ~ProbePlugin() override {
    for (auto& t : threads) t.join();
  }
  std::vector<std::thread> threads;
};

struct Fixture {
  std::vector<std::string> window_calls;
  std::unique_ptr<skiff::App> app;

  // `extra` adds grant rows (local, window "main") for more keys.
  explicit Fixture(const std::vector<std::string>& extra = {}) {
    auto builder = skiff::Builder::new_builder();
    EXPECT_TRUE(builder.ok());
    builder->set_platform(std::make_unique<HeadlessPlatform>(&window_calls));
    builder->set_command_handler(greet_handler);
    builder->add_plugin(skiff::plugins::make_opener());
    builder->add_plugin(std::make_unique<ProbePlugin>());
    auto built = std::move(builder.value()).build_app(test_context(extra));
    EXPECT_TRUE(built.ok());
    app = std::move(built.value());
  }

  skiff::HttpRequest post(const std::string& cmd, const std::string& body,
                          const std::string& type = "application/json") const {
    return testsupport::invoke_request(*app, cmd, body, type);
  }
  std::optional<skiff::HttpResponse> send(const skiff::HttpRequest& r, std::string_view window = "main") {
    return testsupport::send_invoke(*app, r, window);
  }
};

// ---- the ipc scheme ----

TEST(IpcScheme, MethodsAndCors) {
  Fixture f;
  for (const char* method : {"GET", "PUT", "DELETE", "post", "HEAD", ""}) {
    auto req = f.post("greet", R"({"name":"x"})");
    req.method = method;
    auto r = f.send(req);
    ASSERT_TRUE(r.has_value()) << method;
    EXPECT_EQ(r->status, 405) << method;
    EXPECT_EQ(header(*r, "Content-Type"), "text/plain");
    EXPECT_EQ(body_text(*r), "only POST and OPTIONS are allowed");
    expect_cors(*r);
  }
  // The webview of the request is gone.
  auto gone = skiff::no_webview_response();
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(body_text(gone), "failed to acquire webview reference");
  expect_cors(gone);

  skiff::HttpRequest options;
  options.method = "OPTIONS";
  options.url = "ipc://localhost/greet";
  auto r = f.send(options);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(header(*r, "Access-Control-Allow-Headers"), "*");
  EXPECT_TRUE(r->body.empty());
  expect_cors(*r);
}

TEST(IpcScheme, ParseErrorsInOrder) {
  Fixture f;
  using Edit = std::function<void(skiff::HttpRequest&)>;
  auto set = [](const std::string& name, const std::string& value) -> Edit {
    return [=](skiff::HttpRequest& r) {
      for (auto& h : r.headers)
        if (h.name == name) h.value = value;
    };
  };
  auto drop = [](const std::string& name) -> Edit {
    return [=](skiff::HttpRequest& r) {
      std::erase_if(r.headers, [&](const skiff::HttpHeader& h) { return h.name == name; });
    };
  };
  auto both = [](const Edit& a, const Edit& b) -> Edit {
    return [=](skiff::HttpRequest& r) {
      a(r);
      b(r);
    };
  };
  struct Case {
    const char* what;
    Edit edit;
    std::string text;
  };
  const Case cases[] = {
      {"command not UTF-8", [](skiff::HttpRequest& r) { r.url = "ipc://localhost/gr%FFeet"; },
       "the command name is not valid UTF-8"},
      {"content type garbage", set("Content-Type", "json"), "unknown content type"},
      {"content type, bad parameter", set("Content-Type", "application/json; charset"), "unknown content type"},
      {"key missing", drop("Skiff-Invoke-Key"), "missing Skiff-Invoke-Key header"},
      {"key not text", set("Skiff-Invoke-Key", "k\x80y"), "Skiff-Invoke-Key header value must be a string"},
      {"key before origin", both(drop("Skiff-Invoke-Key"), drop("Origin")), "missing Skiff-Invoke-Key header"},
      {"origin missing", drop("Origin"), "missing Origin header"},
      {"origin not text", set("Origin", "skiff://local\x01host"), "Origin header value must be a string"},
      {"origin not a URL", set("Origin", "not a url"), "Origin header is not a valid URL"},
      {"origin null", set("Origin", "null"), "Origin header is not a valid URL"},
      {"callback missing", drop("Skiff-Callback"), "missing Skiff-Callback header"},
      {"callback not text", set("Skiff-Callback", "1\x7f"), "Skiff-Callback header value must be a string"},
      {"callback not numeric", set("Skiff-Callback", "abc"), "Skiff-Callback header value must be a numeric string"},
      {"callback negative", set("Skiff-Callback", "-1"), "Skiff-Callback header value must be a numeric string"},
      {"callback above 32 bits", set("Skiff-Callback", "4294967296"),
       "Skiff-Callback header value must be a numeric string"},
      {"callback before error", both(drop("Skiff-Callback"), drop("Skiff-Error")), "missing Skiff-Callback header"},
      {"error missing", drop("Skiff-Error"), "missing Skiff-Error header"},
      {"error not numeric", set("Skiff-Error", "1.5"), "Skiff-Error header value must be a numeric string"},
      {"origin before callback", both(drop("Origin"), drop("Skiff-Callback")), "missing Origin header"},
      {"other content type", set("Content-Type", "text/plain; charset=utf-8"),
       "content type text/plain is not implemented"},
      {"form content type", set("Content-Type", "Multipart/Form-Data; boundary=\"x y\""),
       "content type multipart/form-data is not implemented"},
  };
  for (const Case& c : cases) {
    auto req = f.post("greet", R"({"name":"x"})");
    c.edit(req);
    auto r = f.send(req);
    ASSERT_TRUE(r.has_value()) << c.what;
    EXPECT_EQ(r->status, 500) << c.what;
    EXPECT_EQ(header(*r, "Content-Type"), "text/plain") << c.what;
    EXPECT_EQ(header(*r, "Skiff-Response"), "<none>") << c.what;
    EXPECT_EQ(body_text(*r), c.text) << c.what;
    expect_cors(*r);
  }
  // JSON that does not parse: the JSON reader's text.
  for (const char* bad : {"", "{", "{\"name\":}", "[1,]", "\"\xff\""}) {
    auto req = f.post("greet", bad);
    auto r = f.send(req);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 500) << bad;
    EXPECT_EQ(body_text(*r).rfind("parse error", 0), 0u) << body_text(*r);
  }
  // Content types that are not text, or absent, count as raw bytes.
  for (const char* type : {"application/json\x01", "appl\xc3\xa9/json"}) {
    auto r = f.send(f.post("greet", R"({"name":"x"})", type));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(reply_of(*r).value,
              "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
              "call used a bytes payload");
  }
  auto req = f.post("greet", R"({"name":"x"})");
  std::erase_if(req.headers, [](const skiff::HttpHeader& h) { return h.name == "Content-Type"; });
  EXPECT_EQ(reply_of(*f.send(req)).status, "error");
}

// A callback identifier is one to ten decimal digits (leading zeros count)
// whose value fits in 32 bits: no sign, blank, prefix or exponent.
TEST(IpcScheme, CallbackIdentifiers) {
  Fixture f;
  auto parse = [&](const std::string& text) {
    auto req = f.post("greet", R"({"name":"x"})");
    for (auto& h : req.headers)
      if (h.name == "Skiff-Callback" || h.name == "Skiff-Error") h.value = text;
    return skiff::parse_invoke(req);
  };
  const std::pair<std::string, std::uint32_t> accepted[] = {
      {"0", 0}, {"7", 7}, {"007", 7}, {"0000000001", 1}, {"4294967295", 4294967295u}};
  for (const auto& [text, id] : accepted) {
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->callback, id) << text;
    EXPECT_EQ(parsed->error, id) << text;
  }
  // Eleven digits, beyond 32 bits, signs, blanks, prefixes, exponents, fractions.
  const std::string refused[] = {
      "",    "00000000001", "4294967296", "18446744073709551617", "+1", "-1", "-0", " 1", "1 ", "1\t", "1a",
      "0x1", "1e3",         "1.0"};
  for (const std::string& text : refused) {
    const auto parsed = parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message, "Skiff-Callback header value must be a numeric string") << text;
  }
}

TEST(IpcScheme, GreetAndRouting) {
  Fixture f({"plugin:missing|x"});
  const std::string hello = std::string("Hello, Ada") + kGreetingClosing;
  const std::string wrap = "invalid args `name` for command `greet`: ";
  struct Case {
    std::string path;
    std::string body;
    std::string type;
    std::string status;
    Json value;
  };
  const Case cases[] = {
      {"greet", R"({"name":"Ada"})", "application/json", "ok", hello},
      {"gr%65et", R"({"name":"Ada"})", "application/json; charset=utf-8", "ok", hello},
      {"greet", R"({"name":""})", "application/json", "ok", std::string("Hello, ") + kGreetingClosing},
      {"greet", "{}", "application/json", "error", wrap + "command greet missing required key name"},
      {"greet", R"({"name":5})", "application/json", "error",
       wrap + "invalid type: integer `5`, expected a borrowed string"},
      {"greet", "Ada", "application/octet-stream", "error",
       wrap + "command greet expected a value for key name but the IPC call used a bytes payload"},
      {"Greet", R"({"name":"Ada"})", "application/json", "error", "Command Greet not found"},
      {"", "{}", "application/json", "error", "Command  not found"},
      {"plugin%3Aapp%7Cskiff_version", "{}", "application/json", "ok", "0.1.0"},
      {"plugin:app|skiff_version?x=1#y", "{}", "application/json", "ok", "0.1.0"},
      {"plugin%3Apath%7Cjoin", "{}", "application/json", "error", "Command join not found"},
      {"plugin%3Amissing%7Cx", "{}", "application/json", "error", "Command x not found"},
      {"plugin%3Awindow", "{}", "application/json", "error", "Command plugin:window not allowed by ACL"},
      {"plugin%3Aopener%7Copen_url", R"({"url":"https://example.org/"})", "application/json", "error",
       "Command plugin:opener|open_url not allowed by ACL"},
      // The channel fetch command is exempt from the check; its neighbours are not.
      {"plugin%3A__SKIFF_CHANNEL__%7Cfetch", "{}", "application/json", "error", "data not found"},
      {"plugin%3A__SKIFF_CHANNEL__%7Cfetch2", "{}", "application/json", "error",
       "Command plugin:__SKIFF_CHANNEL__|fetch2 not allowed by ACL"},
  };
  for (const Case& c : cases) {
    auto r = f.send(f.post(c.path, c.body, c.type));
    ASSERT_TRUE(r.has_value()) << c.path;
    Reply reply = reply_of(*r);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.value, c.value) << c.path;
    expect_cors(*r);
  }
}

TEST(IpcScheme, WindowCommandsOnlyFromThePageOfMain) {
  Fixture f;
  for (const char* op : {"center", "minimize", "close"}) {
    auto r = f.send(f.post(std::string("plugin%3Awindow%7C") + op, R"({"label":"main"})"));
    EXPECT_EQ(reply_of(*r).status, "ok") << op;
  }
  EXPECT_EQ(f.window_calls, (std::vector<std::string>{"center main", "minimize main", "close main"}));
  f.window_calls.clear();

  struct Refusal {
    std::string origin;
    std::string window;
  };
  for (const Refusal& c : {Refusal{"https://example.org", "main"}, Refusal{"skiff://localhost.evil", "main"},
                           Refusal{"SKIFF://localhost", "main"}, Refusal{f.app->page_origin(), "other"}}) {
    auto req = f.post("plugin%3Awindow%7Ccenter", R"({"label":"main"})");
    for (auto& h : req.headers)
      if (h.name == "Origin") h.value = c.origin;
    Reply reply = reply_of(*f.send(req, c.window));
    EXPECT_EQ(reply.value, "Command plugin:window|center not allowed by ACL") << c.origin << " " << c.window;
  }
  EXPECT_TRUE(f.window_calls.empty());
}

// Refused requests are answered at once (the engine keeps an unanswered one,
// and a page waiting on it, for good) with a text that tells nothing, and
// reported on standard error at most once a second.
TEST(IpcScheme, WrongInvokeKeyIsAnsweredAtOnceAndReportedAtMostOnceASecond) {
  Fixture f;
  const std::string key = f.app->invoke_key();
  std::vector<std::string> wrong = {"0123456789abcdefghij", "", key.substr(0, 19), key + "x", key.substr(1) + "!"};
  for (int i = 0; i < 500; ++i) wrong.push_back("guess-" + std::to_string(i));

  const auto started = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  for (const std::string& k : wrong) {
    auto req = f.post("plugin%3Awindow%7Cclose", R"({"label":"main"})");
    for (auto& h : req.headers)
      if (h.name == "Skiff-Invoke-Key") h.value = k;
    auto r = f.send(req);
    ASSERT_TRUE(r.has_value()) << k;
    EXPECT_EQ(r->status, 403) << k;
    EXPECT_EQ(body_text(*r), "request refused") << k;
    EXPECT_EQ(header(*r, "Skiff-Response"), "<none>");
    expect_cors(*r);
  }
  std::string err = testing::internal::GetCapturedStderr();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_TRUE(f.window_calls.empty()) << "a refused request reached the window";

  std::istringstream lines(err);
  std::string line;
  std::vector<std::string> written;
  while (std::getline(lines, line)) written.push_back(line);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.front(), "skiff: refused 1 invoke request without this run's invoke key");
  EXPECT_LE(written.size(), 1u + static_cast<std::size_t>(seconds.count())) << err;
  EXPECT_EQ(err.find(key), std::string::npos);
  EXPECT_EQ(err.find("guess-"), std::string::npos);
}

TEST(IpcScheme, RefusalLinesAtMostOnceASecondWithTheirCount) {
  using namespace std::chrono_literals;
  skiff::RefusalReport report;
  const auto t0 = skiff::RefusalReport::Clock::time_point{} + 100s;
  const auto line = [](int n) {
    return std::optional<std::string>("skiff: refused " + std::to_string(n) +
                                      (n == 1 ? " invoke request" : " invoke requests") +
                                      " without this run's invoke key");
  };
  struct Step {
    std::chrono::milliseconds at;
    bool note;
    std::optional<std::string> want;
  };
  // clang-format off
  const Step steps[] = {
      {0ms, false, std::nullopt},     // nothing to report
      {0ms, true, line(1)},           // the first one at once
      {1ms, true, std::nullopt},      // then counted ...
      {500ms, true, std::nullopt},
      {999ms, false, std::nullopt},   // ... not before a second has passed
      {1000ms, false, line(2)},       // the timer's flush
      {1000ms, false, std::nullopt},  // nothing left
      {1500ms, true, std::nullopt},
      {2000ms, true, line(2)},        // or the next refusal when one is due
      {9000ms, true, line(1)},        // after a quiet while, at once again
  };
  // clang-format on
  for (const Step& s : steps) {
    const auto now = t0 + s.at;
    auto got = s.note ? report.note(now) : report.flush(now);
    EXPECT_EQ(got, s.want) << s.at.count() << " ms";
  }
  EXPECT_EQ(report.unreported(), 0u);
  report.note(t0 + 9100ms);
  EXPECT_EQ(report.until_due(t0 + 9100ms), 900ms);
  EXPECT_EQ(report.until_due(t0 + 10000ms), 0ms);
}

// Requests refused between two lines are reported by a timer on the loop.
TEST(IpcScheme, RefusalsAfterALineAreReportedByTheLoop) {
  auto platform = std::make_unique<HeadlessPlatform>();
  HeadlessPlatform* loop = platform.get();
  auto builder = skiff::Builder::new_builder();
  ASSERT_TRUE(builder.ok());
  builder->set_platform(std::move(platform));
  auto app = std::move(builder.value()).build_app(test_context());
  ASSERT_TRUE(app.ok());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) skiff::note_refused_request(**app);
  std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "skiff: refused 1 invoke request without this run's invoke key\n");
  // One timer for the two that came after the line: it runs again until its
  // second has passed, writes their line and stops.
  testing::internal::CaptureStderr();
  while (loop->run_delayed() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "skiff: refused 2 invoke requests without this run's invoke key\n");
}

TEST(IpcScheme, LateRawBytesReplyFromAWorker) {
  Fixture f({"plugin:probe|bytes"});
  std::promise<skiff::HttpResponse> answered;
  auto later = answered.get_future();
  std::thread::id worker;
  skiff::handle_ipc(*f.app, f.post("plugin%3Aprobe%7Cbytes", "{}"), "main", "main", [&](skiff::HttpResponse r) {
    worker = std::this_thread::get_id();
    answered.set_value(std::move(r));
  });
  ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  skiff::HttpResponse r = later.get();
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header(r, "Skiff-Response"), "ok");
  EXPECT_EQ(r.body, (std::vector<std::uint8_t>{0, 1, 254, 255}));
  expect_cors(r);
}

// ---- the message fallback ----

TEST(IpcMessage, DispatchesLikeTheScheme) {
  Fixture f;
  auto message = [&](Json fields) {
    Json m = {{"cmd", "greet"},
              {"callback", 11},
              {"error", 22},
              {"payload", {{"name", "Ada"}}},
              {"options", {{"customProtocolIpcBlocked", true}}},
              {"invokeKey", f.app->invoke_key()}};
    for (auto& [k, v] : fields.items()) {
      if (v.is_null()) m.erase(k);
      else m[k] = v;
    }
    return m.dump();
  };
  const std::string index = f.app->page_origin() + "/index.html";
  auto run = [&](const std::string& text, std::optional<std::string_view> page = std::nullopt) {
    std::vector<std::string> scripts;
    skiff::handle_ipc_message(
        *f.app, text, "main", "main", [&](std::string s) { scripts.push_back(std::move(s)); }, page.value_or(index));
    return scripts;
  };
  auto call = [](int id, const Json& v) {
    return "window.__SKIFF_INTERNALS__.runCallback(" + std::to_string(id) + ", " + v.dump() + ");";
  };
  const std::string hello = std::string("Hello, Ada") + kGreetingClosing;
  struct Case {
    Json fields;
    std::vector<std::string> scripts;
  };
  const std::string wrap = "invalid args `name` for command `greet`: ";
  const Case cases[] = {
      {Json::object(), {call(11, hello)}},
      {{{"payload", nullptr}}, {call(22, wrap + "command greet missing required key name")}},
      {{{"payload", {1, 2}}, {"raw", true}},
       {call(22, wrap + "command greet expected a value for key name but the IPC call used a bytes payload")}},
      {{{"payload", {1, 300}}, {"raw", true}}, {call(22, "a raw payload must be a list of bytes")}},
      {{{"cmd", 5}}, {call(22, "missing cmd field")}},
      // Without this run's key nothing is answered, whatever else is wrong.
      {{{"invokeKey", nullptr}}, {}},
      {{{"invokeKey", 5}}, {}},
      {{{"invokeKey", "0123456789abcdefghij"}}, {}},
      {{{"invokeKey", nullptr}, {"cmd", 5}}, {}},
      {{{"invokeKey", nullptr}, {"payload", {1, 300}}, {"raw", true}}, {}},
      {{{"invokeKey", f.app->invoke_key() + " "}, {"cmd", "plugin:window|center"}}, {}},
      {{{"cmd", "plugin:window|center"}, {"payload", {{"label", "main"}}}}, {call(11, nullptr)}},
      {{{"cmd", "plugin:opener|open_url"}}, {call(22, "Command plugin:opener|open_url not allowed by ACL")}},
      {{{"callback", -1}}, {}},
      {{{"error", nullptr}}, {}},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) EXPECT_EQ(run(message(c.fields)), c.scripts) << c.fields.dump();
  EXPECT_EQ(f.window_calls, std::vector<std::string>{"center main"});
  for (const char* text : {"not json", "[1]", "{\"callback\": 11, \"error\": 22}"}) EXPECT_TRUE(run(text).empty());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("skiff: refused 1 invoke request without this run's invoke key\n", 0), 0u) << err;
  EXPECT_EQ(err.find(f.app->invoke_key()), std::string::npos);

  // Only a message from a frame of the page origin counts as local; without
  // the sender's address (the engine does not tell it) it is remote.
  for (std::string_view page : {"https://example.org/", "", "skiff://localhost.evil/", "data:text/html,x"}) {
    EXPECT_EQ(run(message({{"cmd", "plugin:window|center"}}), page),
              std::vector<std::string>{call(22, "Command plugin:window|center not allowed by ACL")})
        << page;
  }
  EXPECT_EQ(f.window_calls, std::vector<std::string>{"center main"});
}

// ---- document-start scripts ----

TEST(PageScripts, OrderKeyAndLabels) {
  Fixture f;
  auto scripts = skiff::page_init_scripts(*f.app, "main", "we\"b</script>");
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_NE(scripts[0].find("__SKIFF_PATTERN__"), std::string::npos);
  EXPECT_NE(scripts[0].find("pattern: \"brownfield\""), std::string::npos);
  EXPECT_NE(scripts[1].find("var invokeKey = " + Json(f.app->invoke_key()).dump() + ";"), std::string::npos);
  EXPECT_EQ(scripts[1].find("= __SKIFF_INVOKE_KEY__"), std::string::npos);
  EXPECT_NE(scripts[1].find("ipc://localhost/"), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWindow: Object.freeze({ label: \"main\" })"), std::string::npos);
  EXPECT_NE(scripts[2].find("currentWebview: Object.freeze({ label: \"we\\\"b</script>\" })"), std::string::npos);
  EXPECT_EQ(scripts[3], skiff::plugins::kOpenerLinkScript);
}

}  // namespace
