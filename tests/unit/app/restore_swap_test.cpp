#include "app/restore_swap.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "db/db.h"
#include "paths/temp_home.h"
#include "support/programs.h"

namespace {

// Watches each fsync this test binary makes, with the file or folder it was made on.
std::function<void(const std::filesystem::path&)>& fsync_watch() {
  static std::function<void(const std::filesystem::path&)> watch;
  return watch;
}

}  // namespace

// Every fsync of the test binary, its own or the database library's, comes here on its way to the
// system: a sync that the swap's seam reports is only on the disk if this call was made.
extern "C" int fsync(int fd) {
  if (const auto& watch = fsync_watch()) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length > 0) watch(std::filesystem::path(std::string(target, static_cast<std::size_t>(length))));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

// What the data folder holds of the five files the swap knows: name -> content. A folder with a
// file inside (which nothing can copy over or delete) reads as kFolder, a shop database as
// shop(rows) whatever its bytes (a copy made by SQLite is not the original's bytes), and any other
// database as kNotAShop.
using Files = std::map<std::string, std::string>;
const std::string kFolder = "<folder>";
const std::string kNotAShop = "<database without the shop tables>";
std::string shop(int rows) { return "<shop " + std::to_string(rows) + ">"; }
const char* const kNames[] = {"kivo.db", "kivo.db-wal", "kivo.db-shm", "kivo.db.restore-pending", "kivo.db.pre-restore"};

// The three tables a shop database must have, and `rows` phones in it. The file is left whole in
// its main file (no log), as a closed database is.
void write_shop_database(const fs::path& file, int rows) {
  auto connection = db::Connection::open(file);
  connection.exec("PRAGMA synchronous = OFF");
  connection.exec(
      "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
      "CREATE TABLE phones(id INTEGER PRIMARY KEY, model TEXT);"
      "CREATE TABLE sales(id INTEGER PRIMARY KEY, phone_id INTEGER)");
  for (int i = 0; i < rows; ++i) connection.exec("INSERT INTO phones(model) VALUES ('iPhone 13 ğüşiöç')");
}

