/*
 * Runs the plugin behind the page's log command against real files in temporary folders. A call
 * goes in as JSON, passes through handle() and comes out twice: as the reply given to the
 * responder and as a line in the log files. The parameterised cases set up the process-wide
 * logging first, because the plugin writes through it, and then compare both results. The
 * remaining tests cover a command the plugin does not know and the preparation of the log folder
 * in initialize().
 */
#include "shell/plugins/log/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "logging/logging.h"
#include "paths/temp_home.h"

namespace {

using shell::Json;

struct PageLineCase {
  const char* name;
  std::string payload;
  std::string reply;  // "null", or the failure message
  std::string line;   // the line's tail after the time stamp, or empty when nothing is written
};

class PageLogCommand : public ::testing::TestWithParam<PageLineCase> {};

TEST_P(PageLogCommand, WritesUnderTheWebviewTarget) {
  const PageLineCase& c = GetParam();
  core_test::TempFolder folder;
  logging::Settings settings;
  settings.platform_log_file = folder.path() / "platform.log";
  settings.data_log_file = folder.path() / "data.log";
  settings.standard_output = std::tmpfile();
  // This replaces the logging of the whole process, so each case writes into its own new folder
  // and the data file holds this case's line alone.
  ASSERT_TRUE(logging::set_up(settings).ok());

  shell::App app;
  auto plugin = shell::log::make_plugin();
  EXPECT_EQ(plugin->name(), "log");
  // A starting text that no case expects, so a responder that was not called shows up as a
  // failure.
  std::string reply = "not answered";
  shell::Call call{"plugin:log|log", Json::parse(c.payload),
                   shell::Responder([&](util::Result<Json> r) { reply = r ? r->dump() : r.error(); })};
  // handle() returns true even for bad arguments: the command was recognised, and the failure
  // travels through the responder.
  ASSERT_TRUE(plugin->handle(app, "log", call));
  EXPECT_EQ(reply, c.reply);

  const std::string written = core_test::read_bytes(settings.data_log_file);
  if (c.line.empty()) {
    EXPECT_EQ(written, "");
  } else {
    // The stamp comes from the real clock, so only its shape is checked before it is cut out and
    // the rest compared exactly.
    const std::regex stamp(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\])");
    EXPECT_TRUE(std::regex_search(written, stamp)) << written;
    EXPECT_EQ(std::regex_replace(written, stamp, ""), c.line);
  }
  std::fclose(settings.standard_output);
}

// Levels 3, 4 and 5 become INFO, WARN and ERROR. Levels 1 and 2 are valid but filtered, so the
// reply is "null" and nothing is written, while 6 or a missing key is an error. A null location
// counts as none. The JSON parser turns \n into a real line break, which the log writes as a
// backslash and an n, keeping the record on one line.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PageLogCommand,
    ::testing::Values(
        PageLineCase{"info", R"({"level": 3, "message": "sayfa açıldı"})", "null", "[INFO][webview] sayfa açıldı\n"},
        PageLineCase{"error_with_location", R"({"level": 5, "message": "hata", "location": "main.tsx:12"})", "null",
                     "[ERROR][webview:main.tsx:12] hata\n"},
        PageLineCase{"warn_null_location", R"({"level": 4, "message": "uyarı", "location": null})", "null",
                     "[WARN][webview] uyarı\n"},
        PageLineCase{"control_characters_escaped", R"({"level": 3, "message": "a\n[ERROR] b"})", "null",
                     "[INFO][webview] a\\n[ERROR] b\n"},
        PageLineCase{"debug_is_filtered", R"({"level": 2, "message": "ayrıntı"})", "null", ""},
        PageLineCase{"trace_is_filtered", R"({"level": 1, "message": "iz"})", "null", ""},
        PageLineCase{"level_out_of_range", R"({"level": 6, "message": "x"})",
                     "invalid args `level` for command `log`: expected a level from 1 to 5, found 6", ""},
        PageLineCase{"level_missing", R"({"message": "x"})",
                     "invalid args `level` for command `log`: command log missing required key level", ""},
        PageLineCase{"message_missing", R"({"level": 3})",
                     "invalid args `message` for command `log`: command log missing required key message", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogPlugin, DeclinesOtherCommands) {
  shell::App app;
  auto plugin = shell::log::make_plugin();
  bool answered = false;
  shell::Call call{"plugin:log|flush", Json::object(), shell::Responder([&](util::Result<Json>) { answered = true; })};
  EXPECT_FALSE(plugin->handle(app, "flush", call));
  // Declining also means leaving the responder alone, not only returning false.
  EXPECT_FALSE(answered);
}

TEST(LogPlugin, InitialisationFailsWhenTheLogFolderIsAPlainFile) {
  core_test::TempHome home;
  // A plain file in the place of the logs folder: initialize() cannot create the folder and has to
  // report the system's message instead of succeeding without logs.
  core_test::write_bytes(home.data_dir() / "logs", "not a folder");
  shell::App app;
  auto plugin = shell::log::make_plugin();
  auto initialised = plugin->initialize(app);
  ASSERT_FALSE(initialised.ok());
  EXPECT_EQ(initialised.error(), "Not a directory");
}

TEST(LogPlugin, InitialisationCreatesTheDataFolderWithItsLogs) {
  core_test::TempHome home;
  shell::App app;
  auto plugin = shell::log::make_plugin();
  ASSERT_TRUE(plugin->initialize(app).ok());
  EXPECT_TRUE(std::filesystem::is_regular_file(home.data_dir() / "logs" / "kivo.log"));
  // The platform file sits in the shell's own log folder and carries the product name.
  const auto platform_file = app.app_log_dir() / (app.config().product_name + ".log");
  EXPECT_TRUE(std::filesystem::is_regular_file(platform_file)) << platform_file;
}

}  // namespace
