/*
 * Picks a free path for a download: the suggested name is cleaned, then numbered until neither the
 * disk nor the set of running downloads holds it. No file is created here, so the caller must keep
 * a returned path in that set until its file exists.
 */
#include "shell/downloads.h"

#include <string>
#include <system_error>

namespace shell::downloads {

namespace {

// The page chooses the name, so anything that could leave the folder or hide the file is removed.
std::string safe_file_name(std::string_view suggested) {
  // Both separators count on every platform: "..\a/.b.txt" becomes ".b.txt" here and "b.txt" once
  // leading dots go.
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    // The cast keeps UTF-8 bytes, which would be negative where char is signed.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) name.push_back(c);
  }
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(name.begin());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? std::string("download") : name;
}

// symlink_status does not follow links, so a dangling link still counts as taken.
bool exists_on_disk(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

}  // namespace

std::filesystem::path destination(const std::filesystem::path& folder, std::string_view suggested,
                                  const std::set<std::filesystem::path>& in_flight) {
  auto taken = [&](const std::filesystem::path& path) { return in_flight.contains(path) || exists_on_disk(path); };
  std::string name = safe_file_name(suggested);
  std::filesystem::path first = folder / name;
  if (!taken(first)) return first;
  // Only the last extension is split off: "a.tar.gz" becomes "a.tar (1).gz".
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (unsigned n = 1;; ++n) {
    std::filesystem::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace shell::downloads
