/*
 * Unit tests for the core library and the application's greet handler. Each test builds its own
 * inputs, so no state passes between tests. greet() is the one shared helper: it puts a Resolver
 * callback into an InvokeRequest, so the handler's reply can be read back synchronously. The app
 * scheme test builds real apps on a headless platform and checks both the page origin and the
 * exact refusal text.
 */
#include <gtest/gtest.h>

#include <set>

#include "skiff/core/app.hpp"
#include "skiff/core/args.hpp"
#include "skiff/core/z85.hpp"
#include "skiff/plugins/cookie_store.hpp"
#include "src/lib/lib.hpp"
#include "support/headless_platform.hpp"

namespace {

TEST(Z85, ReferenceVectorAndRoundTrip) {
  // Z85 turns each 4 bytes into 5 characters, so these 8 bytes must encode to exactly 10
  // characters and decode back to the same bytes.
  const std::vector<std::uint8_t> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(skiff::z85_encode(hello), "HelloWorld");
  EXPECT_EQ(skiff::z85_decode("HelloWorld"), hello);
  // 3 bytes is not a multiple of 4, so encoding gives an empty optional instead of padding.
  EXPECT_FALSE(skiff::z85_encode(std::vector<std::uint8_t>{1, 2, 3}).has_value());
  // Four characters is not a multiple of 5, and the next text has the right length but a character
  // the decoder refuses.
  EXPECT_FALSE(skiff::z85_decode("Hell").has_value());
  EXPECT_FALSE(skiff::z85_decode("Hell\"").has_value());
  // 256 bytes is a multiple of 4, and filling them as 255 down to 0 makes the round trip cover
  // every byte value.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  EXPECT_EQ(skiff::z85_decode(*skiff::z85_encode(all)), all);
}

TEST(InvokeKey, TwentyZ85CharactersNewEachTime) {
  std::set<std::string> keys;
  const std::string alphabet(skiff::kZ85Alphabet);
  for (int i = 0; i < 50; ++i) {
    auto builder = skiff::Builder::new_builder();
    ASSERT_TRUE(builder.ok());
    const std::string& key = builder->invoke_key();
    ASSERT_EQ(key.size(), 20u);
    EXPECT_EQ(key.find_first_not_of(alphabet), std::string::npos) << key;
    // 20 characters decode to 20 / 5 × 4 = 16 bytes.
    EXPECT_EQ(skiff::z85_decode(key)->size(), 16u);
    keys.insert(key);
  }
  // The set drops duplicates, so 50 entries means every builder produced a different key.
  EXPECT_EQ(keys.size(), 50u);
}

TEST(CookieStore, ReadsWritesAndRejects) {
  // Empty and whitespace-only stores parse successfully to no cookies, so blank lines are skipped.
  EXPECT_TRUE(skiff::plugins::parse_cookie_store("")->empty());
  EXPECT_TRUE(skiff::plugins::parse_cookie_store("\n  \n")->empty());
  // One cookie has a numeric expiry and both flags set; the other has no expiry, a value with a
  // space, and both flags clear. This covers both forms of every optional field in the round trip.
  std::vector<skiff::plugins::Cookie> cookies{{"sid", "abc", "example.org", "/", 1700000000000, true, true},
                                              {"pref", "x y", "example.org", "/a", std::nullopt, false, false}};
  auto back = skiff::plugins::parse_cookie_store(skiff::plugins::write_cookie_store(cookies));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, cookies);

  struct Bad {
    const char* text;
    const char* expect;
  };
  const Bad bad[] = {
      {"not json", "line 1: not a JSON object"},
      {"[]", "line 1: not a JSON object"},
      {"{\"name\":\"a\",\"value\":\"b\",\"domain\":\"d\"}", "`path` must be text"},
      {"\n{\"name\":\"\",\"value\":\"b\",\"domain\":\"d\",\"path\":\"/\"}", "line 2: `name` is empty"},
      {"{\"name\":\"a\",\"value\":\"b\",\"domain\":\"d\",\"path\":\"/\",\"expires\":\"soon\"}", "`expires`"},
      {"{\"name\":\"a\",\"value\":\"b\",\"domain\":\"d\",\"path\":\"/\",\"expires\":18446744073709551615}",
       "`expires` must be a whole number of 64 bits"},
  };
  for (const Bad& b : bad) {
    auto r = skiff::plugins::parse_cookie_store(b.text);
    ASSERT_FALSE(r.ok()) << b.text;
    EXPECT_NE(r.error().message.find(b.expect), std::string::npos) << r.error().message;
  }
}