// Phones in a shop database (its log included), or nothing when the file is not one. Read from a
// copy, since opening a database in its own folder would give it side files the test watches for.
std::optional<long long> count_phones(const fs::path& file) {
  core_test::TempFolder scratch;
  const fs::path copy = scratch.path() / "look.db";
  std::error_code error;
  fs::copy_file(file, copy, error);
  if (error) return std::nullopt;
  fs::path wal = file;
  wal += "-wal";
  if (fs::exists(wal)) fs::copy_file(wal, scratch.path() / "look.db-wal", error);
  try {
    auto connection = db::Connection::open(copy, db::OpenMode::ReadOnly);
    auto statement = connection.prepare("SELECT count(*) FROM phones");
    statement.step();
    return statement.column_int64(0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_sqlite_file(const std::string& bytes) { return bytes.rfind(std::string("SQLite format 3\0", 16), 0) == 0; }

void arrange(const fs::path& dir, const Files& files) {
  for (const auto& [name, content] : files) {
    if (content == kFolder) {
      core_test::write_bytes(dir / name / "inside", "x");
    } else if (content == kNotAShop) {
      db::Connection::open(dir / name).exec("CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES ('x')");
    } else if (content.rfind("<shop ", 0) == 0) {
      write_shop_database(dir / name, std::stoi(content.substr(6)));
    } else {
      core_test::write_bytes(dir / name, content);
    }
  }
}

// "kivo.db.damaged-20261216-183000" (or "…-183000-2" for the second in that second) and its side
// files, read as "kivo.db.damaged-*" and the suffix.
std::optional<std::string> damaged_pattern(const std::string& name) {
  static const std::regex kDamaged(R"(kivo\.db\.damaged-\d{8}-\d{6}(?:-\d+)?(-wal|-shm)?)");
  std::smatch match;
  if (!std::regex_match(name, match, kDamaged)) return std::nullopt;
  return "kivo.db.damaged-*" + match[1].str();
}

std::vector<std::string> damaged_files(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (damaged_pattern(entry.path().filename().string())) found.push_back(entry.path().filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string describe(const fs::path& path) {
  if (fs::is_directory(path)) return kFolder;
  auto bytes = core_test::read_bytes(path);
  if (!is_sqlite_file(bytes)) return bytes;
  if (auto phones = count_phones(path)) return shop(static_cast<int>(*phones));
  return kNotAShop;
}

Files observe(const fs::path& dir) {
  Files files;
  for (const auto& name : damaged_files(dir)) files[*damaged_pattern(name)] = describe(dir / name);
  for (const char* name : kNames) {
    if (fs::exists(dir / name)) files[name] = describe(dir / name);
  }
  return files;
}

// Whatever the swap leaves beyond the five files it knows (a half-made copy, its side files).
std::vector<std::string> strays(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames) && !damaged_pattern(name)) {
      found.push_back(name);
    }
  }
  return found;
}

struct SwapCase {
  const char* name;
  Files before;
  Files after;
  // The start put the staged restore off, for want of room for the copy of the old database.
  bool waits_for_room = false;
};

class PendingRestoreSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(PendingRestoreSwap, LeavesTheFolderAsExpected) {
  core_test::TempFolder folder;
  arrange(folder.path(), GetParam().before);
  const auto outcome = app::swap_pending_restore(folder.path());
  const auto& kept = outcome.damaged_kept;
  EXPECT_EQ(observe(folder.path()), GetParam().after);
  EXPECT_EQ(outcome.waits_for_room, GetParam().waits_for_room);
  // The name the log gives is that of the database kept as it was, when one was.
  if (GetParam().after.count("kivo.db.damaged-*")) {
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->parent_path(), folder.path());
    EXPECT_EQ(damaged_files(folder.path()).front(), kept->filename().string());
  } else {
    EXPECT_EQ(kept, std::nullopt);
  }
  EXPECT_EQ(strays(folder.path()), std::vector<std::string>{});
  // The next start changes nothing more: it finds nothing staged, or fails the same way again.
  app::swap_pending_restore(folder.path());
  EXPECT_EQ(observe(folder.path()), GetParam().after);
  EXPECT_EQ(strays(folder.path()), std::vector<std::string>{});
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
                 {{"kivo.db", shop(3)}, {"kivo.db-wal", ""}, {"kivo.db-shm", "s"}, {"kivo.db.restore-pending", shop(7)}},
                 {{"kivo.db", shop(7)}, {"kivo.db.pre-restore", shop(3)}}},
        SwapCase{"staged_over_a_database_never_written",
                 {{"kivo.db", ""}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", "new"}}},
        SwapCase{"earlier_pre_restore_replaced",
                 {{"kivo.db", shop(2)}, {"kivo.db.restore-pending", "new"}, {"kivo.db.pre-restore", shop(9)}},
                 {{"kivo.db", "new"}, {"kivo.db.pre-restore", shop(2)}}},
        SwapCase{"pre_restore_cannot_take_the_copy",
                 {{"kivo.db", shop(4)}, {"kivo.db.restore-pending", "new"}, {"kivo.db.pre-restore", kFolder}},
                 {{"kivo.db", shop(4)}, {"kivo.db.restore-pending", "new"}, {"kivo.db.pre-restore", kFolder}},
                 true},
        // What SQLite cannot copy as a shop database is kept as it is, and the restore goes ahead.
        SwapCase{"database_is_not_a_database",
                 {{"kivo.db", "old"}, {"kivo.db-wal", "w"}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", "new"}, {"kivo.db.damaged-*", "old"}, {"kivo.db.damaged-*-wal", "w"}}},
        SwapCase{"database_without_the_shop_tables",
                 {{"kivo.db", kNotAShop}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", "new"}, {"kivo.db.damaged-*", kNotAShop}}},
        SwapCase{"database_cannot_be_copied_or_replaced",
                 {{"kivo.db", kFolder}, {"kivo.db.restore-pending", "new"}},
                 {{"kivo.db", kFolder}, {"kivo.db.restore-pending", "new"}},
                 true},
        SwapCase{"staged_folder_is_moved_like_a_file", {{"kivo.db.restore-pending", kFolder}}, {{"kivo.db", kFolder}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendingRestoreSwap, MissingDataFolderIsNoStagedRestore) {
  core_test::TempFolder folder;
  app::swap_pending_restore(folder.path() / "absent");
  EXPECT_FALSE(fs::exists(folder.path() / "absent"));
}

// Leaves in `dir` a "kivo.db" whose 250 committed rows sit only in its write-ahead log, as a
// process that ended before a checkpoint leaves it.
void database_with_rows_in_its_log(const fs::path& dir) {
  core_test::TempFolder live;
  write_shop_database(live.path() / "kivo.db", 0);
  auto connection = db::Connection::open(live.path() / "kivo.db");
  connection.exec("PRAGMA wal_autocheckpoint=0; PRAGMA synchronous = OFF");
  for (int i = 0; i < 250; ++i) connection.exec("INSERT INTO phones(model) VALUES ('satış')");
  for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm"}) fs::copy_file(live.path() / name, dir / name);

  // The fixture is only meaningful if the main file alone lacks the rows.
  core_test::TempFolder main_only;
  fs::copy_file(dir / "kivo.db", main_only.path() / "kivo.db");
  ASSERT_NE(count_phones(main_only.path() / "kivo.db"), 250);
  ASSERT_GT(fs::file_size(dir / "kivo.db-wal"), 0u);
}

TEST(PendingRestoreSwap, CommittedRowsOfTheLogSurviveIntoThePreRestoreCopy) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  core_test::write_bytes(folder.path() / "kivo.db.restore-pending", "new");

  app::swap_pending_restore(folder.path());

  EXPECT_EQ(count_phones(folder.path() / "kivo.db.pre-restore"), 250);
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db"), "new");
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db-wal"));
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db-shm"));
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db.restore-pending"));
  EXPECT_EQ(strays(folder.path()), std::vector<std::string>{});
}

// Another process (a second instance, a backup tool, a file indexer) holds a read snapshot from
// before the last 251 rows were committed, so no checkpoint can fold the log into the main file.
TEST(PendingRestoreSwap, AReaderHoldingAnOldSnapshotDoesNotCostTheCopyItsRows) {
  core_test::TempFolder folder;
  const fs::path database = folder.path() / "kivo.db";
  write_shop_database(database, 0);
  auto reader = db::Connection::open(database);
  reader.exec("BEGIN");
  auto snapshot = reader.prepare("SELECT count(*) FROM phones");
  ASSERT_TRUE(snapshot.step());
  ASSERT_EQ(snapshot.column_int64(0), 0);
  {
    auto writer = db::Connection::open(database);
    writer.exec("PRAGMA synchronous = OFF");
    for (int i = 0; i < 251; ++i) writer.exec("INSERT INTO phones(model) VALUES ('Galaxy S21')");
  }
  write_shop_database(folder.path() / "kivo.db.restore-pending", 5);

  app::swap_pending_restore(folder.path());

  EXPECT_EQ(count_phones(folder.path() / "kivo.db.pre-restore"), 251);
  EXPECT_EQ(count_phones(database), 5);
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db.restore-pending"));
  snapshot.reset();
  reader.exec("COMMIT");
}

// The content of the four files the swap may change, byte for byte.
Files four_files(const fs::path& dir) {
  Files files;
  for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm", "kivo.db.restore-pending"}) {
    files[name] = fs::exists(dir / name) ? core_test::read_bytes(dir / name) : "<missing>";
  }
  return files;
}

// The copy is made under "kivo.db.pre-restore.partial"; a folder of that name (nothing can
// replace it) is a place the copy cannot be written to.
TEST(PendingRestoreSwap, ACopyThatCannotBeWrittenLeavesTheFourFilesAsTheyWere) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  write_shop_database(folder.path() / "kivo.db.restore-pending", 5);
  core_test::write_bytes(folder.path() / "kivo.db.pre-restore.partial" / "inside", "x");
  const Files before = four_files(folder.path());

  EXPECT_TRUE(app::swap_pending_restore(folder.path()).waits_for_room);

  EXPECT_EQ(four_files(folder.path()), before);
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db.pre-restore"));

  // Once the place is free again, the next start makes the copy and swaps.
  fs::remove_all(folder.path() / "kivo.db.pre-restore.partial");
  EXPECT_FALSE(app::swap_pending_restore(folder.path()).waits_for_room);
  EXPECT_EQ(count_phones(folder.path() / "kivo.db.pre-restore"), 250);
  EXPECT_EQ(count_phones(folder.path() / "kivo.db"), 5);
  EXPECT_EQ(strays(folder.path()), std::vector<std::string>{});
}

// The disk fills up while the copy is written: the database, its log and the staged file stay as
// they were (the log's index, "kivo.db-shm", is SQLite's to rewrite whenever it reads).
TEST(PendingRestoreSwap, ADiskThatFillsUpDuringTheCopyLosesNothing) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  write_shop_database(folder.path() / "kivo.db.restore-pending", 5);
  Files before = four_files(folder.path());
  before.erase("kivo.db-shm");

  // No file of this process may grow past the main file's size, which the copy must.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = fs::file_size(folder.path() / "kivo.db") - 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool waits = app::swap_pending_restore(folder.path()).waits_for_room;
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(waits);

  Files after = four_files(folder.path());
  after.erase("kivo.db-shm");
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(folder.path() / "kivo.db.pre-restore"));
  EXPECT_EQ(strays(folder.path()), std::vector<std::string>{});
  EXPECT_EQ(count_phones(folder.path() / "kivo.db"), 250);

  EXPECT_FALSE(app::swap_pending_restore(folder.path()).waits_for_room);
  EXPECT_EQ(count_phones(folder.path() / "kivo.db.pre-restore"), 250);
  EXPECT_EQ(count_phones(folder.path() / "kivo.db"), 5);
}

TEST(PendingRestoreSwap, AFailedPreRestoreCopyKeepsTheOldDatabaseAndTheStagedFile) {
  core_test::TempFolder folder;
  database_with_rows_in_its_log(folder.path());
  core_test::write_bytes(folder.path() / "kivo.db.restore-pending", "new");
  core_test::write_bytes(folder.path() / "kivo.db.pre-restore" / "inside", "x");

  app::swap_pending_restore(folder.path());

  EXPECT_EQ(count_phones(folder.path() / "kivo.db"), 250);
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db.restore-pending"), "new");
  EXPECT_EQ(core_test::read_bytes(folder.path() / "kivo.db.pre-restore" / "inside"), "x");
}

// A shop database whose phones table has a page that is not a page any more, so no read of it
// through SQLite gets to the end, with the sales of the last hour still in its write-ahead log.
// Left in `dir` as a process that ended before a checkpoint leaves it.
void damaged_database_with_a_log(const fs::path& dir) {
  core_test::TempFolder live;
  write_shop_database(live.path() / "kivo.db", 400);
  long long root = 0;
  {
    auto connection = db::Connection::open(live.path() / "kivo.db");
    auto statement = connection.prepare("SELECT rootpage FROM sqlite_schema WHERE name = 'phones'");
    ASSERT_TRUE(statement.step());
    root = statement.column_int64(0);
    connection.exec("PRAGMA wal_autocheckpoint=0; PRAGMA synchronous = OFF");
    for (int i = 0; i < 30; ++i) connection.exec("INSERT INTO sales(phone_id) VALUES (1)");
    for (const char* name : {"kivo.db", "kivo.db-wal", "kivo.db-shm"}) fs::copy_file(live.path() / name, dir / name);
  }
  ASSERT_GT(fs::file_size(dir / "kivo.db-wal"), 0u);
  // The root of the phones table overwritten: 4096-byte pages, page 1 at the start of the file.
  std::string bytes = core_test::read_bytes(dir / "kivo.db");
  ASSERT_GT(root, 1);
  ASSERT_GE(bytes.size(), static_cast<std::size_t>(root) * 4096);
  std::fill_n(bytes.begin() + (root - 1) * 4096, 4096, '\xee');
  core_test::write_bytes(dir / "kivo.db", bytes);
  ASSERT_EQ(count_phones(dir / "kivo.db"), std::nullopt) << "the fixture must be one SQLite cannot read";
}

TEST(PendingRestoreSwap, ADamagedDatabaseIsRestoredOverAndItsFilesKeptByteForByte) {
  core_test::TempFolder folder;
  const fs::path dir = folder.path();
  damaged_database_with_a_log(dir);
  write_shop_database(dir / "kivo.db.restore-pending", 5);
  const std::string main_bytes = core_test::read_bytes(dir / "kivo.db");
  const std::string log_bytes = core_test::read_bytes(dir / "kivo.db-wal");
  const auto index_size = fs::file_size(dir / "kivo.db-shm");

  const auto kept = app::swap_pending_restore(dir).damaged_kept;

  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(count_phones(dir / "kivo.db"), 5);
  EXPECT_FALSE(fs::exists(dir / "kivo.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "kivo.db-shm"));
  EXPECT_FALSE(fs::exists(dir / "kivo.db.restore-pending"));
  EXPECT_FALSE(fs::exists(dir / "kivo.db.pre-restore"));
  EXPECT_EQ(core_test::read_bytes(*kept), main_bytes);
  EXPECT_EQ(core_test::read_bytes(fs::path(*kept) += "-wal"), log_bytes);
  // The log's index is SQLite's to rewrite whenever it reads; it is kept all the same.
  EXPECT_EQ(fs::file_size(fs::path(*kept) += "-shm"), index_size);
  EXPECT_EQ(damaged_files(dir).size(), 3u);
  EXPECT_EQ(strays(dir), std::vector<std::string>{});
}

// The raw copy of a damaged database on a disk with too little room left for it: every file stays
// as it was, nothing half-written is left, and once there is room the next start swaps.
void a_full_disk_touches_nothing(const fs::path& dir, const std::function<void()>& fill_the_disk,
                                 const std::function<void()>& make_room) {
  damaged_database_with_a_log(dir);
  write_shop_database(dir / "kivo.db.restore-pending", 5);
  Files before = four_files(dir);
  before.erase("kivo.db-shm");

  fill_the_disk();
  const auto outcome = app::swap_pending_restore(dir);
  make_room();

  Files after = four_files(dir);
  after.erase("kivo.db-shm");
  EXPECT_EQ(outcome.damaged_kept, std::nullopt);
  EXPECT_TRUE(outcome.waits_for_room);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::exists(dir / "kivo.db-shm"));
  EXPECT_EQ(damaged_files(dir), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(dir / "kivo.db.pre-restore"));
  EXPECT_EQ(strays(dir), std::vector<std::string>{});

  const auto later = app::swap_pending_restore(dir).damaged_kept;
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(core_test::read_bytes(*later), before["kivo.db"]);
  EXPECT_EQ(count_phones(dir / "kivo.db"), 5);
}

// A real full disk: a small tmpfs, in a mount namespace of this test's own (see the test below).
TEST(PendingRestoreSwap, ADiskTooFullForTheRawCopyInsideItsOwnMounts) {
  KIVO_ONLY_INSIDE_PRIVATE_NETWORK("PendingRestoreSwap.ADiskTooFullForTheRawCopyTouchesNothing");
  core_test::TempFolder folder;
  const fs::path disk = folder.path() / "disk";
  fs::create_directories(disk);
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0) << std::strerror(errno);
  const fs::path filler = disk / "filler";
  a_full_disk_touches_nothing(
      disk,
      [&] {
        // Full to the last page, then half the damaged file's room given back: the copy starts and
        // runs out of room on the way.
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, ENOSPC);
        const auto room = static_cast<off_t>(fs::file_size(disk / "kivo.db") / 2);
        ASSERT_EQ(::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - room), 0);
        ::close(fd);
      },
      [&] { fs::remove(filler); });
  ::umount(disk.c_str());
}

TEST(PendingRestoreSwap, ADiskTooFullForTheRawCopyTouchesNothing) {
  auto run = test_support::rerun_in_private_network("PendingRestoreSwap.ADiskTooFullForTheRawCopyInsideItsOwnMounts");
  if (run.outcome == test_support::NamespaceOutcome::NotAllowed) {
    KIVO_SKIP_WITHOUT_PRIVATE_NETWORK(
        "this machine does not allow private mount namespaces, so no small disk can be mounted: " << run.output);
  }
  EXPECT_EQ(run.outcome, test_support::NamespaceOutcome::Passed) << run.output;
}

// The same where no disk can be mounted: no file of this process may grow past half the damaged
// file, which its copy must.
TEST(PendingRestoreSwap, AFileSizeLimitBelowTheRawCopyTouchesNothing) {
  core_test::TempFolder folder;
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*previous)(int) = SIG_DFL;
  a_full_disk_touches_nothing(
      folder.path(),
      [&] {
        previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = fs::file_size(folder.path() / "kivo.db") / 2;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      },
      [&] {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
      });
}

