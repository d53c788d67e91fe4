/*
 * Backs up a live database to a chosen path and checks the file by opening it on its own, away
 * from the pool that wrote it. A ShopDb supplies the live side through its registry, and a
 * ScratchDir holds the targets. Refused and failed backups are judged by their message and by what
 * is left on disk: the live file, an earlier backup and the exact names in the folder, which would
 * betray a forgotten temporary file. The last test also restores a backup that was taken while
 * another thread was writing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "files.h"
#include "shell/plugins/sql/sql.h"
#include "store/store.h"
#include "support/shop_db.h"

namespace {

using namespace store_test;
using test_support::PhoneRow;
using test_support::SaleRow;
using test_support::ShopDb;
using test_support::TillRow;

// Opens the file with a connection of its own, so the count comes from that file and not from the
// pool. The table name is joined into the text because SQL cannot bind an identifier. EXPECT is
// used since GoogleTest's ASSERT macros need a function that returns void.
std::int64_t count_in(const fs::path& file, const std::string& table) {
  auto connection = db::Connection::open(file, db::OpenMode::ReadOnly);
  auto statement = connection.prepare("SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(statement.step());
  return statement.column_int64(0);
}

// SQLite answers with the single row "ok" for a sound file; otherwise the first row describes a
// problem, which then shows in the failed comparison.
std::string integrity_of(const fs::path& file) {
  auto connection = db::Connection::open(file, db::OpenMode::ReadOnly);
  auto statement = connection.prepare("PRAGMA integrity_check");
  EXPECT_TRUE(statement.step());
  return statement.column_text(0);
}

// Starting the counter at 1000 keeps its part of the IMEI four digits long, so the numbers have 15
// digits and stay distinct: i = 0 gives 355000000001000. This holds up to i = 8999.
void add_sold_phones(ShopDb& db, int count) {
  for (int i = 0; i < count; ++i) {
    auto bought = db.buy(PhoneRow{.imei1 = "35500000000" + std::to_string(1000 + i)}, 1000 + i);
    db.add_sale(SaleRow{.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 2000 + i});
  }
}

// The first two targets would be refused for their path as well. Getting the "not loaded" message
// for them too proves that the registry is asked first.
TEST(Backup, AnswersNotLoadedBeforeLookingAtThePath) {
  db::PoolRegistry empty;
  for (const char* target : {"", "/", "/tmp/yedek.kivobackup"}) {
    SCOPED_TRACE(target);
    auto done = store::backup_database(empty, target);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Veritabanı yüklü değil");
  }
}

TEST(Backup, WritesACompleteCopyOfTheLiveDatabase) {
  ShopDb db;
  add_sold_phones(db, 25);
  ScratchDir dir;
  auto target = dir / "KIVO-YEDEK-01-02-2025.kivobackup";
  auto done = store::backup_database(db.registry(), target);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(integrity_of(target), "ok");
  // The live counts are read at the time of the check, so the rows that the migrations put in are
  // compared along with the sales added here.
  for (const char* table : {"phones", "acquisitions", "sales", "brands", "settings", "paired_devices"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count_in(target, table), db.count(table));
  }
  EXPECT_EQ(count_in(target, std::string(db::kBookkeepingTable)), 18);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"KIVO-YEDEK-01-02-2025.kivobackup"});
}

// Writing a backup over the live database or its side files would destroy the data it should save.
// The targets therefore reach the same files by different routes: plainly, through "." and "..",
// through symbolic links and through a hard link.
TEST(Backup, RefusesTargetsThatNameNoFileOrTheLiveDatabase) {
  ShopDb db;
  add_sold_phones(db, 3);
  ScratchDir dir;
  fs::create_symlink(db.db_file(), dir / "link-to-live.kivobackup");
  // A hard link is a second, equal name, so resolving the path does not lead back to kivo.db. It
  // can be recognised by comparing the files themselves, not their names.
  fs::create_hard_link(db.db_file(), dir / "second-name-of-live.kivobackup");
  // concat appends without a separator and gives "kivo.db-wal"; the / operator would name a child
  // of the database file.
  auto wal = fs::path(db.db_file()).concat("-wal");
  auto shm = fs::path(db.db_file()).concat("-shm");
  fs::create_symlink(wal, dir / "link-to-wal");
  const fs::path targets[] = {
      "",
      "/",
      dir / "..",
      db.db_file(),
      wal,
      shm,
      db.data_dir() / "." / "kivo.db",
      db.data_dir() / "certs" / ".." / "kivo.db",
      dir / "link-to-live.kivobackup",
      dir / "second-name-of-live.kivobackup",
      dir / "link-to-wal",
  };
  auto live_bytes = fs::file_size(db.db_file());
  for (const auto& target : targets) {
    SCOPED_TRACE(target.string());
    auto done = store::backup_database(db.registry(), target);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Geçersiz yedek dosyası konumu.");
  }
  // A refusal must come before anything is opened for writing: size, rows and integrity of the
  // live file are as before.
  EXPECT_EQ(fs::file_size(db.db_file()), live_bytes);
  EXPECT_EQ(db.count("sales"), 3);
  EXPECT_EQ(integrity_of(db.db_file()), "ok");
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-live.kivobackup"));
}

TEST(Backup, ReplacesAnExistingFile) {
  ShopDb db;
  add_sold_phones(db, 2);
  ScratchDir dir;
  auto target = dir / "yedek.kivobackup";
  // This text is no database, so the count below can succeed only if the old content was replaced
  // as a whole.
  write_file(target, "an older file");
  ASSERT_TRUE(store::backup_database(db.registry(), target).ok());
  EXPECT_EQ(count_in(target, "sales"), 2);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"yedek.kivobackup"});
}

// The message starts with the step that failed and goes on with the system's reason, hence the
// check that it is longer than the prefix. The folder used as a target is not empty, and its
// content must survive.
TEST(Backup, ReportsWhatTheSystemRefuses) {
  ShopDb db;
  ScratchDir dir;
  fs::create_directories(dir / "klasor" / "icinde");
  struct Case {
    const char* name;
    fs::path target;
    const char* prefix;
  };
  const Case cases[] = {
      {"an existing folder", dir / "klasor", "Mevcut dosyanın üzerine yazılamadı: "},
      {"a folder that does not exist", dir / "yok" / "yedek.kivobackup", "Yedek oluşturulamadı: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = store::backup_database(db.registry(), c.target);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(starts_with(done.error(), c.prefix)) << done.error();
    EXPECT_GT(done.error().size(), std::string(c.prefix).size());
  }
  EXPECT_TRUE(fs::is_directory(dir / "klasor" / "icinde"));
  EXPECT_FALSE(fs::exists(dir / "yok"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"klasor"});
}

// The earlier backup at the chosen place is the shop's only copy until the new one is complete.
TEST(Backup, AFailedBackupLeavesTheEarlierBackup) {
  ShopDb db;
  add_sold_phones(db, 5);
  ScratchDir dir;
  auto target = dir / "yedek.kivobackup";
  ASSERT_TRUE(store::backup_database(db.registry(), target).ok());
  const auto earlier = read_file(target);
  // Changes the live data after the first backup, so a new backup would differ from the earlier
  // one and could not pass for it in the comparison below.
  db.exec("INSERT INTO brands(name) VALUES ('Yeni Marka')");

  util::Status done = util::ok();
  {
    // 4096 bytes are too few for the database, so the copy breaks off partway. The inner block
    // ends the limit before the results are checked.
    FileSizeLimit limit(4096);
    done = store::backup_database(db.registry(), target);
  }
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(starts_with(done.error(), "Yedek oluşturulamadı: ")) << done.error();
  EXPECT_EQ(read_file(target), earlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"yedek.kivobackup"});
}

// A backup reads one consistent state while the shop keeps writing: restored, it holds every row
// committed before it started and no half of a later one.
TEST(Backup, TakenWhileAnotherThreadWritesRestoresWithEveryCommittedRow) {
  ShopDb db;
  add_sold_phones(db, 50);
  std::atomic<std::int64_t> committed{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The writer keeps one connection for its whole run, while the backup works through the
    // registry at the same time.
    auto lease = db.pool()->acquire();
    while (!stop) {
      // Both rows of a pair carry the same amount and are committed together. A copy with an odd
      // number of rows would thus hold half a transaction.
      db::Transaction tx(*lease);
      auto insert = lease->prepare(
          "INSERT INTO till_entries(direction, amount, ref_type, note) VALUES ('in', ?1, "
          "'manual', '[Test] yük')");
      insert.bind(1, committed.load() + 1);
      insert.run();
      auto pair = lease->prepare(
          "INSERT INTO till_entries(direction, amount, ref_type, note) VALUES ('out', ?1, "
          "'manual', '[Test] yük')");
      pair.bind(1, committed.load() + 1);
      pair.run();
      tx.commit();
      // Raised after the commit, so any number read from it stands for pairs that are already in
      // the database.
      ++committed;
    }
  });
  while (committed < 200) std::this_thread::yield();

  ScratchDir dir;
  auto target = dir / "canli.kivobackup";
  auto before = committed.load();
  auto done = store::backup_database(db.registry(), target);
  auto after = committed.load();
  stop = true;
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  writer.join();
  ASSERT_TRUE(done.ok()) << done.error();

  auto restored = store::restore_database(target);
  ASSERT_TRUE(restored.ok()) << restored.error();
  // The restore does not touch the open database; it leaves its copy beside it under this name,
  // byte for byte the same as the backup.
  auto staged = db.data_dir() / "kivo.db.restore-pending";
  ASSERT_TRUE(fs::exists(staged));
  EXPECT_EQ(read_file(staged), read_file(target));
  EXPECT_EQ(integrity_of(staged), "ok");

  auto rows = count_in(staged, "till_entries");
  EXPECT_EQ(rows % 2, 0) << "a transaction was copied in part";
  EXPECT_GE(rows / 2, before);
  EXPECT_LE(rows / 2, after);
  auto connection = db::Connection::open(staged, db::OpenMode::ReadOnly);
  auto amounts = connection.prepare("SELECT COUNT(DISTINCT amount), MAX(amount) FROM till_entries");
  ASSERT_TRUE(amounts.step());
  // The amounts count up from 1, one per pair. With 200 pairs there are 400 rows, 200 distinct
  // amounts and a highest amount of 200; a lost pair in between would make the two numbers differ.
  EXPECT_EQ(amounts.column_int64(0), rows / 2);
  EXPECT_EQ(amounts.column_int64(1), rows / 2);
  EXPECT_EQ(count_in(staged, "sales"), 50);
}

}  // namespace
