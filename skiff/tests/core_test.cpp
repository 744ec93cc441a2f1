// The shell's small parts: Z85 and the invoke key, plug-in names, the app
// scheme's word, semantic versions, the log line on standard error and the
// addresses written into it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "skiff/core/app.hpp"
#include "skiff/core/detail/z85.hpp"
#include "skiff/core/log.hpp"
#include "skiff/core/semver.hpp"
#include "skiff/core/url.hpp"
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

// Every value in a line on standard error comes out with its control
// characters escaped, so that a request path cannot start a forged line or
// drive the terminal; text in any script stays as it is.
TEST(Log, TheStandardErrorSinkEscapesControlCharacters) {
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "asset not found: index.html", "asset not found: index.html"},
      {"a forged line: LF, CR, ESC", "Asset `x\n[ERROR skiff::ipc] FORGED\r\x1b[2J` not found",
       R"(Asset `x\n[ERROR skiff::ipc] FORGED\r\x1b[2J` not found)"},
      {"DEL", "a\x7f.", R"(a\x7f.)"},
      {"other C0: NUL, BEL, TAB, US", std::string("a\0b\x07\t\x1f", 6), R"(a\x00b\x07\t\x1f)"},
      {"C1 (CSI) and a hiding mark", "a\xC2\x9B[2J\xE2\x80\xAE", R"(a\u{009b}[2J\u{202e})"},
      {"a planted name that would end the line: LS, PS, NEL", "blob\xE2\x80\xA8[ERROR x] y\xE2\x80\xA9z\xC2\x85.",
       R"(blob\u{2028}[ERROR x] y\u{2029}z\u{0085}.)"},
      {"the ends of C1", "\xC2\x80\xC2\x9F", R"(\u{0080}\u{009f})"},
      {"bidirectional embeddings, overrides and isolates, each end", "\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
       R"(\u{202a}\u{202e}\u{2066}\u{2069})"},
      {"their neighbours stay: NBSP, U+2027, U+202F, U+206A", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xAA",
       "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xAA"},
      {"UTF-8 of other scripts", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC caf\xC3\xA9"},
      {"bytes that are not UTF-8", "a\xFF\xC3 \xE2\x82", R"(a\xff\xc3 \xe2\x82)"},
      {"cut short before a character, overlong, a surrogate, beyond U+10FFFF: each byte shown",
       "\xF0\x9F\x98x\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80",
       R"(\xf0\x9f\x98x\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80)"},
      {"four-byte characters stay", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {"a backslash, so that escapes cannot be forged", R"(a\nb)", R"(a\\nb)"},
  };
  ::setenv("SKIFF_LOG", "debug", 1);
  skiff::log::install_stderr_sink_from_env();
  ::unsetenv("SKIFF_LOG");
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    skiff::log::write(skiff::log::Level::debug, "skiff::test", c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[DEBUG skiff::test] " + c.shown + "\n") << c.name;
  }
  testing::internal::CaptureStderr();
  skiff::log::write(skiff::log::Level::warn, "skiff::\x1b[2J", "m");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WARN skiff::\\x1b[2J] m\n") << "the target too";
  skiff::log::set_sink({}, skiff::log::Level::error);
}

// Addresses go into log lines without what may carry a credential: the query
// (a storage token's "sig="), the fragment and the user-info.
TEST(Url, RedactedForTheLog) {
  struct Case {
    const char* name;
    std::string url;
    std::string logged;
  };
  const std::string unparsable(skiff::kUnparsableAddress);
  const Case cases[] = {
      {"query with a token",
       "http://127.0.0.1:10000/devstoreaccount1/files/uid/report.pdf?sv=2023-11-03&sp=rcw&sig=SECRET",
       "http://127.0.0.1:10000/devstoreaccount1/files/uid/report.pdf"},
      {"fragment", "orvane://localhost/index.html#/files?sig=SECRET", "orvane://localhost/index.html"},
      {"query and fragment", "https://h.example/p?sig=SECRET#SECRET", "https://h.example/p"},
      {"empty query", "https://h.example/p?", "https://h.example/p"},
      {"user-info", "https://user:SECRET@h.example:8443/p", "https://h.example:8443/p"},
      {"user-info posing as the host", "https://acct.blob.core.windows.net@evil.example/x?sig=SECRET",
       "https://evil.example/x"},
      {"IPv6 host", "http://[::1]:8080/a?sig=SECRET", "http://[::1]:8080/a"},
      {"no query: as given", "https://Acct.example/c/a%20b%0A.txt", "https://Acct.example/c/a%20b%0A.txt"},
      {"relative", "/files/f.pdf?sig=SECRET", "/files/f.pdf"},
      {"empty", "", ""},
      {"unparsable: a space", "http://h.example/a b?sig=SECRET", unparsable},
      {"unparsable: a raw line break", "http://h.example/a\n?sig=SECRET", unparsable},
      {"unparsable: a NUL", std::string("http://h.example/\0?sig=SECRET", 29), unparsable},
      {"unparsable: not an address", "::sig=SECRET", unparsable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skiff::redact_url(c.url), c.logged) << c.name;
  }
}

}  // namespace
