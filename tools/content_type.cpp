/*
 * Picks a type from the file name when its extension is in a fixed table, and from the bytes
 * otherwise. The name wins: a PNG called a.txt is text/plain, its bytes unread. The content route
 * tests binary signatures first, then whether the bytes are text, and last looks for an HTML or
 * SVG opening. Returned views point at string literals, so they outlive the arguments.
 */
#include "content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace gen {

namespace {

// Keep the length equal to the rows: a larger one leaves empty pairs, which would match a path
// with no extension and return an empty type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"xml", "application/xml"},
    {"txt", "text/plain"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
}};

std::string lower_extension(std::string_view path) {
  // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the
  // name.
  auto name = path.substr(path.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
  // The cast matters where char is signed: '\x89' would be negative and never equal the byte 137.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(), [](char m, std::uint8_t b) {
           return static_cast<std::uint8_t>(m) == b;
         });
}

std::string lower_head(std::span<const std::uint8_t> bytes, std::size_t n) {
  std::string head;
  for (std::size_t i = 0; i < bytes.size() && head.size() < n; ++i) {
    if (head.empty() && std::isspace(bytes[i])) continue;  // leading white space tells nothing
    head.push_back(static_cast<char>(std::tolower(bytes[i])));
  }
  return head;
}

// Text is UTF-8 without NUL or other C0 controls besides tab, line feed and carriage return.
bool looks_like_text(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b = bytes[i];
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
      ++i;
      continue;
    }
    // The lead byte tells how many continuation bytes follow: 0xe2 >> 4 is 0xe, so two; a stray
    // continuation byte such as 0x82 gives -1.
    int follow = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xe ? 2 : (b >> 3) == 0x1e ? 3 : -1;
    if (follow < 0 || b == 0xc0 || b == 0xc1 || b > 0xf4) return false;
    if (i + static_cast<std::size_t>(follow) >= bytes.size()) return false;  // cut short
    for (int k = 1; k <= follow; ++k)
      if ((bytes[i + static_cast<std::size_t>(k)] & 0xc0) != 0x80) return false;
    i += static_cast<std::size_t>(follow) + 1;
  }
  return true;
}

std::string_view by_content(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(bytes, "wOF2")) return "font/woff2";
  if (starts_with(bytes, "wOFF")) return "font/woff";
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return "image/gif";
  if (starts_with(bytes, "\xff\xd8\xff")) return "image/jpeg";
  // Bytes 4 to 7 hold the RIFF chunk size, so they are skipped; the size test must precede
  // subspan(8).
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && starts_with(bytes.subspan(8), "WEBP")) return "image/webp";
  if (!looks_like_text(bytes)) return "application/octet-stream";
  // An empty file counts as text and ends as text/plain.
  std::string head = lower_head(bytes, 512);
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || (head.starts_with("<?xml") && head.find("<svg") != std::string::npos))
    return "image/svg+xml";
  return "text/plain";
}

}  // namespace

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  std::string ext = lower_extension(path);
  for (const auto& [known, type] : kByExtension)
    if (ext == known) return type;
  return by_content(bytes);
}

}  // namespace gen
