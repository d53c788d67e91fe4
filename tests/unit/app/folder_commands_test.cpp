/*
 * Checks the command that names the data folder and the one that creates and opens it, each
 * against a temporary or overridden home. run() makes one call and turns every result, a declined
 * or unanswered call included, into a string to compare. Homes, PATH and the fake opener are
 * scoped objects, so they have to be built before run() and stay alive across it. The opener is a
 * separate process, so its effect is awaited through a file rather than read from the reply.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/command_table.h"
#include "paths/temp_home.h"

namespace {

using shell::Json;
namespace fs = std::filesystem;

using core_test::ScopedVariable;

class FolderCommands : public ::testing::Test {
 protected:
  std::string run(const std::string& name, const std::string& payload) {
    // Lives on the stack and is captured by reference, which holds only while these commands
    // answer before the handler returns.
    std::promise<util::Result<Json>> promise;
    auto future = promise.get_future();
    shell::Call c{name, Json::parse(payload),
                  shell::Responder([&promise](util::Result<Json> r) { promise.set_value(std::move(r)); })};
    if (!handler_(app_, c)) return "declined";
    // Both folder commands are synchronous: answered before the handler returned.
    if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return "not answered";
    auto reply = future.get();
    return reply ? reply->dump() : "failure: " + reply.error();
  }

  shell::App app_;
  shell::CommandHandler handler_ = app::command_table(app::folder_entries());
};

struct PathCase {
  const char* name;
  std::optional<std::string> home;
  std::string reply;
};

class DataFolderPath : public FolderCommands, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DataFolderPath, AnswersTheDataFolderAsText) {
  core_test::ScopedHome home(GetParam().home);
  EXPECT_EQ(run("data_folder_path", "{}"), GetParam().reply);
}

// An unset home and one that is not UTF-8 (the byte 0xFF never occurs in UTF-8) both fall back to
// a path relative to the current folder.
INSTANTIATE_TEST_SUITE_P(
    Homes, DataFolderPath,
    ::testing::Values(PathCase{"set", "/home/ayşe", R"("/home/ayşe/Library/Application Support/riv.ovadadurav.azo")"},
                      PathCase{"unset", std::nullopt, R"("./Library/Application Support/riv.ovadadurav.azo")"},
                      PathCase{"not_utf8", "/home/\xff", R"("./Library/Application Support/riv.ovadadurav.azo")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderCommands, DataFolderPathCreatesNothing) {
  core_test::TempHome home;
  // The reply is the data folder itself although the payload names "logs": this command takes no
  // notice of sub. Dumping the expected path gives it the same quotes and escapes as the reply.
  EXPECT_EQ(run("data_folder_path", R"({"sub": "logs"})"), Json(home.data_dir().string()).dump());
  EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(FolderCommands, RefusesAnUnknownFolderAndCreatesNothing) {
  core_test::TempHome home;
  struct SubCase {
    const char* payload;
    std::string reply;
  };
  // Names must match exactly, so case, a trailing space, a climb upwards and a nested path are all
  // refused. The number fails earlier, while the argument is read, hence the different message.
  for (const SubCase& c : {SubCase{R"({"sub": "Logs"})", "failure: Bilinmeyen klasör: Logs"},
                           SubCase{R"({"sub": "logs "})", "failure: Bilinmeyen klasör: logs "},
                           SubCase{R"({"sub": "../.."})", "failure: Bilinmeyen klasör: ../.."},
                           SubCase{R"({"sub": "certs/x"})", "failure: Bilinmeyen klasör: certs/x"},
                           SubCase{R"({"sub": 3})",
                                   "failure: invalid args `sub` for command `open_data_folder`: invalid type: integer "
                                   "`3`, expected a string"}}) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(run("open_data_folder", c.payload), c.reply);
  }
  EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(FolderCommands, ReportsAFolderThatCannotBeCreated) {
  core_test::TempHome home;
  // A plain file where a parent folder has to be, so creating anything below it fails.
  core_test::write_bytes(home.path() / "Library", "a file");
  EXPECT_EQ(run("open_data_folder", R"({"sub": null})"), "failure: Klasör oluşturulamadı: Not a directory");
}

// Puts a stand-in for the desktop's opener first in PATH; it writes the folder it was given.
class FakeOpener {
 public:
  // PATH keeps the system folders after the fake one because the script itself needs mv.
  FakeOpener()
      : path_("PATH", bin_.path().string() + ":/usr/bin:/bin"),
        record_("KIVO_TEST_OPENED", (bin_.path() / "opened").string()) {
    // The script writes to a temporary name and renames it, so opened() cannot find a half-written
    // path.
    core_test::write_bytes(bin_.path() / "xdg-open",
                           "#!/bin/sh\nprintf '%s' \"$1\" > \"$KIVO_TEST_OPENED.tmp\"\n"
                           "mv \"$KIVO_TEST_OPENED.tmp\" \"$KIVO_TEST_OPENED\"\n");
    fs::permissions(bin_.path() / "xdg-open", fs::perms::owner_all);
  }

  // The folder the opener was started with, once it has run.
  std::string opened() const {
    const auto file = bin_.path() / "opened";
    // The opener may finish after the reply, so this polls for up to 500 times 10 ms, five
    // seconds, and then reads whatever is there.
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return core_test::read_bytes(file);
  }
  // Needed between cases: with the old record in place, opened() would return the previous folder
  // at once.
  void forget() const { fs::remove(bin_.path() / "opened"); }

 private:
  // Declared before the two variables because their values are built from its path, and members
  // are initialised in declaration order.
  core_test::TempFolder bin_;
  ScopedVariable path_;
  ScopedVariable record_;
};

TEST_F(FolderCommands, CreatesAndOpensTheChosenFolder) {
  core_test::TempHome home;
  FakeOpener opener;
  struct OpenCase {
    const char* payload;
    fs::path folder;
  };
  for (const OpenCase& c :
       {OpenCase{R"({})", home.data_dir()}, OpenCase{R"({"sub": null})", home.data_dir()},
        OpenCase{R"({"sub": ""})", home.data_dir()}, OpenCase{R"({"sub": "certs"})", home.data_dir() / "certs"},
        OpenCase{R"({"sub": "logs", "other": 1})", home.data_dir() / "logs"}}) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(run("open_data_folder", c.payload), "null");
    EXPECT_TRUE(fs::is_directory(c.folder));
    EXPECT_EQ(opener.opened(), c.folder.string());
    opener.forget();
  }
}

TEST_F(FolderCommands, ReportsAnOpenerThatCannotStartAndKeepsTheFolder) {
  core_test::TempHome home;
  core_test::TempFolder empty_bin;
  // With only an empty folder in PATH no opener can be found, which gives the system's "No such
  // file" text.
  ScopedVariable path("PATH", empty_bin.path().string());
  EXPECT_EQ(run("open_data_folder", R"({"sub": "certs"})"), "failure: Klasör açılamadı: No such file or directory");
  EXPECT_TRUE(fs::is_directory(home.data_dir() / "certs"));
}

}  // namespace
