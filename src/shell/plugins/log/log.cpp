/*
 * Turns a page's log request into one line of the application's log. initialize sets logging up
 * from the app's directories and product name. After that, handle passes the arguments of each
 * request to add_line, whose result, null or an error, becomes the reply.
 */
#include "shell/plugins/log/log.h"

#include <optional>
#include <string>

#include "logging/logging.h"
#include "paths/paths.h"
#include "shell/plugin_args.h"

namespace shell::log {

namespace {

// The page numbers its levels from the least severe up.
std::optional<logging::Level> level_from_page(std::int64_t level) {
  // Mapped case by case, so the page's numbers do not depend on how logging::Level numbers its
  // values. Anything else, such as 0 or 6, gives nullopt, which add_line turns into an error.
  switch (level) {
    case 1: return logging::Level::Trace;
    case 2: return logging::Level::Debug;
    case 3: return logging::Level::Info;
    case 4: return logging::Level::Warn;
    case 5: return logging::Level::Error;
    default: return std::nullopt;
  }
}

util::Result<Json> add_line(const Json& payload) {
  const args::Reader reader("log", payload);
  auto number = reader.integer("level");
  if (!number) return util::fail(number.error());
  const auto level = level_from_page(*number);
  if (!level) return util::fail(reader.invalid("level", "expected a level from 1 to 5, found " + std::to_string(*number)));
  auto message = reader.text("message");
  if (!message) return util::fail(message.error());
  auto location = reader.optional_text("location");
  // This catches a location that could not be read. A successful result may still hold no
  // location, hence the second test below.
  if (!location) return util::fail(location.error());

  std::string target(logging::kWebviewTarget);
  if (*location) target += ":" + **location;
  logging::log(*level, target, *message);
  return Json(nullptr);
}

class LogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "log"; }

  util::Status initialize(App& app) override {
    return logging::set_up(
        logging::application_settings(app.app_log_dir(), app.config().product_name, paths::app_data_dir()));
  }

  bool handle(App&, std::string_view command, Call& call) override {
    if (command != "log") return false;
    call.respond(add_line(call.args));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace shell::log
