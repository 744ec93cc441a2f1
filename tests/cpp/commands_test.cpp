// The application's command handler and its fixed texts.
#include "src/lib/commands.hpp"

#include <gtest/gtest.h>

#include "skiff/core/app.hpp"
#include "src/lib/run.hpp"

namespace {

// Runs the application's handler on one request and returns its reply.
struct Outcome {
  // Whether handle_command claimed the command.
  bool taken;
  // Whether the resolver was called.
  bool delivered;
  skiff::InvokeReply reply;
};
// Calls handle_command once; the resolver writes into `o` by reference, so `delivered` shows
// whether the handler answered before returning.
Outcome greet(std::string cmd, skiff::InvokeBody payload) {
  Outcome o{false, false, {}};
  skiff::InvokeRequest req;
  req.cmd = std::move(cmd);
  req.payload = std::move(payload);
  req.resolver = skiff::Resolver([&](skiff::InvokeReply r) {
    o.delivered = true;
    o.reply = std::move(r);
  });
  // handle_command takes its request by value, so `req` is passed as a copy.
  o.taken = orvane::handle_command(req);
  return o;
}

TEST(Greet, RepliesAndArgumentErrors) {
  const std::string closing = orvane::kGreetingClosing;
  // "! You have been greeted from C++" has 32 characters.
  EXPECT_EQ(closing.size(), 32u);
  EXPECT_EQ(closing.rfind("! ", 0), 0u);

  struct Case {
    skiff::InvokeBody payload;
    bool ok;
    std::string text;
  };
  // Every argument error is expected to start with this prefix, followed by the reason.
  const std::string wrap = "invalid args `name` for command `greet`: ";
  const Case cases[] = {
      {skiff::Json{{"name", "Ada"}}, true, "Hello, Ada" + closing},
      {skiff::Json{{"name", ""}}, true, "Hello, " + closing},
      {skiff::Json{{"name", "é \"q\""}}, true, "Hello, é \"q\"" + closing},
      {skiff::Json::object(), false, wrap + "command greet missing required key name"},
      {skiff::Json::array(), false, wrap + "command greet missing required key name"},
      {skiff::Json{{"name", 5}}, false, wrap + "invalid type: integer `5`, expected a borrowed string"},
      {skiff::Json{{"name", 1.5}}, false, wrap + "invalid type: floating point `1.5`, expected a borrowed string"},
      {skiff::Json{{"name", true}}, false, wrap + "invalid type: boolean `true`, expected a borrowed string"},
      {skiff::Json{{"name", nullptr}}, false, wrap + "invalid type: null, expected a borrowed string"},
      {skiff::Json{{"name", skiff::Json::array()}}, false, wrap + "invalid type: sequence, expected a borrowed string"},
      {skiff::Bytes{1, 2}, false,
       wrap + "command greet expected a value for key name but the IPC call used a bytes payload"},
  };
  // Every case must be taken and answered, and the reply body is the greeting or the error text as
  // a JSON string.
  for (const Case& c : cases) {
    Outcome o = greet("greet", c.payload);
    EXPECT_TRUE(o.taken);
    ASSERT_TRUE(o.delivered);
    EXPECT_EQ(o.reply.ok, c.ok) << c.text;
    EXPECT_EQ(std::get<skiff::Json>(o.reply.body), skiff::Json(c.text));
  }
  // Matching is exact: another letter case, a trailing space or an empty name leaves the request
  // untaken and the resolver uncalled.
  for (const char* other : {"Greet", "GREET", "greet ", "hello", ""}) {
    Outcome o = greet(other, skiff::Json{{"name", "x"}});
    EXPECT_FALSE(o.taken) << other;
    EXPECT_FALSE(o.delivered) << other;
  }
}

// The thread name "skiff generated context creation" has 32 characters, more than the 15 the
// thread name keeps.
TEST(FixedTexts, Lengths) {
  EXPECT_EQ(std::string(orvane::kContextThreadName).size(), 32u);
  EXPECT_EQ(std::string(orvane::kContextPanicMessage).size(), 54u);
  EXPECT_EQ(std::string(orvane::kBuildFailureMessage).size(), 37u);
  EXPECT_EQ(std::string(skiff::kChannelFetchCommand).size(), 30u);
}

}  // namespace