// What a start leaves of leftovers of a raw copy that an earlier start began and never finished.
struct LeftoverCase {
  const char* name;
  Files before;
  Files after;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

// Every file in `dir`, name -> bytes.
Files everything(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = core_test::read_bytes(entry.path());
  }
  return files;
}

const std::string kKept = "kivo.db.damaged-20261216-183000";

class CutShortRawCopy : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(CutShortRawCopy, TheNextStartLeavesOnlyWholeCopies) {
  core_test::TempFolder folder;
  arrange(folder.path(), GetParam().before);
  EXPECT_EQ(app::swap_pending_restore(folder.path()).damaged_kept, std::nullopt);
  EXPECT_EQ(everything(folder.path()), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, CutShortRawCopy,
    ::testing::Values(
        LeftoverCase{"cut_short_before_any_rename",
                     {{kKept + ".partial", "main"},
                      {kKept + "-wal.partial", "log"},
                      {kKept + "-shm.partial", "index"},
                      {"kivo.db", "live"}},
                     {{"kivo.db", "live"}}},
        LeftoverCase{"side_files_in_place_without_their_main_file",
                     {{kKept + ".partial", "main"}, {kKept + "-wal", "log"}, {kKept + "-shm", "index"}},
                     {}},
        // Left by a copy that renamed its main file before its side files, each synced beforehand.
        LeftoverCase{"side_files_behind_a_main_file_in_place",
                     {{kKept, "main"}, {kKept + "-wal.partial", "log"}, {kKept + "-shm.partial", "index"}},
                     {{kKept, "main"}, {kKept + "-wal", "log"}, {kKept + "-shm", "index"}}},
        LeftoverCase{
            "whole_copies_stay",
            {{kKept, "main"}, {kKept + "-wal", "log"}, {kKept + "-2", "second"}, {"kivo.db.pre-restore", "older"}},
            {{kKept, "main"}, {kKept + "-wal", "log"}, {kKept + "-2", "second"}, {"kivo.db.pre-restore", "older"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One step of the swap as the hook saw it: file names in the data folder, "." for the folder.
struct Step {
  app::SwapStep step;
  std::string name;
  std::string to;
};

std::string describe(const Step& step) {
  static const char* const kSteps[] = {"create", "write", "sync", "rename", "remove", "sync folder"};
  std::string text = std::string(kSteps[static_cast<int>(step.step)]) + " " + step.name;
  return step.to.empty() ? text : text + " -> " + step.to;
}

std::string describe(const std::vector<Step>& steps) {
  std::string text;
  for (const auto& step : steps) text += "\n  " + describe(step);
  return text;
}

std::vector<Step> steps_of_a_start(const fs::path& dir) {
  std::vector<Step> steps;
  auto name_in = [&](const fs::path& path) {
    if (path.empty()) return std::string();
    return path == dir ? std::string(".") : path.lexically_relative(dir).string();
  };
  app::set_swap_step_hook([&](app::SwapStep step, const fs::path& path, const fs::path& to) {
    steps.push_back({step, name_in(path), name_in(to)});
  });
  app::swap_pending_restore(dir);
  app::set_swap_step_hook({});
  return steps;
}

// What is out of order in `steps`, a start that keeps the old database and puts the staged one in
// its place: each file it keeps is written, synced, renamed and its name synced before anything of
// the old database is deleted, a kept database's side files before its main file; the old main
// file goes before its log, and the log before the staged file takes the name "kivo.db".
std::vector<std::string> faults_in_order(const std::vector<Step>& steps) {
  constexpr std::size_t kNone = std::string::npos;
  using app::SwapStep;
  auto first = [&](const std::function<bool(const Step&)>& wanted) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (wanted(steps[i])) return i;
    }
    return kNone;
  };
  auto removal_of = [&](const std::string& name) {
    return first([&](const Step& s) { return s.step == SwapStep::Remove && s.name == name; });
  };
  auto folder_synced_between = [&](std::size_t after, std::size_t before) {
    for (std::size_t i = after + 1; i < before && i < steps.size(); ++i) {
      if (steps[i].step == SwapStep::SyncFolder && steps[i].name == ".") return true;
    }
    return false;
  };
  std::vector<std::string> faults;
  const std::size_t main_removed = removal_of("kivo.db");
  const std::size_t wal_removed = removal_of("kivo.db-wal");
  const std::size_t shm_removed = removal_of("kivo.db-shm");
  const std::size_t put_in_place = first(
      [](const Step& s) { return s.step == SwapStep::Rename && s.name == "kivo.db.restore-pending" && s.to == "kivo.db"; });
  if (main_removed == kNone || wal_removed == kNone || shm_removed == kNone || put_in_place == kNone) {
    return {"the old database is never removed, or the staged file never renamed to kivo.db"};
  }

  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& rename = steps[i];
    if (rename.step != SwapStep::Rename || i == put_in_place) continue;
    std::size_t created = kNone, last_write = kNone, synced = kNone;
    for (std::size_t j = 0; j < i; ++j) {
      if (steps[j].name != rename.name) continue;
      if (steps[j].step == SwapStep::CreateFile) created = j;
      if (steps[j].step == SwapStep::WriteFile) last_write = j;
      if (steps[j].step == SwapStep::SyncFile) synced = j;
    }
    if (created == kNone || last_write == kNone || last_write < created) {
      faults.push_back(rename.name + " renamed without being made and written");
    } else if (synced == kNone || synced < last_write) {
      faults.push_back(rename.name + " renamed without a sync after its last write");
    }
    if (i > main_removed || !folder_synced_between(i, main_removed)) {
      faults.push_back(rename.to + " not on the disk before kivo.db is removed");
    }
    if (rename.to.rfind("kivo.db.damaged-", 0) == 0 && !rename.to.ends_with("-wal") && !rename.to.ends_with("-shm")) {
      for (std::size_t j = 0; j < steps.size(); ++j) {
        const bool its_side_file = steps[j].to == rename.to + "-wal" || steps[j].to == rename.to + "-shm";
        if (steps[j].step != SwapStep::Rename || !its_side_file) continue;
        if (j > i || !folder_synced_between(j, i)) faults.push_back(rename.to + " in place before " + steps[j].to);
      }
    }
  }
  const std::size_t log_removed = std::min(wal_removed, shm_removed);
  const std::size_t log_gone = std::max(wal_removed, shm_removed);
  if (main_removed > log_removed || !folder_synced_between(main_removed, log_removed)) {
    faults.push_back("the old log removed before the removal of kivo.db is on the disk");
  }
  if (log_gone > put_in_place || !folder_synced_between(log_gone, put_in_place)) {
    faults.push_back("the staged file renamed before the removal of the old log is on the disk");
  }
  if (!folder_synced_between(put_in_place, steps.size())) {
    faults.push_back("the restored kivo.db never synced in its folder");
  }
  return faults;
}

// The database a restore is staged over: kivo.db with the log of a process that ended before a
// checkpoint, sound or damaged. Beside it, a copy from a restore long ago and the staged backup.
struct OldDatabase {
  const char* name;
  void (*make)(const fs::path& dir);
  bool damaged;
};

void PrintTo(const OldDatabase& old, std::ostream* out) { *out << old.name; }

void arrange_restore_over(const OldDatabase& old, const fs::path& dir) {
  old.make(dir);
  write_shop_database(dir / "kivo.db.pre-restore", 9);
  write_shop_database(dir / "kivo.db.restore-pending", 5);
}

// The bytes that must survive a swap, taken before it.
struct Originals {
  std::string main, wal, restored;
  std::uintmax_t index_size = 0;
};

Originals originals_in(const fs::path& dir) {
  return {core_test::read_bytes(dir / "kivo.db"), core_test::read_bytes(dir / "kivo.db-wal"),
          core_test::read_bytes(dir / "kivo.db.restore-pending"), fs::file_size(dir / "kivo.db-shm")};
}

// What is wrong with `dir` after a swap over `old`, of which `originals` were the files: the
// restored backup is the database, whole; the old database is kept whole (as a copy through SQLite
// with every row of its log, or byte for byte with its log beside it), and nothing half-made stays.
std::vector<std::string> faults_after_the_swap(const fs::path& dir, const OldDatabase& old, const Originals& originals) {
  std::vector<std::string> faults;
  if (!fs::exists(dir / "kivo.db") || core_test::read_bytes(dir / "kivo.db") != originals.restored) {
    faults.push_back("kivo.db is not the restored backup");
  }
  for (const char* gone : {"kivo.db-wal", "kivo.db-shm", "kivo.db.restore-pending"}) {
    if (fs::exists(dir / gone)) faults.push_back(std::string(gone) + " still there");
  }
  for (const auto& stray : strays(dir)) faults.push_back("left behind: " + stray);
  // The sound database's 250 phones, all in its log, are in the copy made through SQLite; a damaged
  // one cannot be copied so, and the copy from the restore long ago stays as it was.
  const auto kept_phones = count_phones(dir / "kivo.db.pre-restore");
  if (kept_phones != (old.damaged ? 9 : 250)) {
    faults.push_back("kivo.db.pre-restore holds " + (kept_phones ? std::to_string(*kept_phones) : "no shop") + " phones");
  }
  const auto damaged = damaged_files(dir);
  std::size_t whole = 0;
  for (const auto& name : damaged) {
    const fs::path file = dir / name;
    if (name.ends_with("-wal") || name.ends_with("-shm")) {
      if (!fs::exists(dir / name.substr(0, name.size() - 4))) faults.push_back(name + " without its main file");
      continue;
    }
    fs::path wal = file, shm = file;
    wal += "-wal";
    shm += "-shm";
    if (core_test::read_bytes(file) != originals.main) faults.push_back(name + " is not the old main file");
    if (!fs::exists(wal) || core_test::read_bytes(wal) != originals.wal) faults.push_back(name + " without its log");
    if (!fs::exists(shm) || fs::file_size(shm) != originals.index_size) faults.push_back(name + " without its index");
    ++whole;
  }
  if (old.damaged && whole == 0) faults.push_back("the damaged database is kept nowhere");
  if (!old.damaged && !damaged.empty()) faults.push_back("a sound database kept as damaged");
  return faults;
}

std::string listed(const std::vector<std::string>& faults) {
  std::string text;
  for (const auto& fault : faults) text += "\n  " + fault;
  return text;
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Runs a start in a child process that ends, as at a power cut and with nothing cleaned up, just
// before its step number `at` (0 the first). True when it got that far.
bool start_cut_short_at(const fs::path& dir, std::size_t at) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    std::size_t step = 0;
    app::set_swap_step_hook([&](app::SwapStep, const fs::path&, const fs::path&) {
      if (step++ == at) ::_exit(0);
    });
    app::swap_pending_restore(dir);
    ::_exit(1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The steps a start takes on a copy of `dir`, which stays as it is.
std::vector<Step> steps_of_a_start_on_a_copy(const fs::path& dir) {
  core_test::TempFolder scratch;
  copy_folder(dir, scratch.path());
  auto steps = steps_of_a_start(scratch.path());
  return steps;
}

// The syncs a start on a copy of `model` reports through the seam that were not made: each must be
// followed, before the next step, by an fsync of that very file or folder.
std::vector<std::string> syncs_reported_but_not_made(const fs::path& model, std::size_t& reported) {
  core_test::TempFolder scratch;
  copy_folder(model, scratch.path());
  const fs::path dir = fs::canonical(scratch.path());
  std::optional<fs::path> awaited;
  std::vector<std::string> faults;
  const auto settle = [&] {
    if (awaited) faults.push_back("sync of " + awaited->lexically_relative(dir).string() + " reported, never made");
    awaited.reset();
  };
  reported = 0;
  app::set_swap_step_hook([&](app::SwapStep step, const fs::path& path, const fs::path&) {
    settle();
    if (step != app::SwapStep::SyncFile && step != app::SwapStep::SyncFolder) return;
    awaited = fs::weakly_canonical(path);
    ++reported;
  });
  fsync_watch() = [&](const fs::path& synced) {
    if (awaited && synced == *awaited) awaited.reset();
  };
  app::swap_pending_restore(dir);
  settle();
  fsync_watch() = {};
  app::set_swap_step_hook({});
  return faults;
}

class RestoreOver : public ::testing::TestWithParam<OldDatabase> {
 protected:
  void TearDown() override {
    app::set_swap_step_hook({});
    fsync_watch() = {};
  }
};

TEST_P(RestoreOver, EachFileIsOnTheDiskBeforeWhatItReplacesGoes) {
  core_test::TempFolder folder;
  arrange_restore_over(GetParam(), folder.path());
  const Originals originals = originals_in(folder.path());
  std::size_t syncs = 0;
  EXPECT_EQ(listed(syncs_reported_but_not_made(folder.path(), syncs)), "");
  EXPECT_GT(syncs, 0u);
  const auto steps = steps_of_a_start(folder.path());
  EXPECT_EQ(listed(faults_in_order(steps)), "") << describe(steps);
  EXPECT_EQ(listed(faults_after_the_swap(folder.path(), GetParam(), originals)), "");
}

// The program ends at a step of the swap, and the next start runs to its end: nothing the old
// database held is lost, and the shop opens the backup it restored.
TEST_P(RestoreOver, AStartCutShortAtAnyStepLosesNothingOnceTheNextStartIsDone) {
  core_test::TempFolder model;
  arrange_restore_over(GetParam(), model.path());
  const Originals originals = originals_in(model.path());
  const auto steps = steps_of_a_start_on_a_copy(model.path());
  ASSERT_FALSE(steps.empty());
  for (std::size_t at = 0; at < steps.size(); ++at) {
    core_test::TempFolder folder;
    copy_folder(model.path(), folder.path());
    ASSERT_TRUE(start_cut_short_at(folder.path(), at)) << "never reached " << describe(steps[at]);
    app::swap_pending_restore(folder.path());
    EXPECT_EQ(listed(faults_after_the_swap(folder.path(), GetParam(), originals)), "")
        << "cut short before step " << at << ", " << describe(steps[at]) << ", of" << describe(steps);
  }
}

INSTANTIATE_TEST_SUITE_P(OldDatabases, RestoreOver,
                         ::testing::Values(OldDatabase{"sound", database_with_rows_in_its_log, false},
                                           OldDatabase{"damaged", damaged_database_with_a_log, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The power goes twice: the start after the first cut is cut short too, at any of its own steps.
// Over the sound database, whose whole copy a retry must not replace.
TEST(RestoreOverASoundDatabase, TwoStartsCutShortInARowLoseNothingEither) {
  const OldDatabase sound{"sound", database_with_rows_in_its_log, false};
  core_test::TempFolder model;
  arrange_restore_over(sound, model.path());
  const Originals originals = originals_in(model.path());
  const std::size_t first_steps = steps_of_a_start_on_a_copy(model.path()).size();
  for (std::size_t first = 0; first < first_steps; ++first) {
    core_test::TempFolder cut_once;
    copy_folder(model.path(), cut_once.path());
    ASSERT_TRUE(start_cut_short_at(cut_once.path(), first));
    const auto retry = steps_of_a_start_on_a_copy(cut_once.path());
    for (std::size_t second = 0; second < retry.size(); ++second) {
      core_test::TempFolder folder;
      copy_folder(cut_once.path(), folder.path());
      ASSERT_TRUE(start_cut_short_at(folder.path(), second));
      app::swap_pending_restore(folder.path());
      EXPECT_EQ(listed(faults_after_the_swap(folder.path(), sound, originals)), "")
          << "cut short at step " << first << ", then at " << describe(retry[second]) << " of" << describe(retry);
    }
  }
}

}  // namespace
