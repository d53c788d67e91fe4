// Replacing a file's whole content without ever leaving a truncated file behind: the new content
// goes to a sibling file first, which is renamed over the target once it is complete. A reader
// sees the old file or the new one, never a part of either.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "util/result.h"

namespace util {

// A path beside `target` (same folder, hidden name) that no file has yet and that no other caller
// in this process will be handed.
std::filesystem::path sibling_temp_path(const std::filesystem::path& target);

// Creates `path`, which must not exist yet, with the permission bits `mode` (before the umask) and
// writes `bytes` to it; with `sync`, the content is on disk before this returns. On failure no part
// of the file remains and the message is the system's error text alone.
util::Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                            std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_write |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_write,
                            bool sync = false);

// Writes `bytes` to a sibling of `target` and renames it over `target`. A target that is a link is
// followed, so the file it names gets the content. An existing target keeps its permission bits.
// No folder is created. On failure the sibling is removed and the message is the system's error
// text alone, for the caller to frame.
util::Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
util::Status replace_file(const std::filesystem::path& target, std::string_view text);

// The same for a copy of the file `source`, byte for byte. The copy is always readable and writable
// by its owner, even when the source is read-only: a file staged to become the shop's database
// must take writes.
util::Status replace_file_with_copy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace util
