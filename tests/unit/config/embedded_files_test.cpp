// Every file of an interface build folder against the table compiled from it. Built twice: against
// the real interface build, and against the fixture folder (KIVO_EMBEDDED_DIST names the folder).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "config/embedded_expect.h"
#include "shell/assets.h"

namespace fs = std::filesystem;
using embedded_expect::read_file;
using shell::assets::Asset;

namespace {

const fs::path kDist = KIVO_EMBEDDED_DIST;

// Every regular file of the folder, keyed as the window asks for it.
std::map<std::string, fs::path> dist_files() {
  std::map<std::string, fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist))
    if (entry.is_regular_file()) files["/" + entry.path().lexically_relative(kDist).generic_string()] = entry.path();
  return files;
}

TEST(EmbeddedFiles, TableHoldsExactlyTheFilesOfTheBuild) {
  auto files = dist_files();
  std::set<std::string> on_disk, embedded;
  for (const auto& [key, path] : files) on_disk.insert(key);
  for (const Asset& a : shell::assets::all()) embedded.insert(std::string(a.path));
  EXPECT_EQ(embedded, on_disk);
  EXPECT_EQ(shell::assets::all().size(), files.size()) << "a key appears twice";
}

TEST(EmbeddedFiles, EveryFileIsFoundByItsPathAndDecompressesToItsBytes) {
  for (const auto& [key, path] : dist_files()) {
    SCOPED_TRACE(key);
    const Asset* asset = shell::assets::lookup(key);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, key);
    auto bytes = read_file(path);
    EXPECT_EQ(asset->size, bytes.size());
    EXPECT_EQ(shell::assets::decompress(*asset), bytes);
  }
}

TEST(EmbeddedFiles, EveryFileOfAKnownKindHasTheTypeTheWebViewNeeds) {
  std::size_t checked = 0;
  for (const Asset& a : shell::assets::all()) {
    const auto& types = embedded_expect::expected_types();
    auto expected = types.find(embedded_expect::lower_extension(std::string(a.path)));
    if (expected == types.end()) continue;
    SCOPED_TRACE(std::string(a.path));
    EXPECT_EQ(a.mime, expected->second);
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

TEST(EmbeddedFiles, EveryStreamIsCompressedNotACopy) {
  // A table that stored the raw bytes would pass the byte comparison if decompress() only copied.
  for (const Asset& a : shell::assets::all()) {
    if (a.size < 64) continue;
    SCOPED_TRACE(std::string(a.path));
    auto bytes = shell::assets::decompress(a);
    EXPECT_FALSE(a.brotli_size == bytes.size() && std::equal(bytes.begin(), bytes.end(), a.brotli));
  }
}

TEST(EmbeddedFiles, RequestsThatNameNoFileAnswerWithThePage) {
  const Asset* page = shell::assets::lookup("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->path, "/index.html");
  for (std::string_view request : {"", "/", "index.html", "/ayarlar", "/telefonlar/", "/satislar/42",
                                   "/assets/yok-00000000.js", "/assets/", "//", "/%", "/%zz", "/a%2"}) {
    SCOPED_TRACE(std::string(request));
    EXPECT_EQ(shell::assets::lookup(request), page);
  }
}

TEST(EmbeddedFiles, ThePageIsServedAsStored) {
  const Asset* page = shell::assets::lookup("/");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_EQ(shell::assets::decompress(*page), read_file(kDist / "index.html"));
}

}  // namespace
