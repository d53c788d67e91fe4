/*
 * Turns the constants generated at build time into the Config that an App runs with. Nothing is
 * checked or computed here.
 */
#include <string>

#include "shell/config_tables.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace shell {

Config build_config() {
  const auto& id = generated::kIdentity;
  const auto& w = generated::kWindow;
  Config config;
  config.product_name = id.product_name;
  config.version = id.version;
  config.identifier = id.identifier;
  // The strings are built explicitly because a string_view does not convert to std::string
  // implicitly. Resizable is fixed here, not read from the table.
  config.window = WindowConfig{
      .label = std::string(w.label),
      .url = std::string(w.url),
      .title = std::string(w.title),
      .width = w.width,
      .height = w.height,
      .min_width = w.min_width,
      .min_height = w.min_height,
      .center = w.center,
      .resizable = true,
  };
  config.icon_rgba.assign(generated::kIcon.rgba.begin(), generated::kIcon.rgba.end());
  config.icon_width = generated::kIcon.width;
  config.icon_height = generated::kIcon.height;
  config.updater.endpoints.assign(generated::kUpdater.endpoints.begin(), generated::kUpdater.endpoints.end());
  config.updater.pubkey = generated::kUpdater.pubkey;
  config.updater.windows_install_mode = generated::kUpdater.windows_install_mode;
  // A copy for readers of Config; permissions::allowed() consults the generated table, so changing
  // this list grants nothing.
  config.permissions.assign(permissions::granted().begin(), permissions::granted().end());
  return config;
}

}  // namespace shell
