/*
 * Answers commands about the window's web view, using the window port held by the application. The
 * command name is checked first, then the window's presence, and only then is the port used.
 * Printing replies later through a callback; the other commands reply at once from a single
 * snapshot of the window's facts.
 */
#include "shell/app_impl.h"
#include "shell/plugins/core/core.h"

namespace shell::core {

namespace {

class WebviewModule final : public Plugin {
 public:
  std::string_view name() const override { return "webview"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    // Names are sorted out before the window is looked up, so an unknown command gives false even
    // without a window, and the last branch below can only mean webview_size.
    if (command != "print" && command != "get_all_webviews" && command != "webview_position" && command != "webview_size") {
      return false;
    }
    WindowPort* window = app.impl().window;
    if (!window) {
      call.respond.reject("webview not found");
      return true;
    }
    if (command == "print") {
      // The responder is copied into the callback, which therefore does not depend on the call
      // object still existing when it runs.
      window->print([respond = call.respond] { respond.resolve(nullptr); });
      return true;
    }
    WindowFacts facts = window->facts();
    if (command == "get_all_webviews") {
      call.respond.resolve(Json::array({Json{{"label", facts.label}, {"windowLabel", facts.label}}}));
    } else if (command == "webview_position") {
      // The web view fills the window's content area.
      call.respond.resolve(Json{{"x", 0}, {"y", 0}});
    } else {
      call.respond.resolve(Json{{"width", facts.inner_size.width}, {"height", facts.inner_size.height}});
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_webview_module() { return std::make_unique<WebviewModule>(); }

}  // namespace shell::core
