/*
 * Gives the updater tests their files: gzip-compressed tar archives built in memory with
 * libarchive, temporary folders that remove themselves, and small helpers to write, read and list
 * files. make_tar_gz can also write links, folders and FIFOs, so archives need not consist of
 * plain files. tree_of turns a folder into a sorted list of strings that a test can compare in one
 * step.
 */
#include "updater/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace updater_test {

namespace fs = std::filesystem;

namespace {

// libarchive hands over the output block by block, with `user` pointing to the string in
// make_tar_gz. Returning the full size reports the block as completely written.
la_ssize_t append_to(struct archive*, void* user, const void* data, std::size_t size) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // Turns off padding of the last block, so the string ends where the gzip data ends.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &out, nullptr, append_to, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error("tar: open");
  }
  for (const auto& item : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_perm(entry, item.mode);
    // A fixed time keeps the headers from changing with the moment of the test run.
    archive_entry_set_mtime(entry, 1767225600, 0);
    switch (item.kind) {
      case TarEntry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size goes into the tar header, so it has to be set before the header is written, and
        // the data below must match it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::kFolder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.target.c_str());
        break;
      case TarEntry::kHardlink:
        // A hard link is written as a regular file that names its target; it has no size and gets
        // no data.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.target.c_str());
        break;
      case TarEntry::kFifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error("tar: header " + item.name);
    if (item.kind == TarEntry::kFile && !item.content.empty()) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and flushes the compressor into `out`, so it must happen
  // before `out` is returned.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so `pattern` holds the real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "kivo-updater-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full access to the top folder again, in case a test took it away, since
  // removal needs it. Both calls take an error code because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::string& content, int mode) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary that is closed at the end of the statement, so the content is on
  // file before the mode changes. An existing file is overwritten.
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> items;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).string();
    // Links are tested first because is_directory follows them, and a link to a folder would
    // otherwise be listed as a folder. They appear as "name -> target".
    if (it->is_symlink()) {
      name += " -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      name += "/";
    }
    items.push_back(name);
  }
  // Directory iteration has no fixed order, so the list is sorted to make comparisons dependable.
  std::sort(items.begin(), items.end());
  return items;
}

}  // namespace updater_test
