// Content types that the generator stores for a file, by extension and by the file's first bytes.

#include <gtest/gtest.h>

#include <string>

#include "content_type.h"

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContentType, ByExtensionThenByContent) {
  struct Case {
    std::string_view path;
    std::string_view content;
    std::string_view type;
  };
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/a/B.HTML", "", "text/html"},
      {"/assets/index-TwNfWkNf.js", "", "text/javascript"},
      {"/assets/x.mjs", "", "text/javascript"},
      {"/assets/index-D4Bjn-Ob.css", "", "text/css"},
      {"/assets/kivologo-CDJDX7G6.png", "", "image/png"},
      {"/vite.svg", "", "image/svg+xml"},
      {"/assets/fira-sans-latin-400-normal-a0AnQzuD.woff2", "", "font/woff2"},
      {"/assets/fira-sans-latin-400-normal-66xCkunx.woff", "", "font/woff"},
      {"/manifest.webmanifest", "", "application/manifest+json"},
      {"/x.json", "", "application/json"},
      {"/favicon.ico", "", "image/vnd.microsoft.icon"},
      // the extension wins over the content
      {"/trick.css", "\x89PNG\r\n\x1a\n", "text/css"},
      // no extension, or one that tells nothing: the bytes decide
      {"/noext", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"/noext", "wOF2rest", "font/woff2"},
      {"/noext", "wOFFrest", "font/woff"},
      {"/noext", "GIF89a...", "image/gif"},
      {"/noext", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"/noext", std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/noext", "  \n<!DOCTYPE html><html>", "text/html"},
      {"/noext", "<html><body>", "text/html"},
      {"/noext", "<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"/noext", "<?xml version=\"1.0\"?>\n<svg/>", "image/svg+xml"},
      {"/noext", "<?xml version=\"1.0\"?>\n<feed/>", "text/plain"},
      {"/noext", "düz metin\r\n\tikinci satır", "text/plain"},
      {"/noext", "", "text/plain"},
      {"/.hidden", "düz", "text/plain"},  // a leading dot starts a name, not an extension
      {"/file.unknownext", "plain", "text/plain"},
      {"/noext", std::string_view("a\0b", 3), "application/octet-stream"},
      {"/noext", "bozuk \xc3", "application/octet-stream"},        // cut-short UTF-8
      {"/noext", "bozuk \xc3\x28", "application/octet-stream"},    // bad continuation byte
      {"/noext", "\xc0\xaf", "application/octet-stream"},          // over-long form
      {"/noext", "\xf5\x80\x80\x80", "application/octet-stream"},  // beyond U+10FFFF
      {"/noext", "\xf0\x9f\x93\xb1 telefon", "text/plain"},        // four-byte sequence
  };
  for (const auto& c : cases)
    EXPECT_EQ(gen::content_type(c.path, bytes_of(c.content)), c.type) << c.path << " / " << c.content;
}

}  // namespace
