// The preferences file: one flat JSON object in HOME/Library/Preferences, shared by the start-up
// and the mobile access server. Every call reads or rewrites the whole file; nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace registry::other {

// Key -> value of the file's object. Ordered by the keys' bytes, which is also the written order.
using Preferences = std::map<std::string, nlohmann::json>;

// The port the server uses when none was stored (or the stored one is unusable).
inline constexpr std::uint16_t kDefaultServerPort = 8443;

// HOME/Library/Preferences/riv.ovadadurav.azo.json. Creates nothing.
std::filesystem::path file();

// The file's entries. Never fails: a missing or unreadable file, text that is not JSON, a
// top-level value that is not an object, or anything but white space after the object all give an
// empty map. Nothing is reported.
Preferences load();

// Sets one key, keeping every other entry as it was. Writes a sibling "….json.tmp" and renames it
// over the file, so a reader sees the old or the new file, never half of one. Creates the
// Preferences folder when it is missing. Answers the first file-system failure; the file is then
// unchanged.
util::Status store(std::string_view key, nlohmann::json value);

// "ServerPort" when it is a JSON integer (no fraction, no exponent) from 1024 to 65535; otherwise
// 8443. Never fails.
std::uint16_t server_port();

// Stores "DataDir" with the data folder's path as text (invalid UTF-8 shown as U+FFFD). A failed
// store is ignored.
void publish_data_dir(const std::filesystem::path& data_dir);

// The file's bytes for these entries: pretty-printed with a two-space indent, keys in ascending
// byte order, only '"', '\' and control characters escaped in strings, no final line feed.
std::string encode(const Preferences& preferences);

// The entries of one file's text, by the rules of load().
Preferences decode(std::string_view text);

}  // namespace registry::other
