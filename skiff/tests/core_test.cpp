// The shell's small parts: Z85 and the invoke key, plug-in names, the app
// scheme's word, semantic versions.
#include <gtest/gtest.h>

#include <set>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/z85.hpp"
#include "skiff/core/semver.hpp"
#include "skiff/tests/support/headless_platform.hpp"

namespace {

TEST(Z85, ReferenceVectorAndRoundTrip) {
  const std::vector<std::uint8_t> hello{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(skiff::z85_encode(hello), "HelloWorld");
  EXPECT_EQ(skiff::z85_decode("HelloWorld"), hello);
  EXPECT_FALSE(skiff::z85_encode(std::vector<std::uint8_t>{1, 2, 3}).has_value());
  EXPECT_FALSE(skiff::z85_decode("Hell").has_value());
  EXPECT_FALSE(skiff::z85_decode("Hell\"").has_value());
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
    EXPECT_EQ(skiff::z85_decode(key)->size(), 16u);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 50u);
}

TEST(Plugins, ReservedNamesAreRefused) {
  struct Named : skiff::Plugin {
    std::string n;
    explicit Named(std::string s) : n(std::move(s)) {}
    std::string_view name() const override { return n; }
  };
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
    EXPECT_EQ(app.error().message, "the app scheme `" + word + "` is not a lower-case scheme name of its own");
  }
  EXPECT_EQ(skiff::Config{}.app_scheme, "skiff");
}

TEST(SemVer, ParsesAndPrints) {
  struct Case {
    const char* text;
    bool ok;
    skiff::SemVer v;
  };
  const Case cases[] = {
      {"0.1.0", true, {0, 1, 0, "", ""}},
      {"1.2.3-rc.1+build.5", true, {1, 2, 3, "rc.1", "build.5"}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"v1.2.3", false, {}},
      {"1.02.3", false, {}},
      {"1.2.3-", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto v = skiff::SemVer::parse(c.text);
    ASSERT_EQ(v.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*v, c.v) << c.text;
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
}

}  // namespace
