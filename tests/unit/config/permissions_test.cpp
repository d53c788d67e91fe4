// The permission list this build carries: what the page may call, what it may not, and the
// opener's URL scope.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "shell/permissions.h"

namespace {

namespace permissions = shell::permissions;

// Cuts the module out of a full command name: in "plugin:sql|select" the start is 7 and the bar
// stands at 10, so the three characters between them give "sql".
std::string module_of(std::string_view full) {
  auto start = full.find(':') + 1;
  return std::string(full.substr(start, full.find('|') - start));
}

// Pins the size of the list and its spread over modules, so a command added or removed has to be
// entered here twice: in the total and in its module's count.
TEST(Permissions, TheListHolds108CommandsInTheseModules) {
  auto list = permissions::granted();
  EXPECT_EQ(list.size(), 108u);
  // The two checks belong together: adjacent_find compares neighbours only, and equal names are
  // sure to be neighbours only in a sorted list. When both pass, the names ascend strictly.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
  std::map<std::string, int> per_module;
  for (auto full : list) {
    EXPECT_TRUE(full.starts_with("plugin:")) << full;
    ++per_module[module_of(full)];
  }
  // These counts add up to the 108 above. Comparing whole maps also catches a module that has no
  // place in the list.
  const std::map<std::string, int> expected = {
      {"app", 8},       {"event", 4},  {"image", 5},   {"menu", 22},   {"path", 8},
      {"resources", 1}, {"tray", 12},  {"webview", 5}, {"window", 28}, {"dialog", 2},
      {"log", 1},       {"opener", 2}, {"process", 2}, {"sql", 4},     {"updater", 4},
  };
  EXPECT_EQ(per_module, expected);
}

TEST(Permissions, AllowedAndRefusedCommands) {
  struct Case {
    std::string_view command;
    bool allowed;
  };
  // The near misses show that a name has to match whole and letter for letter: an upper-case
  // module, a trailing space or a missing "plugin:" is enough for a refusal. A granted module does
  // not bring its other commands along either: window|title is allowed while window|set_title is
  // not.
  const Case cases[] = {
      // the roads of the interface
      {"plugin:app|version", true},
      {"plugin:dialog|open", true},
      {"plugin:dialog|save", true},
      {"plugin:opener|open_url", true},
      {"plugin:sql|load", true},
      {"plugin:sql|select", true},
      {"plugin:sql|execute", true},
      {"plugin:sql|close", true},
      {"plugin:updater|check", true},
      {"plugin:updater|download", true},
      {"plugin:updater|install", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:resources|close", true},
      {"plugin:process|restart", true},
      {"plugin:webview|print", true},
      // granted but unused by the interface
      {"plugin:process|exit", true},
      {"plugin:log|log", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit_to", true},
      {"plugin:window|title", true},
      {"plugin:window|inner_size", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:app|shell_version", true},
      {"plugin:menu|set_as_help_menu_for_nsapp", true},
      {"plugin:tray|set_icon_with_as_template", true},
      {"plugin:path|resolve_directory", true},
      {"plugin:image|from_bytes", true},
      {"plugin:opener|reveal_item_in_dir", true},
      // refused
      {"plugin:window|set_title", false},
      {"plugin:window|close", false},
      {"plugin:window|minimize", false},
      {"plugin:window|start_dragging", false},
      {"plugin:window|toggle_maximize", false},
      {"plugin:webview|create_webview", false},
      {"plugin:webview|set_webview_zoom", false},
      {"plugin:app|app_hide", false},
      {"plugin:app|app_show", false},
      {"plugin:app|set_app_theme", false},
      {"plugin:app|set_dock_visibility", false},
      {"plugin:app|default_window_icon", false},
      {"plugin:app|fetch_data_store_identifiers", false},
      {"plugin:app|remove_data_store", false},
      {"plugin:dialog|message", false},
      {"plugin:dialog|ask", false},
      {"plugin:dialog|confirm", false},
      {"plugin:opener|open_path", false},
      {"plugin:opener|default_urls", false},
      // not names the list knows
      {"plugin:sql|", false},
      {"plugin:sql", false},
      {"plugin:|select", false},
      {"plugin:SQL|select", false},
      {"plugin:sql|select ", false},
      {"plugin:core:sql|select", false},
      {"plugin:nosuch|version", false},
      {"sql|select", false},
      {"", false},
      // the application's own commands are not the list's to grant
      {"save_sale", false},
      {"plugin:save_sale", false},
  };
  for (const auto& c : cases) EXPECT_EQ(permissions::allowed(c.command), c.allowed) << c.command;
}

TEST(Permissions, OnlyTheMainWindowIsGranted) {
  // The label is compared exactly, so another case, a longer name beginning with "main" and the
  // empty label are refused. The second check asks for a command outside the list, which even the
  // right window cannot call.
  for (std::string_view label : {"main", "Main", "main2", "", "ikinci"}) {
    EXPECT_EQ(permissions::allowed("plugin:sql|select", label), label == "main") << label;
    EXPECT_FALSE(permissions::allowed("plugin:window|set_title", label)) << label;
  }
}

TEST(Permissions, GrantEntriesPerCommand) {
  struct Case {
    std::string_view command;
    std::size_t entries;
  };
  // A command can be granted by more than one entry, as load and select are. One that is not
  // granted counts 0 instead of raising an error.
  const Case cases[] = {
      {"plugin:sql|load", 2},       {"plugin:sql|select", 2},       {"plugin:sql|execute", 1},
      {"plugin:sql|close", 1},      {"plugin:webview|print", 1},    {"plugin:app|version", 1},
      {"plugin:dialog|message", 0}, {"plugin:window|set_title", 0}, {"save_sale", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(permissions::grant_entries(c.command), c.entries) << c.command;
}

TEST(Permissions, OpenerUrlScope) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://wa.me/905551112233?text=Merhaba%20telefonunuz%20haz%C4%B1r", true},
      {"https://example.com", true},
      {"https://", true},  // "*" also matches an empty remainder
      {"http://192.168.1.10:8443/", true},
      {"mailto:satis@example.com", true},
      {"tel:+905551112233", true},
      {"tel:", true},
      {"file:///etc/passwd", false},
      {"ftp://example.com/a", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"whatsapp://send?phone=905551112233", false},
      {"HTTPS://EXAMPLE.COM", false},  // the patterns are matched as written
      {" https://example.com", false},
      {"httpsx://example.com", false},
      {"https:/example.com", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto r = permissions::opener_url_allowed(c.url);
    EXPECT_EQ(r.ok(), c.allowed) << c.url;
    if (!r.ok()) {
      // The refusal repeats the address exactly as given; for the empty one the message ends in a
      // space.
      EXPECT_EQ(r.error(), "Not allowed to open url " + std::string(c.url));
    }
  }
}

TEST(Permissions, OpenerRefusalNamesTheProgram) {
  auto with = permissions::opener_url_allowed("file:///tmp/x", "firefox");
  ASSERT_FALSE(with.ok());
  EXPECT_EQ(with.error(), "Not allowed to open url file:///tmp/x with firefox");
  // Naming a program changes the wording of a refusal, not the decision for an address within the
  // scope.
  EXPECT_TRUE(permissions::opener_url_allowed("https://example.com", "firefox").ok());
}

}  // namespace
