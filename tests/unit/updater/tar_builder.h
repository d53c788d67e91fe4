// Builds tar.gz archives in memory for the tests, including entries no honest release holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace updater_test {

struct TarEntry {
  enum Kind { kFile, kFolder, kSymlink, kHardlink, kFifo } kind = kFile;
  std::string name;
  std::string content;  // a file's bytes
  std::string target;   // a link's target
  int mode = 0644;
};

inline TarEntry file(std::string name, std::string content, int mode = 0644) {
  return {TarEntry::kFile, std::move(name), std::move(content), "", mode};
}
inline TarEntry folder(std::string name) { return {TarEntry::kFolder, std::move(name), "", "", 0755}; }
inline TarEntry symbolic_link(std::string name, std::string target) {
  return {TarEntry::kSymlink, std::move(name), "", std::move(target), 0777};
}
inline TarEntry hard_link(std::string name, std::string target) {
  return {TarEntry::kHardlink, std::move(name), "", std::move(target), 0644};
}

// A text's bytes, as the updater's functions take an archive.
inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The gzip-compressed tar of `entries`, in that order.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A fresh empty temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& content, int mode = 0644);
std::string read_file(const std::filesystem::path& path);
// Every path under `root`, relative, with "/" after folders and " -> target" after links, sorted.
std::vector<std::string> tree_of(const std::filesystem::path& root);

}  // namespace updater_test
