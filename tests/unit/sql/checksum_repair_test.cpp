// The start-up repair of migration checksums recorded from texts with other line ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "store/checksums.h"
#include "support/shop_db.h"

namespace {

using test_support::ShopDb;
using test_support::with_crlf;

// Versions count from 1 and the list from index 0, so version 3 is read at index 2. This relies on
// the list being in version order without gaps; at() throws for version 0 or 19.
const std::string& shipped_text(std::int64_t version) { return shopdb::migrations().at(version - 1).sql; }

db::Blob shipped(std::int64_t version) { return db::checksum(shipped_text(version)); }
// Stands for a row recorded from the same SQL with CR LF line ends, the one kind of difference the
// repair may correct.
db::Blob crlf_digest(std::int64_t version) { return db::checksum(with_crlf(shipped_text(version))); }

// Only updates: for a version without a row the statement matches nothing and reports no error, so
// the row has to exist beforehand.
void set_checksum(ShopDb& shop, std::int64_t version, const db::Blob& value) {
  auto lease = shop.connection();
  auto update = lease->prepare("UPDATE kivo_migrations SET checksum = ?1 WHERE version = ?2");
  update.bind_blob(1, value.data(), value.size()).bind(2, version);
  update.run();
}

// Keyed by version, so comparing two of these maps with == checks the set of recorded versions as
// well as their digests.
std::map<std::int64_t, db::Blob> checksums(ShopDb& shop) {
  auto lease = shop.connection();
  auto rows = lease->prepare("SELECT version, checksum FROM kivo_migrations ORDER BY version");
  std::map<std::int64_t, db::Blob> out;
  while (rows.step()) out[rows.column_int64(0)] = rows.column_blob(1);
  return out;
}

// Binary mode keeps the bytes free of line-end translation. A file that cannot be opened reads as
// an empty string, so callers check that it exists first.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One database whose rows carry every kind of stored value side by side.
TEST(ChecksumRepair, RewritesOnlyDigestsOfTheSameTextWithOtherLineEnds) {
  // `stored` is planted before the repair and `expected` must stand after it; the two are equal in
  // the rows the repair has to leave alone.
  struct Row {
    const char* what;
    std::int64_t version;
    db::Blob stored;
    db::Blob expected;
  };
  // Has the length of a real digest but matches neither form of migration 5, so length alone must
  // not make a value repairable.
  db::Blob other_text = db::checksum("SELECT 1;\n");
  // A SHA-384 digest has 48 bytes, so this value has 47 and the next one 49. Both agree with a
  // repairable digest over their common bytes, which a comparison of prefixes would accept.
  db::Blob short_value = crlf_digest(6);
  short_value.pop_back();
  db::Blob long_value = crlf_digest(7);
  long_value.push_back(0);
  // Each version appears once, because a second entry would overwrite the value planted by the
  // first. Version 8 holds the digest of 9: a row may only be matched against the text of its own
  // version.
  const std::vector<Row> rows = {
      {"CR LF form", 3, crlf_digest(3), shipped(3)},
      {"CR LF form of the first text", 1, crlf_digest(1), shipped(1)},
      {"CR LF form of the rebuild", 16, crlf_digest(16), shipped(16)},
      {"already the shipped digest", 4, shipped(4), shipped(4)},
      {"digest of some other text", 5, other_text, other_text},
      {"a value one byte short", 6, short_value, short_value},
      {"a value one byte long", 7, long_value, long_value},
      {"the CR LF digest of another migration", 8, crlf_digest(9), crlf_digest(9)},
      {"a version we do not ship", 19, crlf_digest(2), crlf_digest(2)},
  };
  ShopDb shop(18);
  // set_checksum can't create rows, so version 19 is inserted with a placeholder checksum that the
  // loop below replaces.
  shop.exec(
      "INSERT INTO kivo_migrations (version, description, success, checksum, execution_time) "
      "VALUES (19, 'future', 1, x'00', 1)");
  for (const auto& row : rows) set_checksum(shop, row.version, row.stored);

  store::reconcile_migration_checksums(shop.db_file());
  auto after = checksums(shop);
  for (const auto& row : rows) EXPECT_EQ(after.at(row.version), row.expected) << row.what;
  // The 18 shipped rows plus the added one: the repair neither deletes the unknown version nor
  // inserts anything.
  EXPECT_EQ(after.size(), 19u);

  // A second run changes nothing more.
  store::reconcile_migration_checksums(shop.db_file());
  EXPECT_EQ(checksums(shop), after);
}

TEST(ChecksumRepair, ARepairedDatabaseLoadsNormally) {
  ShopDb shop(18);
  for (std::int64_t version = 1; version <= 18; ++version) set_checksum(shop, version, crlf_digest(version));
  // Proves that the planted digests really block the migrator; otherwise the successful load below
  // would say nothing about the repair.
  ASSERT_FALSE(shop.migrate_to(18).ok());  // what the migrator would say without the repair
  store::reconcile_migration_checksums(shop.db_file());
  auto loaded = shop.load();
  EXPECT_TRUE(loaded.ok()) << loaded.error();
}

TEST(ChecksumRepair, ExaminesOnlyRecordedVersions) {
  ShopDb shop(5);
  for (std::int64_t version = 1; version <= 5; ++version) set_checksum(shop, version, crlf_digest(version));
  store::reconcile_migration_checksums(shop.db_file());
  auto after = checksums(shop);
  // Versions 6 to 18 are shipped but not recorded here, and the repair must not create rows for
  // them.
  ASSERT_EQ(after.size(), 5u);
  for (std::int64_t version = 1; version <= 5; ++version) EXPECT_EQ(after.at(version), shipped(version));
}

// Files the repair must leave exactly as they are, and never fail on.
TEST(ChecksumRepair, LeavesOtherFilesUntouched) {
  // `prepare` is a plain function pointer, so the lambdas below can't capture anything and receive
  // the path as their argument.
  struct Case {
    const char* what;
    void (*prepare)(const std::filesystem::path& file);
  };
  const std::vector<Case> cases = {
      {"no database file", [](const std::filesystem::path&) {}},
      {"not a database",
       [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << "KIVO ZADUVA\n"; }},
      {"an empty file", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary).flush(); }},
      {"a database without the bookkeeping table",
       [](const std::filesystem::path& file) {
         auto connection = db::Connection::open(file, db::OpenMode::ReadWriteCreate, db::Journal::Keep);
         connection.exec("CREATE TABLE brands (id INTEGER PRIMARY KEY, name TEXT)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShopDb shop(0);
    // ShopDb supplies the folder and the path; its own file goes away so that each case begins
    // with exactly what `prepare` creates.
    std::filesystem::remove(shop.db_file());
    c.prepare(shop.db_file());
    // Taken after `prepare`, since the first case creates nothing, and there the repair must not
    // bring a file into being.
    const bool existed = std::filesystem::exists(shop.db_file());
    const auto before = existed ? file_bytes(shop.db_file()) : std::string();
    store::reconcile_migration_checksums(shop.db_file());
    EXPECT_EQ(std::filesystem::exists(shop.db_file()), existed);
    if (existed) {
      EXPECT_EQ(file_bytes(shop.db_file()), before);
      // The files here are not in WAL mode, so a file with this suffix would mean the repair had
      // switched the journal.
      EXPECT_FALSE(std::filesystem::exists(shop.db_file().string() + "-wal"));
    }
  }
}

TEST(ChecksumRepair, KeepsTheJournalModeOfTheFile) {
  ShopDb shop(0);
  std::filesystem::remove(shop.db_file());
  {
    // Built by hand because a database loaded through ShopDb is in WAL mode. The block closes this
    // connection before the repair opens the file.
    auto connection = db::Connection::open(shop.db_file(), db::OpenMode::ReadWriteCreate, db::Journal::Keep);
    ASSERT_TRUE(db::migrate(connection, shopdb::migrations()).ok());
    auto update = connection.prepare("UPDATE kivo_migrations SET checksum = ?1 WHERE version = 2");
    const auto digest = crlf_digest(2);
    update.bind_blob(1, digest.data(), digest.size());
    update.run();
  }
  store::reconcile_migration_checksums(shop.db_file());
  // Opened with Keep again, so that looking at the journal mode does not change it.
  auto connection = db::Connection::open(shop.db_file(), db::OpenMode::ReadWrite, db::Journal::Keep);
  auto mode = connection.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "delete");
  auto row = connection.prepare("SELECT checksum FROM kivo_migrations WHERE version = 2");
  ASSERT_TRUE(row.step());
  // Shows that the repair did write to the file; an unchanged journal mode would mean little if it
  // had skipped the row.
  EXPECT_EQ(row.column_blob(0), shipped(2));
}

// A write that fails (a read-only file, or another process holding the write lock past the busy
// timeout) is ignored: the row stays and the repair goes on to the next migration.
TEST(ChecksumRepair, AFailedWriteIsIgnored) {
  ShopDb shop(3);
  set_checksum(shop, 2, crlf_digest(2));
  if (geteuid() != 0) {
    // Replaces all permission bits, leaving the owner read access only. They are restored after
    // the repair so that the check at the end can open the database normally.
    std::filesystem::permissions(shop.db_file(), std::filesystem::perms::owner_read);
    store::reconcile_migration_checksums(shop.db_file());
    std::filesystem::permissions(shop.db_file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  } else {
    // File permissions do not bind the superuser; a writer holding the lock does.
    auto writer = db::Connection::open(shop.db_file());
    // IMMEDIATE takes the write lock at once, without needing a write first, so the repair's
    // update finds it held until the ROLLBACK.
    writer.exec("BEGIN IMMEDIATE");
    store::reconcile_migration_checksums(shop.db_file());
    writer.exec("ROLLBACK");
  }
  EXPECT_EQ(checksums(shop).at(2), crlf_digest(2));
}

}  // namespace