// Runs the application's handler on one request and returns its reply.
struct Outcome {
  // The handler's return value: whether it claimed the command.
  bool taken;
  // Set only when the resolver actually ran.
  bool delivered;
  skiff::InvokeReply reply;
};
Outcome greet(std::string cmd, skiff::InvokeBody payload) {
  Outcome o{false, false, {}};
  skiff::InvokeRequest req;
  req.cmd = std::move(cmd);
  req.payload = std::move(payload);
  // The callback writes into o on greet's own frame, so the handler must call the resolver before
  // handle_command returns for the reply to be seen.
  req.resolver = skiff::Resolver([&](skiff::InvokeReply r) {
    o.delivered = true;
    o.reply = std::move(r);
  });
  o.taken = orvane::handle_command(req);
  return o;
}

TEST(Greet, RepliesAndArgumentErrors) {
  // The closing text is exactly 32 characters and starts with "! ", so every greeting ends with
  // it.
  const std::string closing = orvane::kGreetingClosing;
  EXPECT_EQ(closing.size(), 32u);
  EXPECT_EQ(closing.rfind("! ", 0), 0u);

  struct Case {
    skiff::InvokeBody payload;
    bool ok;
    std::string text;
  };
  const std::string wrap = "invalid args `name` for command `greet`: ";
  // An empty name still succeeds. An array payload reports the same missing key as an empty
  // object, and a bytes payload has its own message. Every failure starts with the `wrap` prefix.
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
  for (const Case& c : cases) {
    Outcome o = greet("greet", c.payload);
    EXPECT_TRUE(o.taken);
    ASSERT_TRUE(o.delivered);
    EXPECT_EQ(o.reply.ok, c.ok) << c.text;
    // Success and failure replies alike carry their text as a JSON string body.
    EXPECT_EQ(std::get<skiff::Json>(o.reply.body), skiff::Json(c.text));
  }
  // Matching is exact: a different case, a trailing space, another name or an empty command is
  // neither taken nor resolved.
  for (const char* other : {"Greet", "GREET", "greet ", "hello", ""}) {
    Outcome o = greet(other, skiff::Json{{"name", "x"}});
    EXPECT_FALSE(o.taken) << other;
    EXPECT_FALSE(o.delivered) << other;
  }
}

TEST(Plugins, ReservedNamesAreRefused) {
  // A minimal plug-in whose only behaviour is the name it reports.
  struct Named : skiff::Plugin {
    std::string n;
    explicit Named(std::string s) : n(std::move(s)) {}
    std::string_view name() const override { return n; }
  };
  // "core" and "skiff" are refused with a message mentioning "reserved"; ordinary names pass.
  for (const char* name : {"core", "skiff"}) {
    auto r = skiff::validate_plugin(std::make_unique<Named>(name));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("reserved"), std::string::npos);
  }
  for (const char* name : {"sql", "fs", "http", "opener"}) {
    EXPECT_TRUE(skiff::validate_plugin(std::make_unique<Named>(name)).ok());
  }
}

// The app scheme's word comes with the context; the page origin follows it.
TEST(AppScheme, TheWordOfTheContextMakesThePageOrigin) {
  auto build = [](const std::string& word) {
    auto builder = skiff::Builder::new_builder();
    EXPECT_TRUE(builder.ok());
    builder->set_platform(std::make_unique<testsupport::HeadlessPlatform>());
    skiff::Context ctx;
    ctx.config.app_scheme = word;
    // build_app consumes the builder, hence the move out of the result.
    return std::move(builder.value()).build_app(std::move(ctx));
  };
  for (const std::string word : {"skiff", "my-app+x.1", "a"}) {
    auto app = build(word);
    ASSERT_TRUE(app.ok()) << word;
    EXPECT_EQ((*app)->page_origin(), word + "://localhost");
  }
  // Empty, the ipc scheme's word, upper case, not starting with a letter, other characters.
  for (const std::string word : {"", "ipc", "Skiff", "1app", "a b", "a_b", "caf\xC3\xA9"}) {
    auto app = build(word);
    ASSERT_FALSE(app.ok()) << word;
    // The message quotes the word byte for byte, including the raw UTF-8 in the last case.
    EXPECT_EQ(app.error().message, "the app scheme `" + word + "` is not a lower-case scheme name of its own");
  }
  // The default scheme word is one the first loop accepts.
  EXPECT_EQ(skiff::Config{}.app_scheme, "skiff");
}

TEST(FixedTexts, Lengths) {
  EXPECT_EQ(std::string(orvane::kContextThreadName).size(), 32u);
  EXPECT_EQ(std::string(orvane::kContextPanicMessage).size(), 54u);
  EXPECT_EQ(std::string(orvane::kBuildFailureMessage).size(), 37u);
  EXPECT_EQ(std::string(skiff::kChannelFetchCommand).size(), 30u);
}

}  // namespace
