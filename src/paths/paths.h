// Where the application keeps its own files. Every function here only computes a path: nothing is
// created, nothing is checked, nothing fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/identity.h"

namespace paths {

// The value of HOME, read anew at every call; "." (the working directory) when HOME is unset or
// is not valid UTF-8.
std::filesystem::path home_dir();

// HOME/Library/Application Support/riv.ovadadurav.azo: the shop database, the shop profile, the
// server's certificate folder and the log folder live here.
std::filesystem::path app_data_dir();

// The data folder joined with "certs".
std::filesystem::path certs_dir();

// The data folder joined with "logs".
std::filesystem::path logs_dir();

// The path as UTF-8 text for people to read: every byte sequence that is not valid UTF-8 becomes
// U+FFFD, one replacement per maximal invalid subpart.
std::string to_text(const std::filesystem::path& path);

// The same replacement over any byte string.
std::string utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace paths
