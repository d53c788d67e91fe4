/*
 * Closes an entry of the application's resource table by the id the page passes as rid.
 */
#include "shell/plugin_args.h"
#include "shell/plugins/core/core.h"

namespace shell::core {

namespace {

class ResourcesModule final : public Plugin {
 public:
  std::string_view name() const override { return "resources"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command != "close") return false;
    args::Reader reader(command, call.args);
    auto rid = reader.integer("rid");
    if (!rid) {
      call.respond.reject(rid.error());
    } else if (*rid < 1 || *rid > UINT32_MAX || !app.close_resource(static_cast<std::uint32_t>(*rid))) {
      // Shared by ids out of range and ids that close_resource turns down. The range is tested
      // first because the cast would cut 4294967297 down to 1 and close a different resource.
      call.respond.reject("resource id " + std::to_string(*rid) + " is invalid");
    } else {
      call.respond.resolve(nullptr);
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_resources_module() { return std::make_unique<ResourcesModule>(); }

}  // namespace shell::core
