/*
 * Exercises store::restore_database, which checks a chosen backup file and, if it passes, stages a
 * copy beside the live database for the next start to swap in. Each test begins with a shop
 * holding one sold phone and a good backup of it; tables of cases spoil or age copies of that
 * backup and compare the reply with the exact Turkish message. The tests watch three places: the
 * staged file, the live database file and the source. The code under test finds its data folder
 * through HOME and its scratch folder through TMPDIR, so a test that changes either puts it back
 * before its first assertion.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "files.h"
#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "store/store.h"
#include "support/shop_db.h"

namespace {

using namespace store_test;
using test_support::PhoneRow;
using test_support::SaleRow;
using test_support::ShopDb;
using test_support::with_crlf;

// The connection is local, so it is closed when the call returns and the caller can read or copy
// the file with the change in it.
void run_on(const fs::path& file, const std::string& sql) {
  auto connection = db::Connection::open(file, db::OpenMode::ReadWrite, db::Journal::Keep);
  connection.exec(sql);
}

// A sound SQLite file of its own, from `sql`, padded past the smallest backup size.
void make_database(const fs::path& file, const std::string& sql) {
  auto connection = db::Connection::open(file, db::OpenMode::ReadWriteCreate, db::Journal::Keep);
  connection.exec(sql);
  connection.exec("CREATE TABLE padding(x); INSERT INTO padding VALUES (zeroblob(3000));");
}

// Made a std::string so that the cases can join it to string literals with + when they build their
// SQL.
std::string bookkeeping() { return std::string(db::kBookkeepingTable); }

// The refusal of a backup whose schema holds an object this program does not make.
std::string foreign_object(const std::string& kind, const std::string& name) {
  return "Bu yedek, bu programın oluşturmadığı bir veritabanı nesnesi içeriyor: " + kind + " \"" + name +
         "\". Geri yükleme yapılmadı.";
}

// A trigger that makes every till amount booked after it a hundred times what it was.
const char* const kTillTrigger =
    "CREATE TRIGGER kasa_carpan AFTER INSERT ON till_entries BEGIN "
    "UPDATE till_entries SET amount = amount * 100 WHERE id = new.id; END";

// Two upper-case digits a byte, high half first, so a byte of 0x3F becomes "3F". The result goes
// between the quotes of an SQL X'...' blob literal, which needs an even number of digits.
std::string hex(const db::Blob& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Public members: the case tables below build their sources through the fixture.
class Restore : public ::testing::Test {
 public:
  // The backup holds one sold phone, so a staged copy has real rows in it and the live shop counts
  // exactly one sale. If the backup itself fails, the ASSERT ends the set-up and the test body
  // does not run.
  void SetUp() override {
    auto bought = db_.buy(PhoneRow{.imei1 = "356000000000001"}, 1000);
    db_.add_sale(SaleRow{.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 2000});
    ASSERT_TRUE(store::backup_database(db_.registry(), good_backup()).ok());
  }

  fs::path good_backup() const { return dir_ / "good.kivobackup"; }
  // Built from the fixture's own home and not from HOME, so it keeps naming the same file while a
  // test points HOME elsewhere.
  fs::path staged() const { return db_.data_dir() / "kivo.db.restore-pending"; }
  // A copy of the good backup to be spoiled by a case.
  fs::path copy_of_good(const std::string& name) const {
    // copy_file refuses to overwrite, so a name can be used only once in a test; the case tables
    // share one fixture and therefore give each file a name of its own.
    auto file = dir_ / name;
    fs::copy_file(good_backup(), file);
    return file;
  }

  // Building this member points HOME at a temporary home, and its end restores the old value.
  // Members end in reverse order, so the scratch folder goes before the shop does.
  ShopDb db_;
  ScratchDir dir_;
};

// The source is a function and not a path because the file can be built only once the fixture
// exists; it runs inside the test, one case at a time.
struct RestoreCase {
  const char* name;
  std::function<fs::path(Restore&)> source;
  std::string expected;  // the reply's message, or a prefix of it when it ends with ": "
};

// A copy of the good backup, named `name`, with `sql` run on it.
std::function<fs::path(Restore&)> good_with(std::string name, std::string sql) {
  // The name and the SQL are moved into the lambda, which is stored in the table and called long
  // after the parameters of good_with are gone.
  return [name = std::move(name), sql = std::move(sql)](Restore& t) {
    auto file = t.copy_of_good(name);
    run_on(file, sql);
    return file;
  };
}

TEST_F(Restore, RefusesWhatIsNotABackupThisVersionOpens) {
  // Bytes of the live database file before the first case, compared once after the last one: a
  // refusal must not have changed it.
  const auto live_before = read_file(db_.db_file());
  // The cases run roughly from the crudest fault to the subtlest: unreadable, too small, wrong
  // header, failed integrity check, expected tables absent, incompatible migrations, foreign
  // schema objects. A file made for a later group has to get past the earlier checks, or it would
  // be refused with another message and the case would fail.
  const RestoreCase cases[] = {
      {"a path that does not exist", [](Restore& t) { return t.dir_ / "yok.kivobackup"; }, "Yedek dosyası okunamadı."},
      {"an empty file",
       [](Restore& t) {
         write_file(t.dir_ / "empty", "");
         return t.dir_ / "empty";
       },
       "Bu dosya geçerli bir KIVO yedeği değil (boş veya eksik)."},
      {"1023 bytes of a real backup",
       [](Restore& t) {
         // One byte under the limit. The content is the start of a real backup, so its size is
         // what gets it refused, while the 1024 bytes of the next case get past the size check and
         // fail on the format.
         write_file(t.dir_ / "short", read_file(t.good_backup()).substr(0, 1023));
         return t.dir_ / "short";
       },
       "Bu dosya geçerli bir KIVO yedeği değil (boş veya eksik)."},
      {"1024 bytes that are not a database",
       [](Restore& t) {
         write_file(t.dir_ / "text", std::string(1024, 'K'));
         return t.dir_ / "text";
       },
       "Bu dosya geçerli bir KIVO yedeği değil (SQLite formatında değil)."},
      {"a header with one byte wrong",
       [](Restore& t) {
         auto bytes = read_file(t.good_backup());
         // Index 15 is the last byte of the 16-byte SQLite header string, the zero after "SQLite
         // format 3". The visible text stays intact, so a check that compared only those 15
         // characters would let this file through.
         bytes[15] = ' ';
         write_file(t.dir_ / "header", bytes);
         return t.dir_ / "header";
       },
       "Bu dosya geçerli bir KIVO yedeği değil (SQLite formatında değil)."},
      {"a folder",
       [](Restore& t) {
         // The folder has a child, so it is not empty, and the reply must be the read failure and
         // not the one for an empty or missing backup.
         fs::create_directories(t.dir_ / "folder" / "a");
         return t.dir_ / "folder";
       },
       "Dosya okunamadı."},
      {"the header followed by noise",
       [](Restore& t) {
         // The length is given because the constructor would otherwise stop at the zero byte and
         // leave a header of 15 bytes.
         std::string bytes("SQLite format 3\0", 16);
         // Fixed noise, the same in each run: 11 for i = 0, 48 for i = 1, 19 for i = 7. With the
         // 16 header bytes the file is 4096 long, so size and header pass and the integrity check
         // has to refuse it.
         for (int i = 0; i < 4080; ++i) bytes += static_cast<char>((i * 37 + 11) % 251);
         write_file(t.dir_ / "noise", bytes);
         return t.dir_ / "noise";
       },
       "Yedek bütünlük kontrolünden geçemedi."},
      {"an index that does not match its table",
       [](Restore& t) {
         auto file = t.dir_ / "damaged";
         make_database(file,
                       "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT); CREATE TABLE phones(a, b); "
                       "CREATE TABLE sales(a); CREATE INDEX i ON phones(a); "
                       "INSERT INTO phones VALUES (1, 2), (3, 4), (5, 6);");
         // The index was filled from column a, with 1, 3 and 5, and its text now says column b,
         // with 2, 4 and 6. The file is still readable, but its index entries no longer match the
         // rows, which the integrity check reports. The change needs writable_schema, since SQLite
         // otherwise refuses updates of its schema table.
         run_on(file,
                "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX i ON phones(b)' "
                "WHERE name='i';");
         return file;
       },
       "Yedek dosyası hasarlı (bütünlük kontrolü başarısız)."},
      {"a database without sales",
       [](Restore& t) {
         auto file = t.dir_ / "nosales";
         make_database(file, "CREATE TABLE settings(key, value); CREATE TABLE phones(id);");
         return file;
       },
       "Bu dosya bir KIVO ZADUVA yedeği değil (beklenen tablolar yok)."},
      {"sales only as a view",
       [](Restore& t) {
         auto file = t.dir_ / "salesview";
         // The name sales exists here, but as a view. A check that looked for the name without the
         // object's type would accept it.
         make_database(file,
                       "CREATE TABLE settings(key, value); CREATE TABLE phones(id); "
                       "CREATE VIEW sales AS SELECT id FROM phones;");
         return file;
       },
       "Bu dosya bir KIVO ZADUVA yedeği değil (beklenen tablolar yok)."},
      {"a migration this version does not ship",
       good_with("newer", "INSERT INTO " + bookkeeping() +
                              "(version, description, success, checksum, execution_time) "
                              "VALUES (19, 'future', 1, zeroblob(48), 1)"),
       "Bu yedek bu sürümle açılamıyor (uyumsuz veritabanı sürümü)."},
      {"a migration recorded under another text",
       good_with("modified", "UPDATE " + bookkeeping() + " SET checksum=zeroblob(48) WHERE version=5"),
       "Bu yedek bu sürümle açılamıyor (uyumsuz veritabanı sürümü)."},
      {"a migration applied in part", good_with("partial", "UPDATE " + bookkeeping() + " SET success=0 WHERE version=18"),
       "Bu yedek bu sürümle açılamıyor (uyumsuz veritabanı sürümü)."},
      {"shop tables that no migrator made",
       [](Restore& t) {
         // The three expected table names are present, so the table check passes, but no migration
         // made them. They count as foreign objects, and the reply names settings.
         auto file = t.dir_ / "handmade";
         make_database(file, "CREATE TABLE settings(key, value); CREATE TABLE phones(id); CREATE TABLE sales(id);");
         return file;
       },
       foreign_object("tablo", "settings")},
      {"a trigger on the till", good_with("trigger", kTillTrigger), foreign_object("tetikleyici", "kasa_carpan")},
      {"a view of its own", good_with("view", "CREATE VIEW v_hidden AS SELECT * FROM till_entries"),
       foreign_object("görünüm", "v_hidden")},
      {"a table of its own", good_with("table", "CREATE TABLE extra(x)"), foreign_object("tablo", "extra")},
      {"an index of its own", good_with("index", "CREATE INDEX idx_extra ON sales(price)"),
       foreign_object("dizin", "idx_extra")},
      {"an own index under its name but over other columns",
       good_with("ownindex", "DROP INDEX idx_till_search; CREATE INDEX idx_till_search ON till_entries(note)"),
       foreign_object("dizin", "idx_till_search")},
      {"a migration's view with another body",
       good_with("otherview", "DROP VIEW v_stock_value; CREATE VIEW v_stock_value AS SELECT 0 AS total"),
       foreign_object("görünüm", "v_stock_value")},
      {"the till's table without its checks",
       good_with("schema",
                 "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = replace(sql, "
                 "'CHECK (direction IN (''in'', ''out''))', '') WHERE name = 'till_entries'"),
       foreign_object("tablo", "till_entries")},
      // Every load would fail on it ("views may not be indexed"), and the page would have no database.
      {"the till a view over a renamed table",
       good_with("tillview",
                 "ALTER TABLE till_entries RENAME TO till_rows; "
                 "CREATE VIEW till_entries AS SELECT * FROM till_rows"),
       foreign_object("tablo", "till_rows")},
  };
  // Stands for the result of an earlier, good restore. It is written once for all the cases, so a
  // refusal that overwrote or removed it would show up at that case.
  write_file(staged(), "an earlier staged restore");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built after the trace is set, so a case whose file cannot be made is reported under its name
    // as well.
    auto source = c.source(*this);
    auto done = store::restore_database(source);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), c.expected);
    // A refusal before the copy leaves an earlier staged file as it was.
    EXPECT_EQ(read_file(staged()), "an earlier staged restore");
  }
  EXPECT_EQ(read_file(db_.db_file()), live_before);
}

TEST_F(Restore, StagesAByteForByteCopy) {
  auto live_before = read_file(db_.db_file());
  // A success must replace the earlier staged file completely; the comparison with the backup's
  // bytes below would catch both a kept file and an appended one.
  write_file(staged(), "an earlier staged restore");
  auto done = store::restore_database(good_backup());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(staged()), read_file(good_backup()));
  // Staging leaves the running shop alone: the file is unchanged, and its open pool still answers
  // with the one sale from the set-up.
  EXPECT_EQ(read_file(db_.db_file()), live_before);
  EXPECT_EQ(db_.count("sales"), 1);
  // Nothing else is left in the data folder: no scratch file, no half copy.
  for (const auto& name : names_in(db_.data_dir())) {
    // The -wal and -shm files belong to the live database, which SQLite keeps beside it in WAL
    // mode while connections are open. They are allowed here but not required.
    EXPECT_TRUE(name == "kivo.db" || name == "kivo.db-wal" || name == "kivo.db-shm" || name == "kivo.db.restore-pending")
        << name;
  }
}

TEST_F(Restore, AcceptsWhatTheNextStartRepairsOrUpgrades) {
  const RestoreCase cases[] = {
      {"checksums of the texts with CR LF line ends",
       [](Restore& t) {
         auto file = t.copy_of_good("crlf");
         for (const auto& migration : shopdb::migrations()) {
           // Replaces each recorded checksum by that of the same text with "\r\n" for "\n", as a
           // build from sources with Windows line ends would have recorded it. The version in the
           // WHERE keeps each migration paired with its own sum.
           run_on(file, "UPDATE " + bookkeeping() + " SET checksum=X'" + hex(db::checksum(with_crlf(migration.sql))) +
                            "' WHERE version=" + std::to_string(migration.version));
         }
         return file;
       },
       ""},
      {"a backup of an older release",
       [](Restore& t) {
         // Building a second shop points HOME at that shop's folder; when it ends, with the
         // lambda, it puts back the value it found, this fixture's home. The restore that follows
         // therefore stages into the fixture's data folder.
         ShopDb older(15);
         auto file = t.dir_ / "v15.kivobackup";
         auto lease = older.pool()->acquire();
         // VACUUM INTO writes a complete database to a new file, including what is still only in
         // the WAL, which a plain copy of the main file would miss. The target must not exist yet.
         auto vacuum = lease->prepare("VACUUM INTO ?1");
         vacuum.bind(1, file.string());
         vacuum.run();
         setenv("HOME", t.db_.home().c_str(), 1);
         return file;
       },
       ""},
      {"a backup of an older release, with what that release kept beside its schema",
       [](Restore& t) {
         ShopDb older(15);
         {
           // Taken in a block of its own, so the lease is given back before the next one is
           // acquired for the VACUUM.
           auto lease = older.pool()->acquire();
           shopdb::ensure_device_tables(*lease);
           // Current and former index lists both go in: a schema check that knew only today's
           // indexes would refuse such a backup as holding foreign objects.
           for (const auto* list : {&shopdb::own_indexes(), &shopdb::former_own_indexes()}) {
             for (const auto& index : *list) lease->exec(index.statement);
           }
         }
         auto file = t.dir_ / "v15-opened.kivobackup";
         auto lease = older.pool()->acquire();
         auto vacuum = lease->prepare("VACUUM INTO ?1");
         vacuum.bind(1, file.string());
         vacuum.run();
         setenv("HOME", t.db_.home().c_str(), 1);
         return file;
       },
       ""},
      {"a backup of a release that kept the till's former index and lacked the newer ones",
       good_with("former",
                 "DROP INDEX idx_till_cash_by_direction; DROP INDEX idx_till_search; "
                 "DROP INDEX idx_till_book_amounts; CREATE INDEX IF NOT EXISTS idx_till_cash_amounts ON "
                 "till_entries(direction, amount) WHERE method = 'cash'"),
       ""},
      {"a backup without the device tables and the own indexes",
       good_with("bare",
                 "DROP TABLE paired_devices; DROP TABLE vuredo_audit; DROP INDEX idx_phones_stock_acquisition; "
                 "DROP INDEX idx_acquisitions_live_price; DROP INDEX idx_phones_unsold_warranty"),
       ""},
      {"a read-only backup",
       [](Restore& t) {
         auto file = t.copy_of_good("readonly");
         // The call replaces the whole mode, so no write bit is left. A staging copy that took
         // this mode over would give the next start a database it cannot write to, which the mode
         // check in the loop looks for.
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return file;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = c.source(*this);
    // Read before the restore, so both the staged file and the source are compared with what the
    // source held at the start.
    auto untouched = read_file(source);
    auto done = store::restore_database(source);
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_file(staged()), untouched);
    EXPECT_EQ(read_file(source), untouched) << "the check works on a copy";
    auto mode = fs::status(staged()).permissions();
    EXPECT_NE(mode & fs::perms::owner_write, fs::perms::none) << "the staged database must take writes";
  }
}

// A backup in WAL mode whose newest change is only in the "-wal" beside it: the check reads the file
// alone, which is all that is staged. Here the file holds a trigger that only its log drops.
TEST_F(Restore, ChecksTheFileAloneThatItStages) {
  auto file = copy_of_good("wal.kivobackup");
  // Goes in over a connection that closes at once, so the trigger is in the main file before the
  // WAL writer opens it.
  run_on(file, kTillTrigger);
  // This connection has to stay open during the restore: closing the last one would fold the log
  // into the file, and the trigger would be gone from it. Turning off the automatic checkpoint
  // prevents the same thing at commit.
  auto writer = db::Connection::open(file, db::OpenMode::ReadWrite, db::Journal::Wal);
  writer.exec("PRAGMA wal_autocheckpoint=0; DROP TRIGGER kasa_carpan");
  // += appends to the file name itself and gives "wal.kivobackup-wal"; the / operator would have
  // added a path component.
  fs::path wal = file;
  wal += "-wal";
  // Guards the premise: with an empty log the drop would already be in the file, and the refusal
  // below would test nothing.
  ASSERT_GT(fs::file_size(wal), 0u);
  write_file(staged(), "an earlier staged restore");

  auto done = store::restore_database(file);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), foreign_object("tetikleyici", "kasa_carpan"));
  EXPECT_EQ(read_file(staged()), "an earlier staged restore");

  // Once the change is in the file itself, the same backup passes, and what is staged opens at once.
  writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  // The TRUNCATE checkpoint has moved the drop into the main file and cut the log to zero bytes,
  // so the file alone now holds a schema without the trigger.
  done = store::restore_database(file);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(staged()), read_file(file));
}

// The check's copies live in the temporary folder only while it runs, whatever its answer.
TEST_F(Restore, LeavesNothingInTheTemporaryFolder) {
  ScratchDir temporary;
  const char* saved = getenv("TMPDIR");
  // Copied into a string because the pointer from getenv may not survive the setenv that follows.
  const std::string saved_value = saved != nullptr ? saved : "";
  setenv("TMPDIR", temporary.path().c_str(), 1);
  // The fixture's scratch folder was made before TMPDIR changed, so this file does not count among
  // what the check leaves behind.
  auto spoiled = copy_of_good("trigger");
  run_on(spoiled, kTillTrigger);
  const auto accepted = store::restore_database(good_backup());
  const auto refused = store::restore_database(spoiled);
  // Listed while the folder is still in use, but judged only after TMPDIR is back, so that a
  // failure cannot leave the variable naming a folder that is about to vanish.
  const auto left = names_in(temporary.path());
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(accepted.ok()) << accepted.error();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(Restore, WorksBeforeTheDataFolderExists) {
  // A bare home without a Library folder, so the restore has to create the whole path down to the
  // data folder itself.
  ScratchDir other_home;
  setenv("HOME", other_home.path().c_str(), 1);
  auto done = store::restore_database(good_backup());
  // Put back before the ASSERT, which returns from the test when it fails and would leave HOME on
  // the scratch home.
  setenv("HOME", db_.home().c_str(), 1);
  ASSERT_TRUE(done.ok()) << done.error();
  // Spelled out because the fixture's data_dir() stays tied to its own home and would name the
  // wrong folder here.
  auto staged_there = other_home / "Library" / "Application Support" / "riv.ovadadurav.azo" / "kivo.db.restore-pending";
  EXPECT_EQ(read_file(staged_there), read_file(good_backup()));
}

TEST_F(Restore, ReportsADataFolderItCannotCreate) {
  ScratchDir other_home;
  // A plain file takes the name of the first folder needed, so creating the data folder below it
  // must fail.
  write_file(other_home / "Library", "a file where the folder should be");
  setenv("HOME", other_home.path().c_str(), 1);
  auto done = store::restore_database(good_backup());
  setenv("HOME", db_.home().c_str(), 1);
  ASSERT_FALSE(done.ok());
  // Only the prefix is compared; what follows it is the reason for the failure, whose wording this
  // test leaves open.
  EXPECT_TRUE(starts_with(done.error(), "Veri klasörü oluşturulamadı: ")) << done.error();
}

TEST_F(Restore, ReportsACopyThatFails) {
  // A folder with something in it cannot be overwritten by a file or replaced by a rename, so the
  // last step of staging fails. The check at the end shows that the folder was not cleared away to
  // make room.
  fs::create_directories(staged() / "inside");
  auto done = store::restore_database(good_backup());
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(starts_with(done.error(), "Yedek kopyalanamadı: ")) << done.error();
  EXPECT_TRUE(fs::is_directory(staged() / "inside"));
}

// A copy that breaks off must not leave a partial file for the next start to swap in. (The limit
// also stops the check's scratch copy; the staging copy alone is covered beside file writing.)
TEST_F(Restore, ACopyThatBreaksOffLeavesTheEarlierStagedFile) {
  write_file(staged(), "an earlier staged restore");
  // Declared outside the block so that the limit has ended before the assertions run and report.
  util::Status done = util::ok();
  {
    // One byte less than the backup needs: the copy gets almost to its end and then breaks off,
    // the case in which a partial file looks most like a whole one.
    FileSizeLimit limit(fs::file_size(good_backup()) - 1);
    done = store::restore_database(good_backup());
  }
  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(starts_with(done.error(), "Yedek kopyalanamadı: ")) << done.error();
  EXPECT_EQ(read_file(staged()), "an earlier staged restore");
  for (const auto& name : names_in(db_.data_dir())) {
    EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  }
}

}  // namespace
