// What the real interface build must look like once embedded: every file of a kind the web view
// is given a known type for, and the page as the interface's build wrote it.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "config/embedded_expect.h"
#include "shell/assets.h"

namespace {

using shell::assets::Asset;

TEST(InterfaceBuild, EveryFileIsOfAKindWithAKnownType) {
  for (const Asset& a : shell::assets::all()) {
    std::string ext = embedded_expect::lower_extension(std::string(a.path));
    EXPECT_TRUE(embedded_expect::expected_types().contains(ext)) << a.path << ": the web view would get " << a.mime;
  }
}

TEST(InterfaceBuild, ThePageCarriesNoPolicyAndLoadsItsBundleFromTheTable) {
  const Asset* page = shell::assets::lookup("/");
  ASSERT_NE(page, nullptr);
  auto bytes = shell::assets::decompress(*page);
  std::string html(bytes.begin(), bytes.end());
  EXPECT_EQ(html.find("Content-Security-Policy"), std::string::npos);
  // Each script and style sheet the page names must be in the table, not fall back to the page.
  for (std::string_view attribute : {"src=\"", "href=\""}) {
    for (auto at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      auto start = at + attribute.size();
      std::string target = html.substr(start, html.find('"', start) - start);
      if (target.find("://") != std::string::npos) continue;
      const Asset* asset = shell::assets::lookup(target);
      ASSERT_NE(asset, nullptr) << target;
      EXPECT_NE(asset->path, "/index.html") << target << " is not in the table";
    }
  }
}

// The interface loads its pages as chunks of their own, named by the scripts that import them. A
// chunk missing from the table would be answered with the page instead and fail to load as a
// module, so every script file a script names must be in the table, served as a script.
TEST(InterfaceBuild, EveryChunkAScriptImportsIsInTheTableAsAScript) {
  const std::regex reference(R"re(["'`](\./|assets/)([A-Za-z0-9_.-]+\.js)["'`])re");
  std::set<std::string> named;
  for (const Asset& a : shell::assets::all()) {
    if (embedded_expect::lower_extension(std::string(a.path)) != "js") continue;
    auto bytes = shell::assets::decompress(a);
    const std::string script(bytes.begin(), bytes.end());
    for (std::sregex_iterator it(script.begin(), script.end(), reference), end; it != end; ++it) {
      named.insert("/assets/" + (*it)[2].str());
    }
  }
  EXPECT_FALSE(named.empty()) << "no script names another: the pages are not split";
  for (const std::string& key : named) {
    SCOPED_TRACE(key);
    const Asset* chunk = shell::assets::lookup(key);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->path, key) << "answered with another file";
    EXPECT_EQ(chunk->mime, "text/javascript");
  }
}

}  // namespace
