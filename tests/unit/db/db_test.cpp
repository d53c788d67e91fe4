// The SQL access layer: connection settings, statements, transactions and the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/commit_guard.h"
#include "db/db.h"
#include "paths/temp_home.h"

namespace {

using namespace std::chrono_literals;

// A fresh folder per test, removed at the end.
class TempDir : public core_test::TempFolder {
 public:
  std::filesystem::path file(const char* name = "test.db") const { return path() / name; }
};

std::string pragma(db::Connection& connection, const char* name) {
  auto statement = connection.prepare(std::string("PRAGMA ") + name);
  if (!statement.step()) return "";
  return statement.column_text(0);
}

// A table name cannot be bound either, hence the joined text. The result of step() needs no check:
// COUNT(*) without grouping yields one row even for an empty table.
std::int64_t count(db::Connection& connection, const char* table) {
  auto statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
  statement.step();
  return statement.column_int64(0);
}

TEST(Connection, SettingsOfEveryOpen) {
  TempDir dir;
  {
    // Made with the journal kept, so this file starts out in SQLite's default "delete" mode and
    // the second case below has something to switch. The scope closes the connection before the
    // cases open the file.
    auto plain = db::Connection::open(dir.file("plain.db"), db::OpenMode::ReadWriteCreate, db::Journal::Keep);
    plain.exec("CREATE TABLE t (x)");
  }
  struct Case {
    const char* what;
    const char* file;
    db::OpenMode mode;
    db::Journal journal;
    const char* journal_mode;
  };
  // The order matters. WAL mode is stored in the database file, so the last case reads "wal" from
  // plain.db only because the second case switched it; run first, the read-only open would find
  // the file still in "delete" mode.
  const std::vector<Case> cases = {
      {"new file", "new.db", db::OpenMode::ReadWriteCreate, db::Journal::Wal, "wal"},
      {"existing file switched to WAL", "plain.db", db::OpenMode::ReadWrite, db::Journal::Wal, "wal"},
      {"journal kept", "kept.db", db::OpenMode::ReadWriteCreate, db::Journal::Keep, "delete"},
      {"read-only keeps the file's mode", "plain.db", db::OpenMode::ReadOnly, db::Journal::Wal, "wal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = db::Connection::open(dir.file(c.file), c.mode, c.journal);
    // Unlike the journal mode, foreign_keys and busy_timeout belong to the connection and not to
    // the file, so they have to be set again at each open, read-only ones included.
    EXPECT_EQ(pragma(connection, "foreign_keys"), "1");
    EXPECT_EQ(pragma(connection, "busy_timeout"), "5000");
    EXPECT_EQ(pragma(connection, "journal_mode"), c.journal_mode);
  }
}

// Counting SQLite's allocations takes one process-wide mutex per allocation, which the server's
// parallel readers would queue on: opening through our layer turns the counting off.
TEST(Connection, SqliteAllocationsAreNotCounted) {
  TempDir dir;
  auto connection = db::Connection::open(dir.file());
  connection.exec("CREATE TABLE t (x); INSERT INTO t VALUES (randomblob(100000));");
  EXPECT_EQ(count(connection, "t"), 1);
  // Starting from -1 makes sure that the zeros below were written by the call. The high-water mark
  // must be 0 as well: memory counted earlier and freed since would still show there.
  sqlite3_int64 used = -1, highest = -1;
  ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(highest, 0);
}

TEST(Connection, AMissingFileIsNotCreatedWithoutAsking) {
  TempDir dir;
  for (auto mode : {db::OpenMode::ReadWrite, db::OpenMode::ReadOnly}) {
    try {
      db::Connection::open(dir.file("missing.db"), mode);
      ADD_FAILURE() << "opened a missing file";
    } catch (const db::Error& error) {
      EXPECT_EQ(std::string(error.what()), "unable to open database file");
      // SQLite keeps the primary code in the low byte of an extended one. For example
      // SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. The mask
      // accepts whichever kind of CANTOPEN is reported.
      EXPECT_EQ(error.code() & 0xff, SQLITE_CANTOPEN);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
}

TEST(Connection, ErrorsCarryTheDatabasesTextAndCode) {
  TempDir dir;
  auto connection = db::Connection::open(dir.file());
  connection.exec("CREATE TABLE t (x TEXT UNIQUE); INSERT INTO t VALUES ('a')");
  struct Case {
    const char* sql;
    const char* message;
    int code;
  };
  const std::vector<Case> cases = {
      {"SELEC 1", "near \"SELEC\": syntax error", SQLITE_ERROR},
      {"INSERT INTO t VALUES ('a')", "UNIQUE constraint failed: t.x", SQLITE_CONSTRAINT_UNIQUE},
      {"SELECT * FROM missing", "no such table: missing", SQLITE_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Each statement fails on both roads, exec() and prepare() with run(), and must give the same
    // text and code. The refused INSERT leaves the table as it was, so the second pass meets the
    // same conflict as the first.
    for (bool prepared : {false, true}) {
      try {
        if (prepared) {
          connection.prepare(c.sql).run();
        } else {
          connection.exec(c.sql);
        }
        ADD_FAILURE() << "no error";
      } catch (const db::Error& error) {
        EXPECT_EQ(std::string(error.what()), c.message);
        EXPECT_EQ(error.code(), c.code);
      }
    }
  }
}

TEST(Statement, BindsAndReadsEveryKind) {
  TempDir dir;
  auto connection = db::Connection::open(dir.file());
  // Columns count from 0 and parameters from 1. $named gets number 8, one more than the highest
  // number before it. The columns are ?1 and its type (0, 1), ?2, ?3, the type and length of ?4
  // (4, 5), ?5, the type and length of ?6 (7, 8), ?7, and $named (10).
  auto statement =
      connection.prepare("SELECT ?1, typeof(?1), ?2, ?3, typeof(?4), length(?4), ?5, typeof(?6), length(?6), ?7, $named");
  // The smallest 64-bit value is written as a subtraction because 9223372036854775808 without its
  // sign does not fit the signed type.
  statement.bind(1, std::int64_t{-9223372036854775807 - 1})
      .bind(2, 2.25)
      .bind(3, "İyi")
      .bind(4, std::string("a\0b", 3))
      .bind_null(5);
  const std::uint8_t bytes[] = {0, 255, 7};
  statement.bind_blob(6, bytes, 0);  // empty, and still a blob
  statement.bind(7, std::optional<std::int64_t>(5));
  EXPECT_EQ(statement.parameter_count(), 8);
  EXPECT_EQ(statement.parameter_index("$named"), 8);
  // An unknown name gives 0, which is no valid position, since parameters start at 1.
  EXPECT_EQ(statement.parameter_index("$missing"), 0);
  // An empty optional binds NULL, which column 10 shows below.
  statement.bind(statement.parameter_index("$named"), std::optional<std::string>());
  ASSERT_TRUE(statement.step());
  EXPECT_EQ(statement.column_kind(0), db::Kind::Integer);
  EXPECT_EQ(statement.column_int64(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(statement.column_text(1), "integer");
  EXPECT_EQ(statement.column_kind(2), db::Kind::Real);
  EXPECT_DOUBLE_EQ(statement.column_double(2), 2.25);
  EXPECT_EQ(statement.column_text(3), "İyi");
  EXPECT_EQ(statement.column_text(4), "text");
  EXPECT_EQ(statement.column_int64(5), 1);  // length() of text stops at the NUL
  EXPECT_TRUE(statement.is_null(6));
  EXPECT_EQ(statement.column_optional_int64(6), std::nullopt);
  EXPECT_EQ(statement.column_optional_text(6), std::nullopt);
  EXPECT_EQ(statement.column_text(7), "blob");
  EXPECT_EQ(statement.column_int64(8), 0);
  EXPECT_EQ(statement.column_optional_int64(9), 5);
  EXPECT_EQ(statement.column_kind(10), db::Kind::Null);
  EXPECT_FALSE(statement.step());

  auto blob = connection.prepare("SELECT ?1, length(?1)");
  blob.bind_blob(1, bytes, sizeof bytes);
  ASSERT_TRUE(blob.step());
  EXPECT_EQ(blob.column_blob(0), db::Blob({0, 255, 7}));
  EXPECT_EQ(blob.column_int64(1), 3);

  auto text = connection.prepare("SELECT ?1");
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // only "a".
  text.bind(1, std::string("a\0b", 3));
  ASSERT_TRUE(text.step());
  EXPECT_EQ(text.column_text(0), std::string("a\0b", 3));  // the full value, NUL included
  text.reset();
  ASSERT_TRUE(text.step());
  EXPECT_TRUE(text.is_null(0));  // reset clears the bindings
}

TEST(Transaction, RollsBackUnlessCommitted) {
  TempDir dir;
  auto connection = db::Connection::open(dir.file());
  connection.exec("CREATE TABLE t (x)");
  {
    db::Transaction transaction(connection);
    connection.exec("INSERT INTO t VALUES (1)");
    EXPECT_TRUE(connection.in_transaction());
  }
  EXPECT_FALSE(connection.in_transaction());
  EXPECT_EQ(count(connection, "t"), 0);
  try {
    // Declared inside the try block, so the transaction is destroyed while the exception unwinds,
    // before the handler runs. By the time count() reads the table the rollback is done.
    db::Transaction transaction(connection);
    connection.exec("INSERT INTO t VALUES (1)");
    throw std::runtime_error("a check of our own failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(count(connection, "t"), 0);
  {
    db::Transaction transaction(connection);
    connection.exec("INSERT INTO t VALUES (2)");
    transaction.commit();
  }
  EXPECT_EQ(count(connection, "t"), 1);
}

// BEGIN IMMEDIATE takes the write lock up front: the second writer waits for the first instead of
// failing with a lock error half way.
// The guard around a request's handler: once its client has gone, nothing the handler writes on
// that thread is kept, whether in a transaction or as a single statement; before that, and on
// other threads, and after the guard has ended, commits go through.
TEST(CommitGuard, RefusesEveryCommitOnItsThreadOnceAbandoned) {
  struct Case {
    std::string name;
    bool abandoned;     // the client has gone by the time of the commit
    bool transaction;   // BEGIN IMMEDIATE ... COMMIT, or one statement on its own
    bool other_thread;  // the write is made on another thread than the guard's
    std::int64_t kept;
  };
  const std::vector<Case> cases = {
      {"a transaction, client still there", false, true, false, 1},
      {"a transaction, client gone", true, true, false, 0},
      {"one statement, client still there", false, false, false, 1},
      {"one statement, client gone", true, false, false, 0},
      {"client gone, written on another thread", true, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto connection = db::Connection::open(dir.file());
    connection.exec("CREATE TABLE t (x)");
    // Atomic because in the last case it is set on another thread. It is declared before the guard
    // that is built from it and so outlives it.
    std::atomic<bool> gone{false};
    bool failed = false;
    {
      const db::CommitGuard guard(gone);
      const auto write = [&] {
        try {
          if (c.transaction) {
            db::Transaction transaction(connection);
            connection.exec("INSERT INTO t VALUES (1)");
            // The client leaves between the INSERT and the commit. The INSERT itself has succeeded
            // by then, so it is the commit that must be refused and the destructor that must undo
            // the row.
            gone = c.abandoned;
            transaction.commit();
          } else {
            // A statement on its own commits as part of running, so the flag has to be set before
            // it.
            gone = c.abandoned;
            connection.exec("INSERT INTO t VALUES (1)");
          }
        } catch (const db::Error&) {
          failed = true;
        }
      };
      if (c.other_thread) {
        // Joined at once: the guard is still in force on the first thread while the write runs,
        // and `failed` can be read afterwards without a lock.
        std::thread(write).join();
      } else {
        write();
      }
    }
    // A refused commit must be reported as a db::Error, not dropped in silence: the write fails
    // exactly when no row is kept.
    EXPECT_EQ(failed, c.kept == 0);
    EXPECT_EQ(count(connection, "t"), c.kept);
    EXPECT_FALSE(connection.in_transaction());
    // The guard has ended: the same connection on the same thread commits again.
    connection.exec("INSERT INTO t VALUES (2)");
    EXPECT_EQ(count(connection, "t"), c.kept + 1);
  }
}

TEST(Transaction, RacingWritersBothSucceedOneAfterTheOther) {
  TempDir dir;
  {
    auto setup = db::Connection::open(dir.file());
    setup.exec("CREATE TABLE stock (phone INTEGER, sold INTEGER); INSERT INTO stock VALUES (1, 0)");
  }
  std::atomic<int> sold{0};
  std::atomic<int> refused{0};
  // Each writer opens its own connection and reads inside the transaction. The first finds sold =
  // 0 and raises it to 1; the second gets its transaction only after that commit, reads 1 and is
  // refused. If both could read before either wrote, both would see 0 and sell the same phone.
  auto writer = [&] {
    auto connection = db::Connection::open(dir.file());
    db::Transaction transaction(connection);
    auto check = connection.prepare("SELECT sold FROM stock WHERE phone = 1");
    check.step();
    const bool available = check.column_int64(0) == 0;
    std::this_thread::sleep_for(50ms);  // keep the lock while the other writer arrives
    if (available) {
      connection.exec("UPDATE stock SET sold = sold + 1 WHERE phone = 1");
      ++sold;
    } else {
      ++refused;
    }
    transaction.commit();
  };
  std::thread a(writer);
  std::thread b(writer);
  a.join();
  b.join();
  EXPECT_EQ(sold.load(), 1);
  EXPECT_EQ(refused.load(), 1);
  auto check = db::Connection::open(dir.file());
  auto statement = check.prepare("SELECT sold FROM stock");
  statement.step();
  EXPECT_EQ(statement.column_int64(0), 1);
}

TEST(Pool, NeverOpensMoreThanItsLimit) {
  TempDir dir;
  auto pool = db::Pool::open(dir.file(), 2);
  EXPECT_EQ(pool->path(), dir.file());
  // With a limit of 2, these two leases use up the pool, so the waiter's acquire() below has to
  // block.
  auto first = pool->acquire();
  auto second = pool->acquire();
  EXPECT_NE(first->handle(), second->handle());
  std::promise<sqlite3*> third_handle;
  std::thread waiter([&] {
    auto third = pool->acquire();
    third_handle.set_value(third->handle());
  });
  auto future = third_handle.get_future();
  // A timeout is the expected result here: the third acquire() is still waiting while both leases
  // are held.
  EXPECT_EQ(future.wait_for(100ms), std::future_status::timeout);
  // Read before the lease is moved from. Moving it into the short-lived local below ends the
  // lease, which is what wakes the waiter.
  sqlite3* released = first->handle();
  { auto done = std::move(first); }
  ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(future.get(), released);  // the freed connection, not a third one
  waiter.join();
}

TEST(Pool, EveryPooledConnectionHasTheSettings) {
  TempDir dir;
  auto pool = db::Pool::open(dir.file(), 3);
  std::vector<db::Pool::Lease> leases;
  // All three leases are held at the same time so that three different connections are checked.
  // Taking and returning them in turn could hand out the same one three times.
  for (int i = 0; i < 3; ++i) leases.push_back(pool->acquire());
  for (auto& lease : leases) {
    EXPECT_EQ(pragma(*lease, "foreign_keys"), "1");
    EXPECT_EQ(pragma(*lease, "busy_timeout"), "5000");
    EXPECT_EQ(pragma(*lease, "journal_mode"), "wal");
  }
}

TEST(Pool, AConnectionComesBackWithoutAnOpenTransaction) {
  TempDir dir;
  auto pool = db::Pool::open(dir.file(), 1);
  {
    auto lease = pool->acquire();
    lease->exec("CREATE TABLE t (x)");
    // The table was created outside the transaction and stays; the row is left uncommitted when
    // the lease ends. With a limit of 1 the next acquire() has to get this same connection, so an
    // unfinished transaction would be seen there.
    lease->exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (1)");
  }
  auto lease = pool->acquire();
  EXPECT_FALSE(lease->in_transaction());
  EXPECT_EQ(count(*lease, "t"), 0);
}

TEST(Pool, AssigningALeaseReturnsTheOneItHeld) {
  TempDir dir;
  auto pool = db::Pool::open(dir.file(), 2);
  auto a = pool->acquire();
  auto b = pool->acquire();
  sqlite3* freed = a->handle();
  // The lease that `a` held has to go back to the pool before it takes over the one from `b`. One
  // connection is then held and one is free.
  a = std::move(b);
  auto c = pool->acquire();  // would wait for ever if the first connection had been lost
  EXPECT_EQ(c->handle(), freed);
}

TEST(Pool, ABadPathFailsAtOpen) {
  TempDir dir;
  // SQLite can create a missing file but not its missing folders. The error has to come from
  // open() itself, before a first acquire().
  EXPECT_THROW(db::Pool::open(dir.file("no/such/folder/x.db")), db::Error);
}

}  // namespace
