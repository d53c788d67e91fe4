/*
 * Runs the app, window, webview and event modules through the real dispatcher against a fake
 * window. The fake's fields supply the facts the modules report, and its counters and script list
 * record what they ask for. Query replies can be read as soon as the call returns, whereas event
 * deliveries are checked after the main loop has been pumped. Permission refusals, commands
 * without an implementation, bad arguments and an absent window are told apart by their rejection
 * texts.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "shell/bridge.h"

namespace shell {
namespace {

using testing::AppWithWindow;
using testing::call;
using testing::rejection;

// On a rejection this records a failure but lets the test go on. The marker it returns keeps
// `value()` from being used on a failed result and makes the caller's comparison fail too.
Json resolved(const std::shared_ptr<testing::ReplyBox>& box) {
  auto reply = box->only();
  EXPECT_TRUE(reply.ok()) << rejection(reply);
  return reply.ok() ? reply.value() : Json("<rejected>");
}

TEST(AppModule, AnswersTheConfiguredIdentity) {
  AppWithWindow f;
  // The first three answers come from the configuration that `AppWithWindow` fills in, so the two
  // places must change together.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"plugin:app|version", "2.0.6"},
      {"plugin:app|name", "KIVO ZADUVA"},
      {"plugin:app|identifier", "riv.ovadadurav.azo"},
      {"plugin:app|supports_multiple_windows", false},
  };
  for (const auto& [cmd, expected] : cases) {
    SCOPED_TRACE(cmd);
    EXPECT_EQ(resolved(call(f.app, cmd)), expected);
  }
  EXPECT_EQ(rejection(call(f.app, "plugin:app|app_hide")->only()), "Command plugin:app|app_hide not allowed by ACL");
}

class WindowModuleTest : public ::testing::Test {
 protected:
  WindowModuleTest() {
    auto& s = f.window.state;
    s.title = "KIVO ZADUVA • Telefon Alım Satım Yönetim Sistemi";
    // Inner and outer values differ by 37 in height and in y (900 and 937, 80 and 117), so a
    // module that mixes them up fails the query test.
    s.inner_size = {1440, 900};
    s.outer_size = {1440, 937};
    s.inner_position = {240, 117};
    s.outer_position = {240, 80};
    s.maximized = true;
    s.scale_factor = 2;
    s.theme = "dark";
    // The last two flags mark the primary and the current monitor. They sit on different screens
    // so that the two queries cannot return the same one by accident.
    f.window.screens = {
        Monitor{"left", {0, 0}, {1920, 1080}, 1.0, true, false},
        Monitor{"right", {1920, 0}, {2560, 1440}, 2.0, false, true},
    };
    f.window.cursor = {50, 60};
  }
  AppWithWindow f;
};

TEST_F(WindowModuleTest, AnswersTheReadOnlyQueries) {
  // The fixture leaves the minimized and resizable facts alone, so those two rows expect the
  // values a fresh window state has. `current_monitor` and `primary_monitor` also fix the nested
  // shape and the key `scaleFactor`.
  const std::vector<std::pair<std::string, Json>> cases = {
      {"title", "KIVO ZADUVA • Telefon Alım Satım Yönetim Sistemi"},
      {"inner_size", Json{{"width", 1440}, {"height", 900}}},
      {"outer_size", Json{{"width", 1440}, {"height", 937}}},
      {"inner_position", Json{{"x", 240}, {"y", 117}}},
      {"outer_position", Json{{"x", 240}, {"y", 80}}},
      {"is_maximized", true},
      {"is_minimized", false},
      {"is_resizable", true},
      {"scale_factor", 2.0},
      {"theme", "dark"},
      {"get_all_windows", Json::array({"main"})},
      {"cursor_position", Json{{"x", 50}, {"y", 60}}},
      {"primary_monitor", Json{{"name", "left"},
                               {"position", {{"x", 0}, {"y", 0}}},
                               {"size", {{"width", 1920}, {"height", 1080}}},
                               {"scaleFactor", 1.0}}},
      {"current_monitor", Json{{"name", "right"},
                               {"position", {{"x", 1920}, {"y", 0}}},
                               {"size", {{"width", 2560}, {"height", 1440}}},
                               {"scaleFactor", 2.0}}},
  };
  for (const auto& [command, expected] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(resolved(call(f.app, "plugin:window|" + command, Json{{"label", "main"}})), expected);
  }
  // Sent without a label, which must also reach the window.
  EXPECT_EQ(resolved(call(f.app, "plugin:window|available_monitors")).size(), 2u);
}

TEST_F(WindowModuleTest, FindsTheMonitorUnderAPoint) {
  // The right and bottom edges are exclusive. The left screen covers x 0 to 1919, and the right
  // one starts at 1920 and ends at 1920 + 2560 - 1 = 4479, so 4480 hits nothing. The point
  // 100,1080 is just below the shorter left screen, although the right one reaches down to 1439.
  const std::vector<std::tuple<int, int, Json>> cases = {
      {0, 0, "left"},     {1919, 1079, "left"}, {1920, 0, "right"},   {4479, 1439, "right"},
      {4480, 0, nullptr}, {-1, 5, nullptr},     {100, 1080, nullptr},
  };
  for (const auto& [x, y, name] : cases) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    Json monitor = resolved(call(f.app, "plugin:window|monitor_from_point", Json{{"x", x}, {"y", y}}));
    // A point outside the screens resolves with null; it is not a rejection, and indexing null by
    // name has to be avoided.
    EXPECT_EQ(monitor.is_null() ? Json(nullptr) : monitor["name"], name);
  }
  EXPECT_EQ(rejection(call(f.app, "plugin:window|monitor_from_point", Json{{"x", 1}})->only()),
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y");
}

TEST_F(WindowModuleTest, OnlyKnowsTheWindowMain) {
  EXPECT_EQ(rejection(call(f.app, "plugin:window|title", Json{{"label", "settings"}})->only()), "window not found");
  // Without a window even a call that names no label must be rejected, so the modules have to test
  // the pointer on each use.
  f.app.impl().window = nullptr;
  EXPECT_EQ(rejection(call(f.app, "plugin:window|title")->only()), "window not found");
  f.app.impl().window = &f.window;
}

TEST_F(WindowModuleTest, TogglesMaximizeButChangesNothingElse) {
  // A command with nothing to report resolves with null.
  EXPECT_TRUE(resolved(call(f.app, "plugin:window|internal_toggle_maximize")).is_null());
  EXPECT_EQ(f.window.toggles, 1);
  EXPECT_EQ(rejection(call(f.app, "plugin:window|set_title", Json{{"value", "x"}})->only()),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(rejection(call(f.app, "plugin:window|close")->only()), "Command plugin:window|close not allowed by ACL");
  // Checks the effect besides the text: the refused close never reached the window.
  EXPECT_FALSE(f.window.closed);
}

TEST(WebviewModule, PrintsAndDescribesItsOneView) {
  AppWithWindow f;
  f.window.state.inner_size = {1200, 720};
  // The fake calls `done` at once, so the reply is present when the call returns.
  EXPECT_TRUE(resolved(call(f.app, "plugin:webview|print")).is_null());
  EXPECT_EQ(f.window.prints, 1);
  // The view's size is taken from the window's inner size, which is why only that fact is set.
  EXPECT_EQ(resolved(call(f.app, "plugin:webview|webview_size")), (Json{{"width", 1200}, {"height", 720}}));
  EXPECT_EQ(resolved(call(f.app, "plugin:webview|get_all_webviews")),
            Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}}));
  // This command passes the permission list and has no implementation, while the zoom command
  // below is stopped by the list itself.
  EXPECT_EQ(rejection(call(f.app, "plugin:webview|internal_toggle_devtools")->only()),
            "Command plugin:webview|internal_toggle_devtools not implemented");
  EXPECT_EQ(rejection(call(f.app, "plugin:webview|set_webview_zoom")->only()),
            "Command plugin:webview|set_webview_zoom not allowed by ACL");
}

TEST(EventModule, DeliversToListenersUntilTheyUnlisten) {
  AppWithWindow f;
  Json first = resolved(
      call(f.app, "plugin:event|listen", Json{{"event", "tick"}, {"target", Json{{"kind", "Any"}}}, {"handler", 5}}));
  // Listens to another event and omits the target. It must get an id of its own and stay silent
  // when "tick" is emitted.
  Json second = resolved(call(f.app, "plugin:event|listen", Json{{"event", "other"}, {"handler", 6}}));
  ASSERT_TRUE(first.is_number_unsigned());
  EXPECT_NE(first, second);

  resolved(call(f.app, "plugin:event|emit", Json{{"event", "tick"}, {"payload", Json{{"n", 1}}}}));
  // Pumping runs the queued main loop tasks, so the scripts are counted after deliveries have had
  // their chance to run.
  testing::pump_pending();
  ASSERT_EQ(f.window.scripts.size(), 1u);
  // Handler 5 is the channel id that the script addresses, while `id` in the payload is the
  // listener id returned by `listen`. Confusing the two would deliver to the wrong callback.
  EXPECT_EQ(f.window.scripts[0],
            bridge::delivery_script(5, Json{{"event", "tick"}, {"id", first}, {"payload", Json{{"n", 1}}}}));

  resolved(call(f.app, "plugin:event|unlisten", Json{{"event", "tick"}, {"eventId", first}}));
  // Emitting with no listener left and no payload still resolves; the single script counted below
  // is the one from the first emit.
  resolved(call(f.app, "plugin:event|emit_to", Json{{"target", "main"}, {"event", "tick"}}));
  testing::pump_pending();
  EXPECT_EQ(f.window.scripts.size(), 1u) << "an unlistened handler still got the event";

  EXPECT_EQ(rejection(call(f.app, "plugin:event|listen", Json{{"event", "tick"}})->only()),
            "invalid args `handler` for command `listen`: command listen missing required key handler");
}

}  // namespace
}  // namespace shell
