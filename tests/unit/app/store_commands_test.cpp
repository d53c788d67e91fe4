/*
 * Sends JSON payloads through the table of store commands and compares the replies, as text, with
 * exact strings or prefixes. The tests cover how arguments are refused, what a backup, a purge and
 * a restore do to a real shop database, and which files are left on disk afterwards. Commands that
 * need the database find it through a pool registry managed by the app, so a test without one sees
 * them fail at that lookup.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "app/command_table.h"
#include "shell/plugins/sql/sql.h"
#include "store/files.h"
#include "support/shop_db.h"

namespace {

using namespace store_test;
using shell::Json;
using test_support::PhoneRow;
using test_support::SaleRow;
using test_support::ShopDb;

// Runs a command through the table as the bridge would and waits for its answer.
std::string run(shell::App& app, const std::string& name, const Json& payload) {
  // Built on the first call and shared by every later one; what differs between tests is the app
  // passed in.
  static const shell::CommandHandler handler = app::command_table(app::store_entries());
  std::promise<util::Result<Json>> promise;
  auto future = promise.get_future();
  // The command may answer from another thread, so the responder hands its result over through the
  // promise.
  shell::Call call{name, payload, shell::Responder([&promise](util::Result<Json> r) { promise.set_value(std::move(r)); })};
  // The handler returns false for a name it does not know, and then no answer will come to wait
  // for.
  if (!handler(app, call)) return "declined";
  // The limit turns a command that never answers into a failed comparison instead of a hanging
  // test run.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "not answered";
  auto reply = future.get();
  return reply ? reply->dump() : "failure: " + reply.error();
}

struct Case {
  const char* name;
  const char* command;
  Json payload;
  std::string reply;  // exact, or a prefix when it ends with ": "
};

void expect_reply(const std::string& got, const std::string& expected) {
  // The size check comes first because size() - 2 would wrap around for a shorter string. "null"
  // is compared whole, while a text ending in "`write_binary_file`: " leaves the rest of the
  // message, the parser's own wording, open.
  if (expected.size() > 2 && expected.substr(expected.size() - 2) == ": ") {
    EXPECT_TRUE(starts_with(got, expected)) << got;
  } else {
    EXPECT_EQ(got, expected);
  }
}

TEST(StoreCommands, AllFourRunOnTheAsyncRuntime) {
  std::map<std::string, app::Runs> runs;
  for (const auto& entry : app::store_entries()) runs[entry.name] = entry.runs;
  const std::map<std::string, app::Runs> expected = {{"purge_records", app::Runs::Async},
                                                     {"backup_database", app::Runs::Async},
                                                     {"restore_database", app::Runs::Async},
                                                     {"write_binary_file", app::Runs::Async}};
  // Comparing whole maps also fails when a command is added, removed or renamed, not only when its
  // mode changes.
  EXPECT_EQ(runs, expected);
}

TEST(StoreCommands, ReadArgumentsFirstThenLookThePoolUp) {
  shell::App app;  // no database loaded
  ScratchDir dir;
  // The first two rows fix the order of the checks: a missing kind is reported as an argument
  // error, but "bogus" is a readable string, so the missing database is reported before its value
  // is judged.
  const Case cases[] = {
      {"purge: invalid kind before the load", "purge_records", {{"kind", "bogus"}}, "failure: Veritabanı yüklü değil"},
      {"purge: no kind", "purge_records", Json::object(),
       "failure: invalid args `kind` for command `purge_records`: command purge_records missing required key kind"},
      {"purge: a fraction of days",
       "purge_records",
       {{"kind", "sales"}, {"olderThanDays", 1.5}},
       "failure: invalid args `olderThanDays` for command `purge_records`: "},
      {"backup: invalid path before the load", "backup_database", {{"targetPath", ""}}, "failure: Veritabanı yüklü değil"},
      {"backup: no path", "backup_database", Json::object(),
       "failure: invalid args `targetPath` for command `backup_database`: command backup_database missing required key "
       "targetPath"},
      {"restore needs no database",
       "restore_database",
       {{"sourcePath", (dir / "yok").string()}},
       "failure: Yedek dosyası okunamadı."},
      {"restore: a number for the path",
       "restore_database",
       {{"sourcePath", 5}},
       "failure: invalid args `sourcePath` for command `restore_database`: "},
      {"write: bytes 0 and 255",
       "write_binary_file",
       {{"targetPath", (dir / "a.pdf").string()}, {"bytes", {0, 255}}},
       "null"},
      {"write: a byte out of range",
       "write_binary_file",
       {{"targetPath", (dir / "b.pdf").string()}, {"bytes", {1, 256}}},
       "failure: invalid args `bytes` for command `write_binary_file`: "},
      {"write: no path",
       "write_binary_file",
       {{"bytes", Json::array()}},
       "failure: invalid args `targetPath` for command `write_binary_file`: command write_binary_file missing required "
       "key targetPath"},
      {"write: a path naming no file",
       "write_binary_file",
       {{"targetPath", "/"}, {"bytes", Json::array()}},
       "failure: Geçersiz dosya konumu."},
      {"a name that differs in case", "Purge_records", {{"kind", "sales"}}, "declined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(run(app, c.command, c.payload), c.reply);
  }
  // The length is given because a plain literal would end at its first zero byte and compare as
  // empty.
  EXPECT_EQ(read_file(dir / "a.pdf"), std::string("\x00\xFF", 2));
  // The value 256 does not fit a byte, and the refusal comes before the file is created, so the
  // valid 1 ahead of it is not written either.
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));
}

TEST(StoreCommands, UseTheMainPoolOnceLoaded) {
  ShopDb db;
  auto bought = db.buy(PhoneRow{.imei1 = "357000000000001"}, 1000);
  // One phone bought and then sold gives each purge below exactly one record to count.
  db.add_sale(SaleRow{.phone_id = bought.phone_id, .acquisition_id = bought.acquisition_id, .price = 2000});
  shell::App app;
  auto registry = std::make_shared<db::PoolRegistry>();
  registry->insert("sqlite:kivo.db", db.pool());
  app.manage(registry);
  ScratchDir dir;

  // The unknown key "extra" is ignored. The backup is taken before the purges, while the records
  // still exist.
  EXPECT_EQ(run(app, "backup_database", {{"targetPath", (dir / "y.kivobackup").string()}, {"extra", 1}}), "null");
  EXPECT_TRUE(fs::is_regular_file(dir / "y.kivobackup"));
  EXPECT_EQ(run(app, "purge_records", {{"kind", "Sales"}}), "failure: Geçersiz kayıt türü.");
  // A null age is accepted like an absent one and sets no limit, so the sale made just now goes
  // too; the reply is the number of records removed.
  EXPECT_EQ(run(app, "purge_records", {{"kind", "sales"}, {"olderThanDays", nullptr}}), "1");
  EXPECT_EQ(db.count("sales"), 0);
  EXPECT_EQ(run(app, "purge_records", {{"kind", "purchases"}}), "1");
  EXPECT_EQ(db.count("phones"), 0);
  EXPECT_EQ(run(app, "restore_database", {{"sourcePath", (dir / "y.kivobackup").string()}}), "null");
  // The restore leaves a byte-for-byte copy of the backup in the data folder under a pending name.
  EXPECT_EQ(read_file(db.data_dir() / "kivo.db.restore-pending"), read_file(dir / "y.kivobackup"));
}

// The system reads a path up to its first NUL: "rapor\0-yeni.pdf" would be "rapor". Every command
// that takes a path refuses one, and writes nothing at all.
TEST(StoreCommands, RefuseAPathTheSystemWouldReadAsAnotherAndWriteNothing) {
  ShopDb db;
  shell::App app;
  auto registry = std::make_shared<db::PoolRegistry>();
  registry->insert("sqlite:kivo.db", db.pool());
  app.manage(registry);
  ScratchDir dir;
  // These files sit exactly where the cut-off paths would lead, so a command that let one through
  // would overwrite or read a real file instead of failing for some other reason.
  write_file(dir / "rapor", "eski rapor");
  write_file(dir / "x", "eski x");
  write_file(dir / ".x", "a hidden file where every temporary name of \"x\\0y.csv\" ends");
  auto with_nul = [&](const char* before, const char* after) {
    // The NUL is added by count, since appending the literal "\0" would add nothing.
    return (dir / before).string() + std::string(1, '\0') + after;
  };
  const Case cases[] = {
      {"a report",
       "write_binary_file",
       {{"targetPath", with_nul("rapor", "-yeni.pdf")}, {"bytes", {1, 2}}},
       "failure: Geçersiz dosya konumu: yolda NUL karakteri var."},
      {"a CSV beside a hidden file",
       "write_binary_file",
       {{"targetPath", with_nul("x", "y.csv")}, {"bytes", {1}}},
       "failure: Geçersiz dosya konumu: yolda NUL karakteri var."},
      {"a backup",
       "backup_database",
       {{"targetPath", with_nul("x", "y")}},
       "failure: Geçersiz dosya konumu: yolda NUL karakteri var."},
      {"a restore",
       "restore_database",
       {{"sourcePath", with_nul("x", "y")}},
       "failure: Geçersiz dosya konumu: yolda NUL karakteri var."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_reply(run(app, c.command, c.payload), c.reply);
  }
  // The full listing also catches a stray temporary file or a new file under a shortened name; the
  // two reads after it catch an overwrite that keeps the name.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".x", "rapor", "x"}));
  EXPECT_EQ(read_file(dir / "rapor"), "eski rapor");
  EXPECT_EQ(read_file(dir / "x"), "eski x");
  EXPECT_FALSE(fs::exists(db.data_dir() / "kivo.db.restore-pending"));
}

}  // namespace
