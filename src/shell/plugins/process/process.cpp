/*
 * Answers the page's two ways of ending the running app, restart through the stored Restart
 * function and exit through App::quit, and returns false for other commands.
 */
#include "shell/plugins/process/process.h"

#include <climits>

#include "shell/platform/platform.h"
#include "shell/plugin_args.h"

namespace shell::process {

namespace {

class ProcessPlugin final : public Plugin {
 public:
  explicit ProcessPlugin(Restart restart) : restart_(std::move(restart)) {}

  std::string_view name() const override { return "process"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    if (command == "restart") {
      // The hooks run first because a restart that works does not return, so nothing placed after
      // it would run.
      app.run_exit_hooks();
      auto restarted = restart_();
      // Getting here means the process is still running, so even a success status is answered as a
      // failure.
      call.respond.reject("Failed to restart the application: " +
                          (restarted ? std::string("it did not start again") : restarted.error()));
      return true;
    }
    if (command == "exit") {
      args::Reader reader(command, call.args);
      auto code = reader.optional_integer("code");
      if (!code) {
        call.respond.reject(code.error());
      } else if (std::int64_t value = code->value_or(0); value < INT_MIN || value > INT_MAX) {
        // The value has 64 bits and quit takes an int: with a 32-bit int, 2147483648 is rejected
        // here rather than changed by the cast.
        call.respond.reject(reader.invalid("code", "out of range"));
      } else {
        call.respond.resolve(nullptr);
        app.quit(static_cast<int>(value));
      }
      return true;
    }
    return false;
  }

 private:
  Restart restart_;
};

}  // namespace

std::unique_ptr<Plugin> make_plugin() { return make_plugin(platform::restart_process); }

std::unique_ptr<Plugin> make_plugin(Restart restart) { return std::make_unique<ProcessPlugin>(std::move(restart)); }

}  // namespace shell::process
