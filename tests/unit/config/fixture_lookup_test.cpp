// The lookup's fallback order, path decoding and content types, on the fixture folder's table:
// it holds the cases a real interface build does not (a page beside index.html, a folder with an
// index page, files without an extension, a name outside ASCII, an empty file).

#include <gtest/gtest.h>

#include <string>

#include "config/embedded_expect.h"
#include "shell/assets.h"

namespace {

using shell::assets::Asset;

std::string served_path(std::string_view request) {
  const Asset* a = shell::assets::lookup(request);
  return a ? std::string(a->path) : "(none)";
}

TEST(FixtureLookup, FallbackOrder) {
  struct Case {
    std::string_view request;
    std::string_view served;
  };
  const Case cases[] = {
      // the path itself
      {"/hakkinda.html", "/hakkinda.html"},
      {"/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
      {"assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
      // then with ".html" added, before "/index.html" (both exist for "hakkinda")
      {"/hakkinda", "/hakkinda.html"},
      {"/hakkinda/", "/hakkinda.html"},
      {"/hakkinda/index.html", "/hakkinda/index.html"},
      // then with "/index.html" added
      {"/belgeler", "/belgeler/index.html"},
      {"/belgeler/", "/belgeler/index.html"},
      {"/belgeler/index", "/belgeler/index.html"},
      // and last the page
      {"/belgeler/yok", "/index.html"},
      {"/hakkinda.html/", "/hakkinda.html"},
      {"/hakkinda.htm", "/index.html"},
      {"/ASSETS/app-Ab12Cd34.js", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      // percent-escapes are decoded before the lookup
      {"/%C3%BCr%C3%BCn%20listesi.txt", "/ürün listesi.txt"},
      {"/%c3%bcr%c3%bcn%20listesi.txt", "/ürün listesi.txt"},
      {"/assets%2Fapp-Ab12Cd34.js", "/assets/app-Ab12Cd34.js"},
      {"/hakk%69nda", "/hakkinda.html"},
      {"/ürün listesi.txt", "/ürün listesi.txt"},
      // a plus is not a space in a path
      {"/%C3%BCr%C3%BCn+listesi.txt", "/index.html"},
      // a malformed escape matches no file
      {"/hakkinda%", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(served_path(c.request), c.served) << "request " << c.request;
}

TEST(FixtureLookup, ContentTypes) {
  struct Case {
    std::string_view path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/assets/BUYUK.PNG", "image/png"},  // extensions are read case-insensitively
      {"/site.webmanifest", "application/manifest+json"},
      {"/ham/png-imza", "image/png"},  // no extension: the bytes tell
      {"/ham/svg-imza", "image/svg+xml"},
      {"/ham/duz-metin", "text/plain"},
      {"/ham/ikili", "application/octet-stream"},
      {"/tum-baytlar.bin", "application/octet-stream"},
      {"/bos.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    const Asset* a = shell::assets::lookup(c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->path, c.path);
    EXPECT_EQ(a->mime, c.type) << c.path;
  }
}

TEST(FixtureLookup, AnEmptyFileDecompressesToNothing) {
  const Asset* a = shell::assets::lookup("/bos.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 0u);
  EXPECT_GT(a->brotli_size, 0u);
  EXPECT_TRUE(shell::assets::decompress(*a).empty());
}

TEST(FixtureLookup, EveryByteValueSurvivesTheGeneratedSource) {
  const Asset* a = shell::assets::lookup("/tum-baytlar.bin");
  ASSERT_NE(a, nullptr);
  auto bytes = shell::assets::decompress(*a);
  ASSERT_GE(bytes.size(), 512u);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(bytes[static_cast<std::size_t>(v)], v);
}

TEST(FixtureLookup, EachCallDecompressesAFreshCopy) {
  const Asset* a = shell::assets::lookup("/index.html");
  ASSERT_NE(a, nullptr);
  auto first = shell::assets::decompress(*a);
  first.assign(first.size(), 0);
  EXPECT_EQ(shell::assets::decompress(*a), embedded_expect::read_file(std::string(KIVO_EMBEDDED_DIST) + "/index.html"));
}

}  // namespace
