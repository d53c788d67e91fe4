/*
 * Drives the opener, process and dialog plugins by command name and compares each reply with the
 * expected value or the exact rejection text. The opener and process plugins take a callback for
 * the system's part, so a test records what would be launched or restarted and can make it fail.
 * Dialog commands go to a fake window that holds the open dialog until the test answers it, which
 * shows the reply waits for the user. Reading the dialog's options is also tested on its own,
 * without an application or window.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes.h"
#include "shell/plugins/dialog/dialog.h"
#include "shell/plugins/opener/opener.h"
#include "shell/plugins/process/process.h"

namespace shell {
namespace {

using testing::AppWithWindow;
using testing::call;
using testing::rejection;

// One call of the opener's callback. `program` is empty when the caller gave no `with` or a null
// one.
struct Launched {
  std::string target;
  std::optional<std::string> program;
};

class OpenerTest : public ::testing::Test {
 protected:
  OpenerTest() {
    // The callback captures the fixture, not copies of its members, so a test can still set
    // `failure` after the plugin is registered and read `launched` afterwards.
    app.add_plugin(opener::make_plugin([this](const std::string& target, const std::optional<std::string>& program) {
      launched.push_back({target, program});
      return failure ? util::Status(util::fail(*failure)) : util::ok();
    }));
  }
  App app;
  std::vector<Launched> launched;
  std::optional<std::string> failure;
};

TEST_F(OpenerTest, OpensOnlyWhatTheScopeAllows) {
  struct Case {
    Json args;
    std::string expected;  // "opened" or the rejection
  };
  const std::vector<Case> cases = {
      {Json{{"url", "https://wa.me/905551112233?text=Merhaba"}}, "opened"},
      {Json{{"url", "http://example.com"}}, "opened"},
      {Json{{"url", "mailto:dukkan@example.com"}}, "opened"},
      {Json{{"url", "tel:+905551112233"}}, "opened"},
      {Json{{"url", "https://example.com"}, {"with", nullptr}}, "opened"},
      {Json{{"url", "https://example.com"}, {"with", "firefox"}}, "opened"},
      {Json{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {Json{{"url", "ftp://example.com/x"}}, "Not allowed to open url ftp://example.com/x"},
      {Json{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {Json{{"url", "HTTPS://example.com"}}, "Not allowed to open url HTTPS://example.com"},
      {Json{{"url", "/home/x/kivo.db"}}, "Not allowed to open url /home/x/kivo.db"},
      {Json{{"url", "file:///tmp/a"}, {"with", "firefox"}}, "Not allowed to open url file:///tmp/a with firefox"},
      {Json{{"url", "https://example.com"}, {"with", "/tmp/dropped"}},
       "Not allowed to open url https://example.com with /tmp/dropped"},
      {Json{{"url", "https://example.com"}, {"with", "--help"}}, "Not allowed to open url https://example.com with --help"},
      {Json::object(), "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {Json{{"url", 5}}, "invalid args `url` for command `open_url`: invalid type: number, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // The cases share one fixture. Without this the second opened case would find two launches,
    // and a refused one would be blamed for the launch before it.
    launched.clear();
    auto reply = call(app, "plugin:opener|open_url", c.args)->only();
    if (c.expected == "opened") {
      // Stops here on a rejection, because the next line reads a value that a failed reply does
      // not have.
      ASSERT_TRUE(reply.ok()) << rejection(reply);
      EXPECT_TRUE(reply.value().is_null());
      ASSERT_EQ(launched.size(), 1u);
      EXPECT_EQ(launched[0].target, c.args["url"]);
      auto with = c.args.find("with");
      // A missing `with` and a null one both fall to the else branch, where the callback must have
      // been given no program at all rather than an empty text.
      if (with != c.args.end() && with->is_string()) {
        EXPECT_EQ(launched[0].program, with->get<std::string>());
      } else {
        EXPECT_FALSE(launched[0].program.has_value());
      }
    } else {
      EXPECT_EQ(rejection(reply), c.expected);
      EXPECT_TRUE(launched.empty()) << "a refused address was opened";
    }
  }
}

TEST_F(OpenerTest, PassesOnTheSystemsFailure) {
  // The address passes the scope, so the rejection can only come from the callback; its text must
  // follow the address after a colon.
  failure = "No such file or directory";
  EXPECT_EQ(rejection(call(app, "plugin:opener|open_url", Json{{"url", "https://example.com"}})->only()),
            "Failed to open url https://example.com: No such file or directory");
}

TEST_F(OpenerTest, RevealsTheFolderThatHoldsAnItem) {
  // The process id keeps test programs running at the same time out of each other's folder.
  auto folder = std::filesystem::temp_directory_path() / ("kivo-reveal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so the file is written and closed by the end of this statement and
  // exists before the first call.
  std::ofstream(folder / "KIVO-YEDEK-01-02-2025.kivobackup") << "x";
  auto item = (folder / "KIVO-YEDEK-01-02-2025.kivobackup").string();

  // The item may come as a single `path` or in a `paths` list. In both shapes the callback gets
  // the parent folder, not the file itself.
  EXPECT_TRUE(call(app, "plugin:opener|reveal_item_in_dir", Json{{"path", item}})->only().ok());
  EXPECT_TRUE(call(app, "plugin:opener|reveal_item_in_dir", Json{{"paths", Json::array({item})}})->only().ok());
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0].target, folder.string());
  EXPECT_EQ(launched[1].target, folder.string());

  auto missing = (folder / "yok.kivobackup").string();
  EXPECT_EQ(rejection(call(app, "plugin:opener|reveal_item_in_dir", Json{{"path", missing}})->only()),
            "Failed to reveal " + missing + ": No such file or directory");
  EXPECT_EQ(rejection(call(app, "plugin:opener|reveal_item_in_dir", Json{{"paths", Json::array()}})->only()),
            "invalid args `paths` for command `reveal_item_in_dir`: expected a non-empty list of paths");
  // Still the two launches from above: neither the missing item nor the empty list reached the
  // callback.
  EXPECT_EQ(launched.size(), 2u);
  std::filesystem::remove_all(folder);
}

// What the system would be handed ends at a NUL: the item, the address or the program would be
// another than the one asked for, and the one the scope was checked on.
TEST_F(OpenerTest, RefusesATextTheSystemWouldReadAsAnother) {
  auto folder = std::filesystem::temp_directory_path() / ("kivo-reveal-nul-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // A file named `a` really exists, so a path cut at its NUL would name a real item and be
  // revealed. The refusal therefore has to come from the check on the text, not from a failed
  // lookup.
  std::ofstream(folder / "a") << "x";
  // Built by count, since a "\0" literal converts to an empty string and would append nothing.
  const std::string nul(1, '\0');
  const Json cases[] = {
      Json{{"path", (folder / "a").string() + nul + "b"}},
      Json{{"paths", Json::array({(folder / "a").string() + nul})}},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(rejection(call(app, "plugin:opener|reveal_item_in_dir", args)->only()),
              "Geçersiz dosya konumu: yolda NUL karakteri var.");
  }
  // `mailto:` is an allowed scheme, so the scope alone would let this address through.
  EXPECT_EQ(rejection(call(app, "plugin:opener|open_url", Json{{"url", "mailto:a@b.c" + nul + "x"}})->only()),
            "Geçersiz dosya konumu: yolda NUL karakteri var.");
  // Here the address is fine and only the program's name carries the NUL.
  EXPECT_EQ(
      rejection(call(app, "plugin:opener|open_url", Json{{"url", "mailto:a@b.c"}, {"with", "xdg-open" + nul}})->only()),
      "Geçersiz dosya konumu: yolda NUL karakteri var.");
  EXPECT_TRUE(launched.empty());
  std::filesystem::remove_all(folder);
}

TEST(ProcessPlugin, ExitEndsTheLoopWithItsCode) {
  struct Case {
    Json args;
    std::optional<int> code;  // nothing: refused
    std::string refusal;
  };
  // No code and a null code both mean 0. 4294967296 is 2^32, whose low 32 bits are all zero: cut
  // down to an int it would end the program with 0, as if all went well, so it has to be refused.
  const std::vector<Case> cases = {
      {Json::object(), 0, ""},
      {Json{{"code", 3}}, 3, ""},
      {Json{{"code", nullptr}}, 0, ""},
      {Json{{"code", "1"}}, std::nullopt,
       "invalid args `code` for command `exit`: invalid type: string, expected an integer"},
      {Json{{"code", 1.5}}, std::nullopt,
       "invalid args `code` for command `exit`: invalid type: number, expected an integer"},
      {Json{{"code", 4294967296LL}}, std::nullopt, "invalid args `code` for command `exit`: out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    // A new application for each case, because the exit code and the closed window would carry
    // over to the next one.
    AppWithWindow f;
    f.app.add_plugin(process::make_plugin([] { return util::Status(util::fail("unused")); }));
    auto reply = call(f.app, "plugin:process|exit", c.args)->only();
    // Runs what is queued for the main loop before the window is looked at. In the refused cases
    // it also gives a wrongly queued close the chance to show.
    testing::pump_pending();
    // Asks whether a code is expected, not whether it is nonzero: an expected 0 takes this branch
    // too.
    if (c.code) {
      EXPECT_TRUE(reply.ok()) << rejection(reply);
      EXPECT_TRUE(f.window.closed);
      EXPECT_EQ(f.app.impl().exit_code.load(), *c.code);
    } else {
      EXPECT_EQ(rejection(reply), c.refusal);
      EXPECT_FALSE(f.window.closed);
    }
  }
}

TEST(ProcessPlugin, RestartFlushesFirstAndReportsAFailure) {
  App app;
  std::vector<std::string> steps;
  // The hook and the restart callback write to the same list, so the order of the two can be
  // compared at the end.
  app.on_exit([&] { steps.push_back("exit hooks"); });
  app.add_plugin(process::make_plugin([&] {
    steps.push_back("restart");
    return util::Status(util::fail("Permission denied"));
  }));
  auto reply = call(app, "plugin:process|restart")->only();
  EXPECT_EQ(rejection(reply), "Failed to restart the application: Permission denied");
  // The hooks have run even though the restart then failed, and they ran before it was tried.
  EXPECT_EQ(steps, (std::vector<std::string>{"exit hooks", "restart"}));
}

TEST(DialogOptions, AreReadFromTheInterfacesShape) {
  // The options are nested under `options` here; the later request passes them at the top level,
  // and both shapes are read.
  auto backup = dialog::read_request(
      "save", Json{{"options",
                    {{"title", "Yedeği Kaydet"},
                     {"defaultPath", "KIVO-YEDEK-01-02-2025.kivobackup"},
                     {"filters", Json::array({{{"name", "KIVO ZADUVA Yedek"}, {"extensions", {"kivobackup"}}}})},
                     {"multiple", true}}}});
  ASSERT_TRUE(backup.ok()) << backup.error();
  EXPECT_EQ(backup->kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(backup->title, "Yedeği Kaydet");
  EXPECT_EQ(backup->default_path, "KIVO-YEDEK-01-02-2025.kivobackup");
  ASSERT_EQ(backup->filters.size(), 1u);
  EXPECT_EQ(backup->filters[0].name, "KIVO ZADUVA Yedek");
  EXPECT_EQ(backup->filters[0].extensions, std::vector<std::string>{"kivobackup"});
  EXPECT_FALSE(backup->multiple) << "a save dialog picks one file";

  // The length of 8 keeps the text whole; without it the string would end at the NUL, as `fis`,
  // and nothing would be refused.
  auto nul = dialog::read_request("save", Json{{"defaultPath", std::string("fis\0.pdf", 8)}});
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "Geçersiz dosya konumu: yolda NUL karakteri var.");

  auto flat =
      dialog::read_request("open", Json{{"multiple", true},
                                        {"directory", true},
                                        {"filters", Json::array({{{"name", "PDF"}, {"extensions", {".pdf", ""}}}})}});
  ASSERT_TRUE(flat.ok()) << flat.error();
  EXPECT_EQ(flat->kind, FileDialogRequest::Kind::Open);
  EXPECT_TRUE(flat->multiple);
  EXPECT_TRUE(flat->directory);
  // The leading dot is taken off and the empty extension dropped, so {".pdf", ""} is read as
  // {"pdf"}.
  EXPECT_EQ(flat->filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_FALSE(flat->default_path.has_value());

  // The message names the field at fault. The three bad filter shapes, an object instead of a
  // list, an entry without extensions and an extension that is a number, share one text.
  const std::vector<std::pair<Json, std::string>> bad = {
      {Json{{"options", "x"}}, "invalid args `options` for command `open`: expected an object"},
      {Json{{"title", 3}}, "invalid args `title` for command `open`: invalid type: number, expected a string"},
      {Json{{"multiple", "yes"}}, "invalid args `multiple` for command `open`: invalid type: string, expected a boolean"},
      {Json{{"filters", Json{{"name", "x"}}}},
       "invalid args `filters` for command `open`: expected a list of {name, extensions}"},
      {Json{{"filters", Json::array({{{"name", "x"}}})}},
       "invalid args `filters` for command `open`: expected a list of {name, extensions}"},
      {Json{{"filters", Json::array({{{"name", "x"}, {"extensions", {1}}}})}},
       "invalid args `filters` for command `open`: expected a list of {name, extensions}"},
  };
  for (const auto& [args, message] : bad) {
    SCOPED_TRACE(args.dump());
    auto request = dialog::read_request("open", args);
    // A request read by mistake compares as "<read>" and shows up as a plain mismatch, without
    // asking a good result for its error.
    EXPECT_EQ(request.ok() ? "<read>" : request.error(), message);
  }
}

// Opens the dialog `cmd` asks for and answers it with `chosen`, as the user would; the reply.
util::Result<Json> answer_dialog(const std::string& cmd, const Json& options,
                                 const std::optional<std::vector<std::string>>& chosen) {
  AppWithWindow f;
  f.app.add_plugin(dialog::make_plugin());
  auto box = call(f.app, cmd, Json{{"options", options}});
  // The helper returns a value, so it cannot use the ASSERT macros. A broken step comes back as a
  // failure in angle brackets, which the caller's comparison then prints.
  if (f.window.dialogs.size() != 1u) return util::fail("<" + std::to_string(f.window.dialogs.size()) + " dialogs>");
  if (box->count() != 0u) return util::fail("<answered before the user chose>");
  // The reply was still open up to here; handing over `chosen` completes it, with nothing standing
  // for a cancelled dialog.
  f.window.pending_dialog(chosen);
  return box->only();
}

TEST(DialogPlugin, AnswersWithThePathsOrNull) {
  struct Case {
    std::string cmd;
    Json options;
    std::optional<std::vector<std::string>> chosen;
    Json expected;
  };
  // One pick answers with a string, `multiple` with an array, and a cancelled dialog with null
  // rather than a rejection. The last path checks that letters outside ASCII come through
  // unchanged.
  const std::vector<Case> cases = {
      {"plugin:dialog|open", Json::object(), std::vector<std::string>{"/home/x/a.kivobackup"}, "/home/x/a.kivobackup"},
      {"plugin:dialog|open", Json{{"multiple", true}}, std::vector<std::string>{"/a", "/b"}, Json::array({"/a", "/b"})},
      {"plugin:dialog|open", Json::object(), std::nullopt, nullptr},
      {"plugin:dialog|save", Json{{"defaultPath", "fis.pdf"}}, std::vector<std::string>{"/home/x/fis.pdf"},
       "/home/x/fis.pdf"},
      {"plugin:dialog|save", Json::object(), std::nullopt, nullptr},
      {"plugin:dialog|save", Json::object(), std::vector<std::string>{"/root/Masaüstü/Yedekler/Dükkân yedeği.kivobackup"},
       "/root/Masaüstü/Yedekler/Dükkân yedeği.kivobackup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.options.dump());
    auto reply = answer_dialog(c.cmd, c.options, c.chosen);
    ASSERT_TRUE(reply.ok()) << rejection(reply);
    EXPECT_EQ(reply.value(), c.expected);
  }
}

TEST(DialogPlugin, RefusesAChosenPathThatIsNotUtf8) {
  struct Case {
    std::string cmd;
    Json options;
    std::vector<std::string> chosen;
  };
  // In UTF-8 \xFC cannot occur, and \xE2, \xF0 and \xC4 each need continuation bytes that do not
  // follow here. A hex escape takes in every hex digit after it, so when changing a name keep the
  // letters a to f from standing right behind one.
  const std::vector<Case> cases = {
      {"plugin:dialog|open", Json::object(), {"/home/x/Masa\xFCst\xFC/yedek.kivobackup"}},
      {"plugin:dialog|save", Json::object(), {"/home/x/D\xFCkk\xE2n yede\xF0i.kivobackup"}},
      // One bad name among several spoils the whole answer: the page would act on the others only.
      {"plugin:dialog|open", Json{{"multiple", true}}, {"/home/x/Masaüstü/a.kivobackup", "/home/x/b\xC4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " " + c.options.dump());
    EXPECT_EQ(rejection(answer_dialog(c.cmd, c.options, c.chosen)), dialog::kPathNotUtf8);
  }
}

TEST(DialogPlugin, MessageIsNeitherGrantedNorImplemented) {
  AppWithWindow f;
  f.app.add_plugin(dialog::make_plugin());
  EXPECT_EQ(rejection(call(f.app, "plugin:dialog|message", Json{{"message", "x"}})->only()),
            "Command plugin:dialog|message not allowed by ACL");
  // The refusal came before the window was asked for anything.
  EXPECT_TRUE(f.window.dialogs.empty());
}

}  // namespace
}  // namespace shell
