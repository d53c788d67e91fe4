// What the file commands accept as a place to write: a path that names a file inside a folder.
#pragma once

#include <filesystem>

namespace store {

// True when `target` ends in a file name (not "..", not ".", not a root) and has a parent; a bare
// name counts, its parent being the current folder. Trailing separators and "." steps are not a
// name of their own: "out/" and "out/." name "out".
bool names_a_file(const std::filesystem::path& target);

// The folder a file written at `target` lands in, where siblings of it are made.
std::filesystem::path folder_of(const std::filesystem::path& target);

}  // namespace store
