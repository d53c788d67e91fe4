// The hidden files that writes make while they work: a process killed at any step of a profile
// save, a file written for the user, a backup or a restore's staging leaves nothing of its work
// once the next start has run, and never a part of a file under the final name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "db/db.h"

#include "app/startup.h"
#include "paths/temp_home.h"
#include "setup/setup.h"
#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "store/store.h"
#include "support/shop_db.h"
#include "util/replace_file.h"

namespace {

namespace fs = std::filesystem;
using test_support::ShopDb;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A process id that no process has any more.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A process that runs until it is killed, as another instance of the program still working.
class RunningProcess {
 public:
  RunningProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~RunningProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

std::string temp_name(const std::string& of, pid_t pid, const std::string& side = "") {
  return "." + of + ".tmp-" + std::to_string(pid) + "-0123456789abcdef" + side;
}

// The system's temporary folder, made a scratch folder of the test's own.
class ScratchTemp {
 public:
  ScratchTemp() : variable_("TMPDIR", folder_.path().string()) {}
  const fs::path& path() const { return folder_.path(); }

 private:
  core_test::TempFolder folder_;
  core_test::ScopedVariable variable_;
};

TEST(AbandonedWorkFiles, AStartRemovesOursOfEndedRunsAndNothingElse) {
  core_test::TempHome home;
  ScratchTemp temp;
  const fs::path data = home.data_dir();
  fs::create_directories(data);
  const pid_t ended = ended_process();
  RunningProcess running;
  const std::vector<std::string> gone_from_data = {
      temp_name("firma.json", ended),
      temp_name("kivo.db.restore-pending", ended),
      temp_name("kivo-backup.db", ended),
      temp_name("kivo-backup.db", ended, "-journal"),
  };
  const std::vector<std::string> kept_in_data = {
      "firma.json",
      "kivo.db",
      temp_name("firma.json", running.pid()),                  // still being written
      temp_name("kivo-backup.db", running.pid(), "-journal"),  // the same
      temp_name("firma.json", ::getpid()),                     // this very process
      temp_name("notlar.txt", ended),                          // not a name of ours
      ".firma.json.tmp-" + std::to_string(ended) + "-xyz",     // not our pattern
      temp_name("kivo-restore-check.db", ended),               // belongs in the temporary folder
  };
  // An earlier build named its files without the process: gone once an hour has passed.
  const std::string earlier_build = ".firma.json.tmp-0123456789abcdef";
  const std::string earlier_build_now = ".kivo-backup.db.tmp-fedcba9876543210-journal";
  write_text(data / earlier_build, "x");
  fs::last_write_time(data / earlier_build, fs::file_time_type::clock::now() - std::chrono::hours(2));
  write_text(data / earlier_build_now, "x");
  for (const auto& name : gone_from_data) write_text(data / name, "x");
  for (const auto& name : kept_in_data) write_text(data / name, "x");
  const std::vector<std::string> gone_from_temp = {temp_name("kivo-restore-check.db", ended),
                                                   temp_name("kivo-restore-check.db", ended, "-journal")};
  const std::vector<std::string> kept_in_temp = {temp_name("kivo-restore-check.db", running.pid()),
                                                 temp_name("firma.json", ended), "kivo-restore-check.db"};
  for (const auto& name : gone_from_temp) write_text(temp.path() / name, "x");
  for (const auto& name : kept_in_temp) write_text(temp.path() / name, "x");
  fs::create_directory(temp.path() / temp_name("kivo-restore-check.db", ended, "-wal"));  // a folder: not ours

  app::remove_abandoned_work_files(data);

  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  auto expected_data = kept_in_data;
  expected_data.push_back(earlier_build_now);
  EXPECT_EQ(names_in(data), sorted(expected_data));
  auto expected_temp = kept_in_temp;
  expected_temp.push_back(temp_name("kivo-restore-check.db", ended, "-wal"));
  EXPECT_EQ(names_in(temp.path()), sorted(expected_temp));
}

// One write to run in a killed child: what it needs made first, the write, and the files each
// folder holds once it is done (the earlier ones, or the new ones).
struct Write {
  const char* name;
  std::function<void(ShopDb&, const fs::path& user_folder)> prepare;
  std::function<void(ShopDb&, const fs::path& user_folder)> run;
  std::function<std::string(ShopDb&, const fs::path& user_folder)> whole;  // "" when every file is whole
};

std::string backup_bytes(const fs::path& file) { return core_test::read_bytes(file); }

// A valid backup of the fixture's database, for the restore to stage.
fs::path backup_of(ShopDb& db, const fs::path& folder) {
  const fs::path file = folder / "kaynak.kivobackup";
  if (!fs::exists(file)) {
    auto made = store::backup_database(db.registry(), file);
    if (!made) throw std::runtime_error(made.error());
  }
  return file;
}

const std::vector<Write>& writes() {
  static const std::vector<Write> all = {
      {"a profile save over an earlier one",
       [](ShopDb&, const fs::path&) {
         ASSERT_TRUE(setup::save({"Eski Dükkan", "Ali", "0555", "İzmir", true}).ok());
       },
       [](ShopDb&, const fs::path&) {
         (void)setup::save({"Yeni Dükkan", "Ali", "0555", "İzmir", true});
       },
       [](ShopDb& db, const fs::path&) -> std::string {
         const auto text = core_test::read_bytes(db.data_dir() / "firma.json");
         return text.find("Eski Dükkan") != std::string::npos || text.find("Yeni Dükkan") != std::string::npos
                    ? ""
                    : "firma.json is \"" + text + "\"";
       }},
      {"a CSV over an earlier one in the user's folder",
       [](ShopDb&, const fs::path& user) { write_text(user / "kasa.csv", "eski;kasa\n"); },
       [](ShopDb&, const fs::path& user) {
         const std::string text(200000, 'y');
         (void)store::write_binary_file(user / "kasa.csv",
                                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
       },
       [](ShopDb&, const fs::path& user) -> std::string {
         const auto text = core_test::read_bytes(user / "kasa.csv");
         return text == "eski;kasa\n" || text == std::string(200000, 'y') ? "" : "kasa.csv is cut";
       }},
      {"a new PDF in the user's folder", [](ShopDb&, const fs::path&) {},
       [](ShopDb&, const fs::path& user) {
         const std::vector<std::uint8_t> bytes = {'%', 'P', 'D', 'F'};
         (void)store::write_binary_file(user / "rapor.pdf", bytes);
       },
       [](ShopDb&, const fs::path& user) -> std::string {
         return !fs::exists(user / "rapor.pdf") || core_test::read_bytes(user / "rapor.pdf") == "%PDF" ? ""
                                                                                                       : "rapor.pdf is cut";
       }},
      {"a backup over an earlier one",
       [](ShopDb&, const fs::path& user) { write_text(user / "yedek.kivobackup", "eski yedek"); },
       [](ShopDb& db, const fs::path& user) {
         // A pool of the child's own: a connection is never carried across a fork.
         db::PoolRegistry registry;
         registry.insert(std::string(shopdb::kUrl), db::Pool::open(db.db_file(), 1));
         (void)store::backup_database(registry, user / "yedek.kivobackup");
       },
       [](ShopDb&, const fs::path& user) -> std::string {
         const auto file = user / "yedek.kivobackup";
         if (core_test::read_bytes(file) == "eski yedek") return "";
         return store::check_shop_database(file).ok() ? "" : "yedek.kivobackup is not whole";
       }},
      {"a restore's staging", [](ShopDb& db, const fs::path& user) { backup_of(db, user); },
       [](ShopDb&, const fs::path& user) { (void)store::restore_database(user / "kaynak.kivobackup"); },
       [](ShopDb& db, const fs::path& user) -> std::string {
         const auto staged = db.data_dir() / shopdb::kPendingRestoreName;
         return !fs::exists(staged) || backup_bytes(staged) == backup_bytes(user / "kaynak.kivobackup")
                    ? ""
                    : "the staged file is not the whole backup";
       }},
  };
  return all;
}

// Runs `work` in a child that ends, as at a kill, just before write step number `at`. True when it
// got there.
bool cut_short_at(std::size_t at, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::size_t step = 0;
    util::set_write_step_hook([&](util::WriteStep, const fs::path&) {
      if (step++ == at) ::_exit(0);
    });
    work();
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class WorkFiles : public ::testing::TestWithParam<std::size_t> {
 protected:
  void TearDown() override {
    util::set_write_step_hook({});
    util::set_pending_name_folder({});
  }
};

TEST_P(WorkFiles, AKillAtAnyStepLeavesNothingOnceTheNextStartHasRun) {
  const Write& write = writes()[GetParam()];
  for (std::size_t at = 0;; ++at) {
    SCOPED_TRACE(std::string(write.name) + ", killed before step " + std::to_string(at));
    ShopDb db;
    core_test::TempFolder user;
    ScratchTemp temp;
    util::set_pending_name_folder(db.data_dir());  // as the start does
    write.prepare(db, user.path());
    auto data_expected = names_in(db.data_dir());
    auto user_expected = names_in(user.path());
    const bool reached = cut_short_at(at, [&] { write.run(db, user.path()); });

    app::remove_abandoned_work_files(db.data_dir());  // the next start
    EXPECT_EQ(write.whole(db, user.path()), "");
    auto data_after = names_in(db.data_dir());
    auto user_after = names_in(user.path());
    // What the write makes under its final name may be there or not; nothing else is new.
    for (auto* names : {&data_expected, &data_after}) std::erase(*names, std::string(shopdb::kPendingRestoreName));
    for (auto* names : {&user_expected, &user_after}) std::erase(*names, "rapor.pdf");
    EXPECT_EQ(::testing::PrintToString(data_after), ::testing::PrintToString(data_expected)) << "in the data folder";
    EXPECT_EQ(::testing::PrintToString(user_after), ::testing::PrintToString(user_expected)) << "in the user's folder";
    EXPECT_EQ(::testing::PrintToString(names_in(temp.path())), "{}") << "in the temporary folder";
    if (!reached) break;
  }
}

long progress_calls = 0;
long kill_at_call = 0;

// Every connection the child opens from here on ends the process at its `kill_at_call`-th look.
int kill_in_the_database(sqlite3* connection, const char**, const sqlite3_api_routines*) {
  sqlite3_progress_handler(
      connection, 10,
      [](void*) {
        if (++progress_calls == kill_at_call) ::_exit(0);
        return 0;
      },
      nullptr);
  return SQLITE_OK;
}

// Runs `work` in a child in which every database connection, opened there, counts its progress
// looks into one count and ends the process at the `at`-th. True when it got there.
bool killed_in_the_database(long at, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    kill_at_call = at;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(kill_in_the_database));
    work();
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The backup is killed while the database itself writes the copy, which no seam of ours sees: at
// every one of a growing number of its steps, until the copy is done.
TEST(BackupCutShort, AKillWhileTheDatabaseWritesTheCopyLeavesNothingOnceTheNextStartHasRun) {
  ShopDb db;
  for (int i = 0; i < 300; ++i) db.exec("INSERT INTO brands(name) VALUES ('marka " + std::to_string(i) + "')");
  core_test::TempFolder user;
  ScratchTemp temp;
  write_text(user.path() / "yedek.kivobackup", "eski yedek");
  const auto data_before = names_in(db.data_dir());
  bool done = false;
  for (long at = 1; !done && at < (1L << 30); at *= 2) {
    SCOPED_TRACE("killed at the database's progress call " + std::to_string(at));
    done = !killed_in_the_database(at, [&] {
      // A pool of the child's own: a connection is never carried across a fork.
      db::PoolRegistry registry;
      registry.insert(std::string(shopdb::kUrl), db::Pool::open(db.db_file(), 1));
      (void)store::backup_database(registry, user.path() / "yedek.kivobackup");
    });
    app::remove_abandoned_work_files(db.data_dir());  // the next start
    EXPECT_EQ(names_in(user.path()), std::vector<std::string>{"yedek.kivobackup"});
    EXPECT_EQ(names_in(db.data_dir()), data_before);
    EXPECT_TRUE(names_in(temp.path()).empty());
    const auto file = user.path() / "yedek.kivobackup";
    EXPECT_TRUE(core_test::read_bytes(file) == "eski yedek" || store::check_shop_database(file).ok());
  }
  EXPECT_TRUE(done) << "the backup never ran to its end";
  EXPECT_TRUE(store::check_shop_database(user.path() / "yedek.kivobackup").ok());
}

// The restore is killed inside the database's work, its check on the scratch copy among it.
TEST(RestoreCutShort, AKillWhileTheBackupIsCheckedLeavesNothingOnceTheNextStartHasRun) {
  ShopDb db;
  core_test::TempFolder user;
  const fs::path source = backup_of(db, user.path());
  ScratchTemp temp;
  const auto data_before = names_in(db.data_dir());
  bool done = false;
  for (long at = 1; !done && at < (1L << 30); at *= 2) {
    SCOPED_TRACE("killed at the database's progress call " + std::to_string(at));
    done = !killed_in_the_database(at, [&] { (void)store::restore_database(source); });
    app::remove_abandoned_work_files(db.data_dir());  // the next start
    EXPECT_EQ(::testing::PrintToString(names_in(temp.path())), "{}") << "in the temporary folder";
    auto data_after = names_in(db.data_dir());
    std::erase(data_after, std::string(shopdb::kPendingRestoreName));
    EXPECT_EQ(data_after, data_before);
    const auto staged = db.data_dir() / shopdb::kPendingRestoreName;
    EXPECT_TRUE(!fs::exists(staged) || core_test::read_bytes(staged) == core_test::read_bytes(source));
  }
  EXPECT_TRUE(done) << "the restore never ran to its end";
  EXPECT_TRUE(fs::exists(db.data_dir() / shopdb::kPendingRestoreName));
}

INSTANTIATE_TEST_SUITE_P(Writes, WorkFiles, ::testing::Range<std::size_t>(0, 5), [](const auto& info) {
  std::string name;
  for (char c : std::string(writes()[info.param].name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

}  // namespace
