/*
 * Answers queries about the window, its monitors and the cursor, and toggles the maximized state.
 * Most commands are rows in a table that maps a name to a function over one snapshot of window
 * facts; the rest are branches in answer. handle first decides whether the name is known, then
 * checks the optional label against the window, and only then calls answer, which relies on both
 * checks. The module holds no state besides the table, which is built once.
 */
#include <algorithm>
#include <climits>
#include <functional>
#include <map>

#include "shell/app_impl.h"
#include "shell/plugin_args.h"
#include "shell/plugins/core/core.h"

namespace shell::core {

namespace {

Json size_json(Size size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(Position position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const Monitor& monitor) {
  return Json{{"name", monitor.name},
              {"position", position_json(monitor.position)},
              {"size", size_json(monitor.size)},
              {"scaleFactor", monitor.scale_factor}};
}

// The member pointer selects the flag to test, so one loop serves both the current and the primary
// monitor. The first monitor with the flag set wins, and the result is JSON null when there is
// none.
Json monitor_or_null(const std::vector<Monitor>& monitors, bool Monitor::*which) {
  for (const auto& monitor : monitors) {
    if (monitor.*which) return monitor_json(monitor);
  }
  return nullptr;
}

// Page coordinates arrive as 64-bit values. Clamping keeps a far-off point far off: 3000000000
// becomes 2147483647, where a plain cast would wrap to -1294967296 and land on the other side.
int clamp_to_int(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

// The left and top edges belong to the monitor, the right and bottom ones do not. A monitor at x 0
// with width 1920 holds 0 to 1919, and 1920 falls to a neighbour that starts there, so
// side-by-side monitors never both claim a point.
bool holds(const Monitor& monitor, Position point) {
  return point.x >= monitor.position.x && point.x < monitor.position.x + monitor.size.width &&
         point.y >= monitor.position.y && point.y < monitor.position.y + monitor.size.height;
}

using FactQuery = std::function<Json(const WindowFacts&)>;

// The read-only queries answered from one snapshot of the window's state.
const std::map<std::string_view, FactQuery>& fact_queries() {
  // Built on the first call and shared afterwards. The keys are views of string literals, which
  // last as long as the program, so a lookup by command needs no string copy. A row added here is
  // recognised by handle and answered without further changes; the theme row gives null when the
  // window reports none.
  static const std::map<std::string_view, FactQuery> queries = {
      {"title", [](const WindowFacts& f) { return Json(f.title); }},
      {"inner_size", [](const WindowFacts& f) { return size_json(f.inner_size); }},
      {"outer_size", [](const WindowFacts& f) { return size_json(f.outer_size); }},
      {"inner_position", [](const WindowFacts& f) { return position_json(f.inner_position); }},
      {"outer_position", [](const WindowFacts& f) { return position_json(f.outer_position); }},
      {"scale_factor", [](const WindowFacts& f) { return Json(f.scale_factor); }},
      {"is_maximized", [](const WindowFacts& f) { return Json(f.maximized); }},
      {"is_minimized", [](const WindowFacts& f) { return Json(f.minimized); }},
      {"is_fullscreen", [](const WindowFacts& f) { return Json(f.fullscreen); }},
      {"is_focused", [](const WindowFacts& f) { return Json(f.focused); }},
      {"is_decorated", [](const WindowFacts& f) { return Json(f.decorated); }},
      {"is_resizable", [](const WindowFacts& f) { return Json(f.resizable); }},
      {"is_maximizable", [](const WindowFacts& f) { return Json(f.maximizable); }},
      {"is_minimizable", [](const WindowFacts& f) { return Json(f.minimizable); }},
      {"is_closable", [](const WindowFacts& f) { return Json(f.closable); }},
      {"is_visible", [](const WindowFacts& f) { return Json(f.visible); }},
      {"is_enabled", [](const WindowFacts& f) { return Json(f.enabled); }},
      {"is_always_on_top", [](const WindowFacts& f) { return Json(f.always_on_top); }},
      {"theme", [](const WindowFacts& f) { return f.theme ? Json(*f.theme) : Json(nullptr); }},
      {"get_all_windows", [](const WindowFacts& f) { return Json::array({f.label}); }},
  };
  return queries;
}

class WindowModule final : public Plugin {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(App& app, std::string_view command, Call& call) override {
    // This list must match the branches of answer exactly. The last branch there runs for whatever
    // is left over, so a name added here without its own branch would toggle the window's
    // maximized state.
    bool known = fact_queries().contains(command) || command == "current_monitor" || command == "primary_monitor" ||
                 command == "available_monitors" || command == "monitor_from_point" || command == "cursor_position" ||
                 command == "internal_toggle_maximize";
    if (!known) return false;
    WindowPort* window = app.impl().window;
    args::Reader reader(command, call.args);
    // The label is optional: without one, or with null, the call goes to the one window. A label
    // of another type is rejected.
    auto label = reader.optional_text("label");
    if (!label) {
      call.respond.reject(label.error());
      return true;
    }
    // The window is tested first, so facts() is never called through a null pointer. A wrong label
    // and an absent window get the same message.
    if (!window || (*label && **label != window->facts().label)) {
      call.respond.reject("window not found");
      return true;
    }
    answer(*window, command, reader, call.respond);
    return true;
  }

 private:
  static void answer(WindowPort& window, std::string_view command, const args::Reader& reader, const Responder& respond) {
    if (auto query = fact_queries().find(command); query != fact_queries().end()) {
      // The snapshot is taken anew for each command, so the replies to two successive queries can
      // describe different moments.
      respond.resolve(query->second(window.facts()));
    } else if (command == "current_monitor") {
      respond.resolve(monitor_or_null(window.monitors(), &Monitor::current));
    } else if (command == "primary_monitor") {
      respond.resolve(monitor_or_null(window.monitors(), &Monitor::primary));
    } else if (command == "available_monitors") {
      // Starting from an explicit array makes the reply [] when there are no monitors; a default
      // Json would be null.
      Json list = Json::array();
      for (const auto& monitor : window.monitors()) list.push_back(monitor_json(monitor));
      respond.resolve(std::move(list));
    } else if (command == "cursor_position") {
      respond.resolve(position_json(window.cursor_position()));
    } else if (command == "monitor_from_point") {
      // Both coordinates are read before either is checked; if both are bad, the message is the
      // one for x.
      auto x = reader.integer("x");
      auto y = reader.integer("y");
      if (!x || !y) {
        respond.reject(!x ? x.error() : y.error());
        return;
      }
      // Stays null when the point lies on no monitor, which is a normal reply and not a rejection.
      Json found = nullptr;
      for (const auto& monitor : window.monitors()) {
        if (holds(monitor, Position{clamp_to_int(*x), clamp_to_int(*y)})) {
          found = monitor_json(monitor);
          break;
        }
      }
      respond.resolve(std::move(found));
    } else {  // internal_toggle_maximize
      window.toggle_maximize();
      respond.resolve(nullptr);
    }
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_module() { return std::make_unique<WindowModule>(); }

}  // namespace shell::core
