// Unpacking an update archive (tar.gz) into a staging folder, refusing every entry that could
// write outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "util/result.h"

namespace shell::updater {

// Unpacks the gzip-compressed tar `archive` into the existing, empty folder `destination`.
// Refused, before anything of the entry is written: an absolute path, a path with a ".."
// component, a symbolic link whose target is absolute or leads out of the folder, a hard link to
// such a path, and any entry that is not a file, a folder or a link. After unpacking, every link
// in the folder is resolved once more and must stay inside (links that chain through links).
// Permission bits are kept; owners are not. At most `size_limit` bytes of file content are written,
// so that a small archive cannot fill the disk. Fails with a message naming the entry, or with
// the system's "(os error N)" text; what was written is left for the caller to remove.
util::Status extract_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
                             std::uint64_t size_limit);

}  // namespace shell::updater
