/*
 * Builds the core modules in a fixed order; each call makes new instances and hands their
 * ownership to the caller.
 */
#include "shell/plugins/core/core.h"

namespace shell::core {

std::vector<std::unique_ptr<Plugin>> make_modules() {
  std::vector<std::unique_ptr<Plugin>> modules;
  modules.push_back(make_app_module());
  modules.push_back(make_window_module());
  modules.push_back(make_webview_module());
  modules.push_back(make_event_module());
  modules.push_back(make_resources_module());
  return modules;
}

}  // namespace shell::core
