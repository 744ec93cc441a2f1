// Invoke requests of the ipc scheme as the page bridge sends them from the
// page of an App, and reading their answers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/ipc.hpp"

namespace testsupport {

// A POST of `cmd` (the address's path, percent-encoded as needed) with `body`,
// carrying this run's invoke key, the page origin and callbacks 11 and 22.
inline skiff::HttpRequest invoke_request(const skiff::App& app, const std::string& cmd, const std::string& body,
                                         const std::string& type = "application/json") {
  skiff::HttpRequest r;
  r.method = "POST";
  r.url = "ipc://localhost/" + cmd;
  r.headers = {{"Content-Type", type},
               {"Origin", app.page_origin()},
               {"Skiff-Callback", "11"},
               {"Skiff-Error", "22"},
               {"Skiff-Invoke-Key", app.invoke_key()}};
  r.body.assign(body.begin(), body.end());
  return r;
}

// Sends one request from window (and webview) `window`; the answer when it
// came at once, none when it comes later from a worker.
inline std::optional<skiff::HttpResponse> send_invoke(skiff::App& app, const skiff::HttpRequest& r,
                                                      std::string_view window = "main") {
  auto got = std::make_shared<std::optional<skiff::HttpResponse>>();
  int calls = 0;
  skiff::handle_ipc(app, r, window, window, [got, &calls](skiff::HttpResponse resp) {
    ++calls;
    *got = std::move(resp);
  });
  EXPECT_LE(calls, 1);
  return *got;
}

inline std::string body_text(const skiff::HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

inline std::string header(const skiff::HttpResponse& r, std::string_view name) {
  auto h = r.header(name);
  return h ? std::string(*h) : "<none>";
}

// An invoke reply: Skiff-Response and the decoded JSON body.
struct Reply {
  std::string status;
  skiff::Json value;
};
inline Reply reply_of(const skiff::HttpResponse& r) {
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  return {header(r, "Skiff-Response"), skiff::Json::parse(body_text(r))};
}

inline void expect_cors(const skiff::HttpResponse& r) {
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(r, "Access-Control-Expose-Headers"), "Skiff-Response");
}

}  // namespace testsupport
