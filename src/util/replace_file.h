// Replacing a file's whole content without ever leaving a truncated file behind: the new content
// is written to a file of its own first, which takes the target's name once it is complete and on
// the disk. A reader sees the old file or the new one, never a part of either.
//
// Where the file system allows it the new file has no name at all until it is complete (an
// unnamed temporary file, linked in at the end), so a program ended midway leaves nothing in the
// folder. Elsewhere it is a hidden sibling named ".{name}.tmp-{pid}-{tag}", and the next start of
// the program removes such files of a process that is gone (remove_abandoned_temp_files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "util/result.h"

namespace util {

// A path beside `target` (same folder, hidden name ".{name}.tmp-{pid}-{tag}") that no file has yet
// and that no other caller in this process will be handed. Fails, with the system's text, when a
// few dozen names in a row are all taken.
util::Result<std::filesystem::path> sibling_temp_path(const std::filesystem::path& target);

// Where a replacement notes, for the moment between naming its new file and renaming it over the
// target, the hidden name it gave the file (".kivo-pending-name.tmp-{pid}-{tag}", holding the
// path): a folder the user chose is never searched, so a start learns from the note what a run
// ended in that moment left there. Empty (the default): nothing is noted.
void set_pending_name_folder(const std::filesystem::path& folder);

// Removes from `folder` the hidden files that sibling_temp_path names for a target called one of
// `names` (and their "-journal", "-wal" and "-shm"), when the process named in them has ended: a
// file that a running program is still writing stays. The same names without a process id, as
// earlier builds made them, go once nothing has written to them for an hour. Anything else in the
// folder is left alone.
// The notes of set_pending_name_folder in `folder` are followed too: the hidden file a note names
// goes with it.
// Reports nothing; what cannot be removed waits for the next call.
void remove_abandoned_temp_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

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

// Writes `bytes` to a new file and gives it the name `target`, replacing what was there. A target
// that is a link is followed, so the file it names gets the content. An existing target keeps its
// permission bits. No folder is created. On failure nothing new remains and the message is the
// system's error text alone, for the caller to frame.
util::Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
util::Status replace_file(const std::filesystem::path& target, std::string_view text);

// The same for a copy of the file `source`, byte for byte. The copy is always readable and writable
// by its owner, even when the source is read-only: a file staged to become the shop's database
// must take writes.
util::Status replace_file_with_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// The file-system steps of a replacement, for tests that end the program at one.
enum class WriteStep {
  CreateFile,  // the new file, unnamed or under its hidden name
  WriteFile,   // its bytes
  SyncFile,    // its bytes onto the disk
  Link,        // the unnamed file gets the name `path`
  Rename,      // the hidden file takes the target's name `path`
  SyncFolder,  // the names in the folder `path` onto the disk
};

// Test seam: called just before each step with the path it concerns. An empty hook (the default)
// watches nothing.
using WriteStepHook = std::function<void(WriteStep step, const std::filesystem::path& path)>;
void set_write_step_hook(WriteStepHook hook);

}  // namespace util
