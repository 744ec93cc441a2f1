// The cookie store of the http plug-in: its file format read and written.
#include "skiff/plugins/cookie_store.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CookieStore, ReadsWritesAndRejects) {
  EXPECT_TRUE(skiff::plugins::parse_cookie_store("")->empty());
  EXPECT_TRUE(skiff::plugins::parse_cookie_store("\n  \n")->empty());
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

}  // namespace
