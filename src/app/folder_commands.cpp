// The two folder commands: opening a folder of the data folder in the file manager, and telling
// the page where the data folder is.
#include <fmt/format.h>

#include <system_error>

#include "app/command_table.h"
#include "paths/paths.h"
#include "shell/platform/platform.h"

namespace app {

namespace {

// The folder that `sub` names inside the data folder, or the refusal for a name it does not know.
util::Result<std::filesystem::path> chosen_folder(const std::optional<std::string>& sub) {
  const auto data_dir = paths::app_data_dir();
  if (!sub || sub->empty()) return data_dir;
  if (*sub == "certs") return paths::certs_dir();
  if (*sub == "logs") return paths::logs_dir();
  return util::fail(fmt::format("Bilinmeyen klasör: {}", *sub));
}

util::Result<shell::Json> open_data_folder(shell::App&, const ArgReader& args) {
  auto sub = args.optional_text("sub");
  if (!sub) return util::fail(sub.error());
  auto folder = chosen_folder(*sub);
  if (!folder) return util::fail(folder.error());

  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return util::fail(fmt::format("Klasör oluşturulamadı: {}", error.message()));

  auto opened = shell::platform::open_with_default_app(folder->string());
  if (!opened) return util::fail(fmt::format("Klasör açılamadı: {}", opened.error()));
  return shell::Json(nullptr);
}

util::Result<shell::Json> data_folder_path(shell::App&, const ArgReader&) {
  return shell::Json(paths::to_text(paths::app_data_dir()));
}

}  // namespace

std::vector<Entry> folder_entries() {
  return {
      {"open_data_folder", Runs::Sync, open_data_folder},
      {"data_folder_path", Runs::Sync, data_folder_path},
  };
}

}  // namespace app
