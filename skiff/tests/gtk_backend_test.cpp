// The GTK backend's decisions that need no display: where a navigation goes,
// where a download lands (under which name), and where the engine is looked
// for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "skiff/core/text.hpp"
#include "skiff/platform/gtk/gtk_internal.hpp"
#include "skiff/tests/support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using skiff::gtk::NavigationChoice;

TEST(GtkNavigation, PageOriginLoadsFollowedWebLinksDownloadUnlessTheyNameAControlEverythingElseIsDropped) {
  struct Case {
    const char* uri;
    bool by_user;
    NavigationChoice want;
  };
  const Case cases[] = {
      {"skiff://localhost/index.html#/files", false, NavigationChoice::load},
      {"SKIFF://LOCALHOST/index.html", true, NavigationChoice::load},
      {"about:blank", false, NavigationChoice::load},
      {"blob:skiff://localhost/0b0c", true, NavigationChoice::load},
      {"https://acct.blob.core.windows.net/c/f.pdf?sv=1", true, NavigationChoice::download},
      {"http://127.0.0.1:10000/devstoreaccount1/c/f.txt", true, NavigationChoice::download},
      // a path that decodes to a control character would reach a header as the file's name
      {"http://127.0.0.1:10000/devstoreaccount1/c/a%0Ab.txt?sv=1", true, NavigationChoice::refuse},
      {"https://acct.blob.core.windows.net/c/r%0d.pdf", true, NavigationChoice::refuse},
      {"https://acct.blob.core.windows.net/c/t%09ab%7F.pdf", true, NavigationChoice::refuse},
      {"https://acct.blob.core.windows.net/c/nul%00.pdf", true, NavigationChoice::refuse},
      {"https://acct.blob.core.windows.net/c%0A/", true, NavigationChoice::refuse},
      // only the path names the file: a query or fragment with such bytes, other text, an
      // escape that is not one, and no path at all still download
      {"https://acct.blob.core.windows.net/c/f.pdf?sig=%0A%0D#%0A", true, NavigationChoice::download},
      {"https://acct.blob.core.windows.net?x=/%0A", true, NavigationChoice::download},
      {"https://acct.blob.core.windows.net/c/%D0%9E %25%0.pdf", true, NavigationChoice::download},
      {"https://acct.blob.core.windows.net", true, NavigationChoice::download},
      // not followed by the user (scripts, frames): the page stays, nothing is fetched
      {"https://example.org/", false, NavigationChoice::ignore},
      {"https://example.org/a%0Ab", false, NavigationChoice::ignore},
      // another host on the app scheme, a look-alike host, other schemes
      {"skiff://other/index.html", true, NavigationChoice::ignore},
      {"skiff://localhost.evil/index.html", true, NavigationChoice::ignore},
      {"ipc://localhost/greet", true, NavigationChoice::ignore},
      {"file:///etc/passwd", true, NavigationChoice::ignore},
      {"mailto:a@b.c", true, NavigationChoice::ignore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skiff::gtk::choose_navigation(c.uri, c.by_user, "skiff://localhost"), c.want)
        << c.uri << " by_user=" << c.by_user;
  }
}

// What a scheme answer may carry as a header's name or value: the HTTP
// library refuses a line break (with an assertion), and a NUL would cut it.
TEST(GtkSchemes, HeaderTextHoldsNoLineBreakOrNul) {
  struct Case {
    std::string_view text;
    bool fits;
  };
  const Case cases[] = {
      {"", true},
      {"orvane://localhost", true},
      {"default-src 'self'; img-src data:\t\x7f", true},
      {"a\nb", false},
      {"a\rb", false},
      {"ok\r\n", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skiff::gtk::fits_header(c.text), c.fits) << skiff::printable(c.text);
  }
}

