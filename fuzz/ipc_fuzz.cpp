// Fuzz target: ipc scheme requests (method, address, headers, body) and
// message-fallback texts through parsing, the invoke-key and permission checks
// and routing (greet, the core command groups) with the real grant table.
//
// Checked beyond the sanitizers: every request gets exactly one answer, and
// every answer allows any origin; a refused one tells nothing of the key; a
// message without this run's key runs no callback.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/ipc.hpp"
#include "skiff/tests/support/headless_platform.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/grants_data.hpp"

namespace {

using testsupport::HeadlessPlatform;

skiff::App& app() {
  static std::unique_ptr<skiff::App> instance = [] {
    auto builder = skiff::Builder::new_builder();
    if (!builder) std::abort();
    builder->set_platform(std::make_unique<HeadlessPlatform>());
    builder->set_command_handler(orvane::handle_command);
    // The parts of the context that dispatch reads: the grants and the package version.
    skiff::Context ctx;
    ctx.authority = std::make_shared<const skiff::CommandAuthority>(
        skiff::new_command_authority(orvane::generated::permission_catalogue(), orvane::generated::resolved_grants()));
    ctx.package_info.version = skiff::SemVer::parse("0.1.0").value();
    auto built = std::move(builder.value()).build_app(std::move(ctx));
    if (!built) std::abort();
    return std::move(built.value());
  }();
  return *instance;
}

// Absent, a plausible value, or any text.
void maybe_header(FuzzedDataProvider& in, skiff::HttpRequest& r, const char* name,
                  std::initializer_list<std::string> plausible) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return;
    case 1: r.headers.push_back({name, in.ConsumeRandomLengthString(64)}); return;
    default: {
      std::vector<std::string> values(plausible);
      r.headers.push_back({name, values[in.ConsumeIntegralInRange<std::size_t>(0, values.size() - 1)]});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  skiff::App& a = app();
  FuzzedDataProvider in(data, size);
  const std::string window = in.ConsumeBool() ? "main" : in.ConsumeRandomLengthString(8);

  if (in.ConsumeIntegralInRange<int>(0, 4) == 0) {
    std::string text = in.ConsumeRemainingBytesAsString();
    // Often with the right key, so that dispatch is reached.
    if (auto m = skiff::Json::parse(text, nullptr, false); m.is_object() && !text.empty() && text[0] == '{') {
      m["invokeKey"] = a.invoke_key();
      text = m.dump(-1, ' ', false, skiff::Json::error_handler_t::replace);
    }
    const skiff::Json sent = skiff::Json::parse(text, nullptr, false);
    const bool keyed = sent.is_object() && sent.contains("invokeKey") && sent["invokeKey"] == a.invoke_key();
    skiff::handle_ipc_message(
        a, text, window, window,
        [keyed](std::string js) {
          if (!keyed) std::abort();
          if (js.rfind("window.__SKIFF_INTERNALS__.runCallback(", 0) != 0) std::abort();
        },
        in.ConsumeBool() ? a.page_origin() + "/index.html" : "https://example.org/");
    return 0;
  }

  skiff::HttpRequest r;
  const char* methods[] = {"POST", "POST", "POST", "OPTIONS", "GET"};
  r.method = in.ConsumeBool() ? methods[in.ConsumeIntegralInRange<int>(0, 4)] : in.ConsumeRandomLengthString(8);
  r.url = (in.ConsumeBool() ? "ipc://localhost/" : "") + in.ConsumeRandomLengthString(96);
  maybe_header(in, r, "Content-Type",
               {"application/json", "application/octet-stream", "application/json; charset=utf-8"});
  maybe_header(in, r, "Skiff-Invoke-Key", {a.invoke_key(), a.invoke_key()});
  maybe_header(in, r, "Origin", {a.page_origin(), "https://example.org"});
  maybe_header(in, r, "Skiff-Callback", {"1", "4294967295"});
  maybe_header(in, r, "Skiff-Error", {"2", "0"});
  while (in.remaining_bytes() > 0 && in.ConsumeIntegralInRange<int>(0, 7) == 0)
    r.headers.push_back({in.ConsumeRandomLengthString(16), in.ConsumeRandomLengthString(32)});
  std::string body = in.ConsumeRemainingBytesAsString();
  r.body.assign(body.begin(), body.end());

  int answers = 0;
  skiff::handle_ipc(a, r, window, window, [&](skiff::HttpResponse response) {
    ++answers;
    auto allow = response.header("Access-Control-Allow-Origin");
    if (!allow || *allow != "*") std::abort();
    auto exposed = response.header("Access-Control-Expose-Headers");
    if (!exposed || *exposed != "Skiff-Response") std::abort();
    if (response.status == 403) {
      const std::string body(response.body.begin(), response.body.end());
      if (body != skiff::kRefusedText || body.find(a.invoke_key()) != std::string::npos) std::abort();
    }
  });
  // All commands this app takes answer before they return.
  if (answers != 1) std::abort();
  return 0;
}
