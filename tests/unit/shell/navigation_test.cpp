/*
 * Fixes which addresses the window may show, which links go to the browser, and what name a
 * download gets. The navigation rules are functions of an address or a request, so tables of
 * inputs are enough for them. The download rules depend on what the folder already holds, so those
 * tests work on real files in a temporary folder that is made and removed around each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "shell/downloads.h"
#include "shell/navigation.h"

namespace shell {
namespace {

TEST(Origin, OnlyOurOwnPagesCount) {
  // Scheme and host must match as a whole, in either letter case. A longer host, a port or a user
  // name makes it a different origin, and so does a missing host as in `kivo:/index.html`. A blob
  // address is not a page, even when it was created by one.
  const std::vector<std::pair<std::string, bool>> app_pages = {
      {"kivo://localhost/", true},
      {"kivo://localhost/index.html", true},
      {"kivo://localhost/index.html#/ayarlar", true},
      {"kivo://localhost/assets/index-TwNfWkNf.js?x=1", true},
      {"KIVO://LOCALHOST/index.html", true},
      {"kivo://localhost.example.com/", false},
      {"kivo://localhost:8080/", false},
      {"kivo://user@localhost/", false},
      {"kivo://evil/index.html", false},
      {"kivo:/index.html", false},
      {"https://localhost/", false},
      {"about:blank", false},
      {"blob:kivo://localhost/0b5e", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& [uri, expected] : app_pages) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(navigation::is_app_page(uri), expected);
  }
}

TEST(Origin, FramesMayLoadOurPagesBlobsAndEmptyDocuments) {
  // Wider than the page check: two exact `about:` documents and blobs are added. A blob is judged
  // by the origin written inside it, so the one from example.com is refused, and `about:config`
  // shows that the `about:` scheme alone is not enough.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"kivo://localhost/index.html", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"blob:kivo://localhost/3bea3937-0918-4aa1-984f-241604537333", true},
      {"blob:https://example.com/3bea", false},
      {"data:text/html,<b>x</b>", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:config", false},
  };
  for (const auto& [uri, expected] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(navigation::may_load(uri), expected);
  }
}

TEST(LinkClicks, FollowTheOpenerRule) {
  using navigation::Verdict;
  struct Case {
    const char* what;
    navigation::Request request;
    Verdict verdict;
  };
  // The base case is a plain left click with no modifier; each row changes just what it is about.
  auto link = [](const char* uri) {
    navigation::Request r;
    r.uri = uri;
    r.link_click = true;
    r.button = 1;
    return r;
  };
  // Takes the request by value, so a change stays within its own row.
  auto with = [](navigation::Request r, auto change) {
    change(r);
    return r;
  };
  // An outside address opens in the browser when a link click asks for it by new window, control
  // or shift, with button 0 or 1 and neither alt nor super held. Without such a sign it is
  // refused, not loaded. Our own pages load in place even with control held, but are refused when
  // they ask for a new window.
  const std::vector<Case> cases = {
      {"our own route", link("kivo://localhost/index.html#/kasa"), Verdict::Load},
      {"a plain click to the web stays refused", link("https://wa.me/90555"), Verdict::Refuse},
      {"new window to the web", with(link("https://wa.me/90555"), [](auto& r) { r.new_window = true; }),
       Verdict::OpenInBrowser},
      {"control click", with(link("https://example.com"), [](auto& r) { r.control = true; }), Verdict::OpenInBrowser},
      {"shift click to mail", with(link("mailto:a@b.c"), [](auto& r) { r.shift = true; }), Verdict::OpenInBrowser},
      {"new window to tel", with(link("tel:+90555"), [](auto& r) { r.new_window = true; }), Verdict::OpenInBrowser},
      {"keyboard activated new-window link",
       with(link("https://example.com"),
            [](auto& r) {
              r.new_window = true;
              // Button 0 stands for activation without a mouse button and must count like the left
              // one.
              r.button = 0;
            }),
       Verdict::OpenInBrowser},
      {"middle button",
       with(link("https://example.com"),
            [](auto& r) {
              // The new-window flag alone would open the browser; the button is what turns the
              // verdict to refusal.
              r.new_window = true;
              r.button = 2;
            }),
       Verdict::Refuse},
      {"control with alt",
       with(link("https://example.com"),
            [](auto& r) {
              r.control = true;
              // Alt cancels the request that control alone would have made.
              r.alt = true;
            }),
       Verdict::Refuse},
      {"new window with super",
       with(link("https://example.com"),
            [](auto& r) {
              r.new_window = true;
              r.super = true;
            }),
       Verdict::Refuse},
      {"new window to a file", with(link("file:///etc/passwd"), [](auto& r) { r.new_window = true; }), Verdict::Refuse},
      {"control click on our own route stays in the window",
       with(link("kivo://localhost/index.html#/kasa"), [](auto& r) { r.control = true; }), Verdict::Load},
      {"new window to our own route", with(link("kivo://localhost/x"), [](auto& r) { r.new_window = true; }),
       Verdict::Refuse},
      {"script opening a window",
       with(link("https://example.com"),
            [](auto& r) {
              r.new_window = true;
              // Same address and flag as the accepted rows, but no click by the user, so a script
              // cannot open the browser on its own.
              r.link_click = false;
            }),
       Verdict::Refuse},
      {"script navigating away", with(link("https://example.com"), [](auto& r) { r.link_click = false; }), Verdict::Refuse},
      {"a download link", link("blob:kivo://localhost/3bea3937"), Verdict::Load},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(navigation::judge(c.request), c.verdict);
  }
}

class DownloadNames : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time out of each other's folder.
  // Clearing it first removes files left by an earlier run that had the same id and did not
  // finish.
  DownloadNames() : folder(std::filesystem::temp_directory_path() / ("kivo-downloads-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~DownloadNames() override { std::filesystem::remove_all(folder); }
  // The temporary stream closes at the end of the statement, so the file exists on disk when this
  // returns.
  void touch(const std::string& name) { std::ofstream(folder / name) << "x"; }
  std::filesystem::path folder;
};

TEST_F(DownloadNames, NeverReplaceAFile) {
  touch("kasa-2025-01.csv");
  touch("kasa-2025-01 (1).csv");
  touch("rapor");
  touch("arsiv.tar.gz");
  // The counter goes up until a name is free: the plain name and (1) are taken for kasa-2025-01,
  // so it gets (2). It is placed before the last extension only, hence `arsiv.tar (1).gz`, and at
  // the end when there is none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"yeni.csv", "yeni.csv"},
      {"kasa-2025-01.csv", "kasa-2025-01 (2).csv"},
      {"rapor", "rapor (1)"},
      {"arsiv.tar.gz", "arsiv.tar (1).gz"},
  };
  for (const auto& [suggested, expected] : cases) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(downloads::destination(folder, suggested), folder / expected);
  }
}

TEST_F(DownloadNames, StayInsideTheFolder) {
  // Only the part after the last slash or backslash is kept. Control characters are dropped, and
  // surrounding spaces and the leading dot are stripped, so `  .gizli  ` becomes `gizli`. When
  // nothing usable remains, as with `..` or an empty text, the name is `download`.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../../etc/passwd", "passwd"},
      {"/tmp/x.pdf", "x.pdf"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},
      {"", "download"},
      {"  .gizli  ", "gizli"},
      {"sat\nis.pdf", "satis.pdf"},
  };
  for (const auto& [suggested, expected] : cases) {
    SCOPED_TRACE(suggested);
    auto path = downloads::destination(folder, suggested);
    EXPECT_EQ(path, folder / expected);
    // States the rule itself apart from the table: whatever was suggested, the result lies
    // directly in the folder.
    EXPECT_EQ(path.parent_path(), folder);
  }
}

TEST_F(DownloadNames, ADownloadStillBeingWrittenCountsAsTaken) {
  // Its file does not exist yet; a second download of the same name must not pick it.
  std::set<std::filesystem::path> in_flight = {folder / "kasa.csv", folder / "kasa (1).csv"};
  // Neither name is on disk, so (2) can only come from the set. The unrelated name below keeps its
  // plain form, which shows the set is matched by full path.
  EXPECT_EQ(downloads::destination(folder, "kasa.csv", in_flight), folder / "kasa (2).csv");
  EXPECT_EQ(downloads::destination(folder, "rapor.pdf", in_flight), folder / "rapor.pdf");
}

TEST_F(DownloadNames, ADanglingLinkCountsAsTaken) {
  // The link's target does not exist. A check that follows links would call the name free, so the
  // link itself has to be looked at, or the download would be written through it.
  std::filesystem::create_symlink(folder / "nowhere", folder / "fis.pdf");
  EXPECT_EQ(downloads::destination(folder, "fis.pdf"), folder / "fis (1).pdf");
}

}  // namespace
}  // namespace shell
