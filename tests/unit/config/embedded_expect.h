// What the tests of the embedded file table expect of a file, whichever folder it was built from.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace embedded_expect {

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The extension of a key's last part, lower-cased; empty when it has none.
inline std::string lower_extension(const std::string& key) {
  auto name = key.substr(key.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// The types the web view must get for the kinds of file an interface build holds.
inline const std::map<std::string, std::string>& expected_types() {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"ico", "image/vnd.microsoft.icon"},
      {"txt", "text/plain"},
  };
  return types;
}

}  // namespace embedded_expect
