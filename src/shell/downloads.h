// Where a download that the page starts is saved.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>

namespace shell::downloads {

// The file in `folder` for a download the page suggested as `suggested`: only its last path
// component is used ("download" when nothing usable is left), and when a file of that name exists
// the name takes " (1)", " (2)", ... before its extension, so no file is ever replaced. Names in
// `in_flight` (downloads still being written, whose files may not exist yet) count as taken too.
std::filesystem::path destination(const std::filesystem::path& folder, std::string_view suggested,
                                  const std::set<std::filesystem::path>& in_flight = {});

}  // namespace shell::downloads