TEST(GtkDownloads, SuggestedNamesStayInTheFolderAndNeverReplaceAFile) {
  testsupport::TempDir dir;
  const fs::path& d = dir.path();
  EXPECT_EQ(skiff::gtk::download_destination(d, "report.pdf"), d / "report.pdf");
  EXPECT_EQ(skiff::gtk::download_destination(d, "../../.bashrc"), d / "bashrc");
  EXPECT_EQ(skiff::gtk::download_destination(d, "a/b\\c.txt"), d / "c.txt");
  EXPECT_EQ(skiff::gtk::download_destination(d, ""), d / "download");
  EXPECT_EQ(skiff::gtk::download_destination(d, "..."), d / "download");
  std::ofstream(d / "report.pdf") << "x";
  std::ofstream(d / "report (1).pdf") << "x";
  EXPECT_EQ(skiff::gtk::download_destination(d, "report.pdf"), d / "report (2).pdf");
}

// A suggested name longer than the file system takes (255 bytes here, less
// the suffix of the engine's file while it downloads) is shortened so that
// the download lands, keeping its extension.
TEST(GtkDownloads, LongNamesAreShortenedKeepingTheirExtension) {
  testsupport::TempDir dir;
  const fs::path& d = dir.path();
  const std::size_t longest = 255 - skiff::gtk::kDownloadPartSuffix.size();
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += e_acute;
  struct Case {
    std::string suggested;
    std::string want;  // the name, or "" when only the rules below are checked
    std::string ext;
  };
  const Case cases[] = {
      {std::string(longest - 4, 'a') + ".pdf", std::string(longest - 4, 'a') + ".pdf", ".pdf"},  // fits exactly
      {std::string(300, 'a') + ".pdf", std::string(longest - 4, 'a') + ".pdf", ".pdf"},
      {std::string(300, 'a') + ".tar.gz", std::string(longest - 3, 'a') + ".gz", ".gz"},
      {accents + ".txt", "", ".txt"},                                            // cut between characters
      {"x." + std::string(300, 'y'), "x." + std::string(longest - 2, 'y'), ""},  // no extension to keep
      {std::string(longest - 6, 'a') + "     .pdf", std::string(longest - 6, 'a') + ".pdf", ".pdf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path folder = d / std::to_string(++n);
    fs::create_directories(folder);
    for (int copy = 0; copy < 3; ++copy) {
      fs::path got = skiff::gtk::download_destination(folder, c.suggested);
      const std::string name = got.filename().string();
      EXPECT_EQ(got.parent_path(), folder);
      EXPECT_LE(name.size(), longest) << name;
      EXPECT_TRUE(name.ends_with(c.ext)) << name;
      if (copy == 0 && !c.want.empty()) {
        EXPECT_EQ(name, c.want);
      }
      if (copy > 0) {
        EXPECT_NE(name.find(" (" + std::to_string(copy) + ")"), std::string::npos) << name;
      }
      EXPECT_TRUE(skiff::is_utf8(name)) << name;
      fs::path part = got;
      part += std::string(skiff::gtk::kDownloadPartSuffix);
      std::ofstream(part) << "landing";
      ASSERT_TRUE(fs::exists(part)) << "the download cannot be written as " << part.filename();
      fs::rename(part, got);
    }
  }
}

TEST(GtkEngine, TheEngineIsLookedForWhereTheOverrideSays) {
  testsupport::TempDir dir;
  ::setenv(skiff::gtk::kEngineDirEnv, dir.path().c_str(), 1);
  EXPECT_EQ(skiff::gtk::engine_dir(), dir.path());
  EXPECT_FALSE(skiff::gtk::engine_usable(dir.path()));
  for (const char* name : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
    std::ofstream(dir.path() / name) << "#!/bin/sh\n";
  }
  EXPECT_FALSE(skiff::gtk::engine_usable(dir.path())) << "helpers that cannot be run";
  for (const char* name : {"WebKitWebProcess", "WebKitNetworkProcess"}) {
    fs::permissions(dir.path() / name, fs::perms::owner_exec, fs::perm_options::add);
  }
  EXPECT_TRUE(skiff::gtk::engine_usable(dir.path()));
  ::unsetenv(skiff::gtk::kEngineDirEnv);
  // By default: beside the loaded engine library, where it is installed here.
  EXPECT_TRUE(skiff::gtk::engine_usable(skiff::gtk::engine_dir())) << skiff::gtk::engine_dir();
}

}  // namespace
