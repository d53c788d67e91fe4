#include "shell/plugins/updater/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/plugins/updater/os_error.h"

namespace shell::updater {

namespace fs = std::filesystem;

namespace {

struct ReadDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};

// A relative path whose components never climb: no "..", no absolute start, not empty. "." parts
// are harmless and allowed.
bool is_contained_relative(const fs::path& path) {
  if (path.empty() || path.has_root_path()) return false;
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

// Whether the link at `link_path` (relative to the folder) pointing to `target` stays inside the
// folder, reading the target against the link's own folder.
bool link_stays_inside(const fs::path& link_path, const fs::path& target) {
  if (target.empty() || target.has_root_path()) return false;
  int depth = 0;
  fs::path parent = link_path.parent_path();
  for (const auto& part : parent) {
    if (part != "." && !part.empty()) ++depth;
  }
  for (const auto& part : target) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

std::string archive_error(struct archive* a) {
  const char* text = archive_error_string(a);
  int number = archive_errno(a);
  std::string message = text ? text : "unknown archive error";
  if (number > 0) message += " (os error " + std::to_string(number) + ")";
  return message;
}

// Resolves every link under `root` now that the whole tree exists: a link that passes the first
// check may still climb out through another link ("a" -> ".", "b" -> "a/..").
util::Status check_links(const fs::path& root) {
  std::error_code error;
  fs::path canonical_root = fs::canonical(root, error);
  if (error) return util::fail("cannot read the staging folder: " + os_error_text(error));
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_symlink(error)) continue;
    fs::path resolved = fs::weakly_canonical(it->path(), error);
    if (error) return util::fail("cannot resolve the link " + it->path().string() + ": " + os_error_text(error));
    auto [root_end, resolved_it] =
        std::mismatch(canonical_root.begin(), canonical_root.end(), resolved.begin(), resolved.end());
    if (root_end != canonical_root.end()) {
      return util::fail("the update archive's link " + it->path().lexically_relative(root).string() +
                        " leads out of the installation folder");
    }
  }
  if (error) return util::fail("cannot read the staging folder: " + os_error_text(error));
  return util::ok();
}

}  // namespace

util::Status extract_archive(std::span<const std::uint8_t> archive, const fs::path& staging, std::uint64_t size_limit) {
  // The library's link guard refuses a path with any link in it, the staging folder's own
  // ancestors included, so the folder is named by its link-free path.
  std::error_code error;
  const fs::path destination = fs::canonical(staging, error);
  if (error) return util::fail("cannot open the staging folder: " + os_error_text(error));
  std::unique_ptr<struct archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<struct archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return util::fail("the archive reader could not be started");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return util::fail("the update archive cannot be read: " + archive_error(reader.get()));
  }
  // The library's own guards as a second line behind the checks below. Owners are not restored:
  // files of an archive built elsewhere would otherwise belong to a stranger's user id.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  std::uint64_t written = 0;
  bool any = false;
  while (true) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return util::fail("the update archive is damaged: " + archive_error(reader.get()));

    const char* raw_name = archive_entry_pathname(entry);
    fs::path name = raw_name ? raw_name : "";
    if (!is_contained_relative(name)) {
      return util::fail("the update archive's entry " + name.string() + " leads out of the installation folder");
    }
    auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (hardlink) {
      if (!is_contained_relative(hardlink)) {
        return util::fail("the update archive's link " + name.string() + " leads out of the installation folder");
      }
      archive_entry_set_hardlink(entry, (destination / hardlink).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(name, target)) {
        return util::fail("the update archive's link " + name.string() + " leads out of the installation folder");
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return util::fail("the update archive's entry " + name.string() + " is not a file, a folder or a link");
    }
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      written += static_cast<std::uint64_t>(archive_entry_size(entry));
      if (written > size_limit) {
        return util::fail("the update archive unpacks to more than " + std::to_string(size_limit) + " bytes");
      }
    }
    archive_entry_set_pathname(entry, (destination / name).c_str());

    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return util::fail("cannot unpack " + name.string() + ": " + archive_error(writer.get()));
    }
    if (!hardlink && type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          return util::fail("cannot unpack " + name.string() + ": " + archive_error(writer.get()));
        }
      }
      if (status != ARCHIVE_EOF) {
        return util::fail("the update archive is damaged: " + archive_error(reader.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return util::fail("cannot unpack " + name.string() + ": " + archive_error(writer.get()));
    }
    any = true;
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return util::fail("cannot finish unpacking: " + archive_error(writer.get()));
  }
  if (!any) return util::fail("the update archive is empty");
  return check_links(destination);
}

}  // namespace shell::updater
