#include <exception>
#include <string>
#include <string_view>

#include "shell/app_impl.h"
#include "shell/bridge.h"
#include "shell/permissions.h"

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};

// "plugin:<plugin>|<command>" → its two parts; nothing when the name has no "|" or an empty part.
std::optional<PluginCommand> split_plugin_command(std::string_view full) {
  std::string_view rest = full.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace

void App::dispatch(Call call) {
  const std::string cmd = call.cmd;
  Responder respond = call.respond;
  try {
    if (cmd.starts_with(kPluginPrefix)) {
      // The list is asked before anything else, so a refused name tells the page nothing about
      // which plug-ins exist.
      if (!permissions::allowed(cmd)) {
        respond.reject("Command " + cmd + " not allowed by ACL");
        return;
      }
      auto parts = split_plugin_command(cmd);
      Plugin* plugin = parts ? impl_->plugin(parts->plugin) : nullptr;
      if (!plugin || !plugin->handle(*this, parts->command, call)) {
        respond.reject("Command " + cmd + " not implemented");
      }
      return;
    }
    if (!impl_->handler || !impl_->handler(*this, call)) respond.reject("Command " + cmd + " not found");
  } catch (const std::exception& e) {
    respond.reject("Command " + cmd + " failed: " + e.what());
  }
}

void App::emit(std::uint32_t channel_id, const Json& payload) {
  run_on_main([this, script = bridge::delivery_script(channel_id, payload)] {
    if (impl_->window) impl_->window->run_script(script);
  });
}

}  // namespace shell
