// The interface's files, compressed into the binary at build time and served to the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace shell::assets {

// One embedded file: its key (a path from the interface's root, beginning with "/"), its content
// type, its Brotli stream and the length of the original bytes.
struct Asset {
  std::string_view path;
  std::string_view mime;
  const std::uint8_t* brotli;
  std::size_t brotli_size;
  std::size_t size;
};

// The file that answers a request path ("/", "/assets/x.js", "/ayarlar", "%2Fa%20b"). A trailing
// "/" is dropped and percent-escapes are decoded; an empty path means "index.html". A missing key is
// tried again with ".html" added, then with "/index.html" added, and last "index.html" itself, so
// every request is answered while the table holds "/index.html". Constant time in the table size.
const Asset* lookup(std::string_view request_path);

// The original bytes of an embedded file. Each call decompresses anew; nothing is cached.
std::vector<std::uint8_t> decompress(const Asset& asset);

// Every embedded file, in no particular order.
std::span<const Asset> all();

}  // namespace shell::assets
