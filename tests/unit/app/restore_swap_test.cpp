#include "app/restore_swap.h"

#include <gtest/gtest.h>

#include <map>

#include "db/db.h"
#include "paths/temp_home.h"

namespace {

namespace fs = std::filesystem;

// What the data folder holds of the five files the swap knows: name -> content, or kFolder for a
// folder with a file inside (which nothing can copy over or delete).
using Files = std::map<std::string, std::string>;
const std::string kFolder = "<folder>";
const char* const kNames[] = {"kivo.db", "kivo.db-wal", "kivo.db-shm", "kivo.db.restore-pending",
                              "kivo.db.pre-restore"};

void arrange(const fs::path& dir, const Files& files) {
  for (const auto& [name, content] : files) {
    if (content == kFolder) {
      core_test::write_bytes(dir / name / "inside", "x");
    } else {
      core_test::write_bytes(dir / name, content);
    }
  }
}

Files observe(const fs::path& dir) {
  Files files;
  for (const char* name : kNames) {
    const fs::path path = dir / name;
    if (fs::is_directory(path)) {
      files[name] = kFolder;
    } else if (fs::exists(path)) {
      files[name] = core_test::read_bytes(path);
    }
  }
  return files;
}

struct SwapCase {
  const char* name;
  Files before;
  Files after;
};

class PendingRestoreSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(PendingRestoreSwap, LeavesTheFolderAsExpected) {
  core_test::TempFolder folder;
  arrange(folder.path(), GetParam().before);
  app::swap_pending_restore(folder.path());
  EXPECT_EQ(observe(folder.path()), GetParam().after);
  // The next start finds nothing staged and changes nothing.
  app::swap_pending_restore(folder.path());
  EXPECT_EQ(observe(folder.path()), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PendingRestoreSwap,
    ::testing::Values(
        SwapCase{"nothing_staged",
                 {{"kivo.db", "old"}, {"kivo.db-wal", ""}, {"kivo.db-shm", "s"}, {"kivo.db.pre-restore", "older"}},
                 {{"kivo.db", "old"}, {"kivo.db-wal", ""}, {"kivo.db-shm", "s"}, {"kivo.db.pre-restore", "older"}}},
        SwapCase{"staged_without_database", {{"kivo.db.restore-pending", "new"}}, {{"kivo.db", "new"}}},
        SwapCase{"staged_without_database_but_side_files",
                 {{"kivo.db-wal", "w"}, {"kivo.db-shm", "s"}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", "new"}}},
        SwapCase{"staged_over_database",
                 {{"kivo.db", "old"}, {"kivo.db-wal", ""}, {"kivo.db-shm", "s"}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", "new"}, {"kivo.db.pre-restore", "old"}}},
        SwapCase{"earlier_pre_restore_replaced",
                 {{"kivo.db", "old"}, {"kivo.db.restore-pending", "new"}, {"kivo.db.pre-restore", "oldest"}},
                 {{"kivo.db", "new"}, {"kivo.db.pre-restore", "old"}}},
        SwapCase{"pre_restore_copy_fails",
                 {{"kivo.db", "old"},
                  {"kivo.db-wal", ""},
                  {"kivo.db-shm", "s"},
                  {"kivo.db.restore-pending", "new"},
                  {"kivo.db.pre-restore", kFolder}},
                 {{"kivo.db", "old"},
                  {"kivo.db-wal", ""},
                  {"kivo.db-shm", "s"},
                  {"kivo.db.restore-pending", "new"},
                  {"kivo.db.pre-restore", kFolder}}},
        SwapCase{"database_cannot_be_copied_or_replaced",
                 {{"kivo.db", kFolder}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", kFolder}, {"kivo.db.restore-pending", "new"}}},
        SwapCase{"staged_folder_is_moved_like_a_file", {{"kivo.db.restore-pending", kFolder}}, {{"kivo.db", kFolder}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendingRestoreSwap, MissingDataFolderIsNoStagedRestore) {
  core_test::TempFolder folder;
  app::swap_pending_restore(folder.path() / "absent");
  EXPECT_FALSE(fs::exists(folder.path() / "absent"));
}

// Rows in table `t`, or -1 when the file cannot answer.
long long count_rows(const fs::path& file) {
  try {
    auto connection = db::Connection::open(file, db::OpenMode::ReadOnly);
    auto statement = connection.prepare("SELECT count(*) FROM t");
    statement.step();
    return statement.column_int64(0);
  } catch (const std::exception&) {
    return -1;
  }
}

// Leaves in `dir` a "kivo.db" whose 250 committed rows sit only in its write-ahead log, as a
// process that ended before a checkpoint leaves it.
void database_with_rows_in_its_log(const fs::path& dir) {
  core_test::TempFolder live;
  auto connection = db::Connection::open(live.path() / "kivo.db");
  connection.exec("PRAGMA wal_autocheckpoint=0");
  connection.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  for (int i = 0; i < 250; ++i) connection.exec("INSERT INTO t(v) VALUES ('satış')");
  fs::copy_file(live.path() / "kivo.db", dir / "kivo.db");
  fs::copy_file(live.path() / "kivo.db-wal", dir / "kivo.db-wal");

  // The fixture is only meaningful if the main file alone lacks the rows.
  core_test::TempFolder main_only;
  fs::copy_file(dir / "kivo.db", main_only.path() / "kivo.db");
  ASSERT_NE(count_rows(main_only.path() / "kivo.db"), 250);
  ASSERT_GT(fs::file_size(dir / "kivo.db-wal"), 0u);
}

TEST(PendingRestoreSwap, CommittedRowsOfTheLogSurviveIntoThePreRestoreCopy) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  core_test::write_bytes(folder.path() / "kivo.db.restore-pending", "new");

  app::swap_pending_restore(folder.path());

  EXPECT_EQ(count_rows(folder.path() / "kivo.db.pre-restore"), 250);
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db"), "new");
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db-wal"));
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db-shm"));
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db.restore-pending"));
}

TEST(PendingRestoreSwap, AFailedPreRestoreCopyKeepsTheOldDatabaseAndTheStagedFile) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  core_test::write_bytes(folder.path() / "kivo.db.restore-pending", "new");
  core_test::write_bytes(folder.path() / "kivo.db.pre-restore" / "inside", "x");

  app::swap_pending_restore(folder.path());

  EXPECT_EQ(count_rows(folder.path() / "kivo.db"), 250);
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db.restore-pending"), "new");
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db.pre-restore" / "inside"), "x");
}

}  // namespace
