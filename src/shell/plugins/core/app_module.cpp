/*
 * Answers the page's questions about the application itself, three of them straight from the
 * configuration. A recognised command is resolved before handle returns true; for another name it
 * returns false and leaves the responder untouched. The module keeps no state of its own.
 */
#include "shell/plugins/core/core.h"

namespace shell::core {

namespace {

class AppModule final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    const Config& config = app.config();
    if (command == "version") {
      call.respond.resolve(config.version);
    } else if (command == "name") {
      call.respond.resolve(config.product_name);
    } else if (command == "identifier") {
      call.respond.resolve(config.identifier);
    } else if (command == "supports_multiple_windows") {
      // The application has its one window; nothing here opens another.
      call.respond.resolve(false);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_module() { return std::make_unique<AppModule>(); }

}  // namespace shell::core
