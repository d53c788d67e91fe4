// The statements a connection keeps prepared: lent out one at a time, always returned reset and
// unbound, prepared again when the schema moved, and never shared between connections.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "paths/temp_home.h"

namespace {

class TempDir : public core_test::TempFolder {
 public:
  std::filesystem::path file() const { return path() / "cache.db"; }
};

// Gives each test a connection to a new file whose table t holds 1, 2 and 3; the numbers expected
// below count on these rows.
db::Connection numbers(const TempDir& dir) {
  auto connection = db::Connection::open(dir.file());
  connection.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  return connection;
}

// Takes the statement by value, so a loan passed in ends when the function returns. -1 stands for
// "no row" and is not among the values the tests expect.
std::int64_t first_value(db::Statement statement) {
  if (!statement.step()) return -1;
  return statement.column_int64(0);
}

constexpr const char* kOrdered = "SELECT x FROM t ORDER BY x";

TEST(StatementCache, ALoanComesBackResetAndUnbound) {
  TempDir dir;
  auto connection = numbers(dir);
  // Kept only to compare addresses; the loan it came from has ended by then.
  sqlite3_stmt* kept = nullptr;
  {
    auto rows = connection.cached(kOrdered);
    kept = rows.handle();
    ASSERT_TRUE(rows.step());  // left on its first row
  }
  {
    auto again = connection.cached(kOrdered);
    EXPECT_EQ(again.handle(), kept) << "the same text is not prepared twice";
    // SQLite calls a statement busy when it has been stepped but neither finished nor reset. The
    // value 1 on the next line shows the same from outside: a statement that had not been rewound
    // would go on with 2.
    EXPECT_FALSE(sqlite3_stmt_busy(again.handle()));
    EXPECT_EQ(first_value(std::move(again)), 1);
  }
  {
    auto bound = connection.cached("SELECT ?1");
    bound.bind(1, std::int64_t{42});
    ASSERT_TRUE(bound.step());
    EXPECT_EQ(bound.column_int64(0), 42);
  }
  auto unbound = connection.cached("SELECT ?1");
  ASSERT_TRUE(unbound.step());
  EXPECT_TRUE(unbound.is_null(0)) << "a binding of the last loan leaked into the next";
}

// A kept statement left on a row would hold its read snapshot in WAL mode: the connection would go
// on reading the database as it was, missing what another connection committed since.
TEST(StatementCache, AnEndedLoanHoldsNoSnapshot) {
  TempDir dir;
  auto reader = numbers(dir);
  {
    auto rows = reader.cached(kOrdered);
    ASSERT_TRUE(rows.step());
  }
  auto writer = db::Connection::open(dir.file());
  writer.exec("INSERT INTO t VALUES (4)");
  // Three rows from the start and one from the writer. A snapshot still held by the ended loan
  // would make this 3.
  EXPECT_EQ(first_value(reader.cached("SELECT COUNT(*) FROM t")), 4);
}

TEST(StatementCache, TheSameTextReadInsideItsOwnLoopGetsAStatementOfItsOwn) {
  TempDir dir;
  auto connection = numbers(dir);
  auto outer = connection.cached(kOrdered);
  std::vector<std::int64_t> pairs;
  // The outer loan is still out when the inner one is asked for, so the cache has to prepare a
  // second statement. Outer row 1 with inner rows 1, 2, 3 gives 11, 12, 13. The bound of 10 lies
  // above the three rows and is there to end a faulty run.
  for (int guard = 0; guard < 10 && outer.step(); ++guard) {  // one shared statement would never end
    auto inner = connection.cached(kOrdered);
    EXPECT_NE(inner.handle(), outer.handle());
    while (inner.step()) pairs.push_back(outer.column_int64(0) * 10 + inner.column_int64(0));
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{11, 12, 13, 21, 22, 23, 31, 32, 33}));
}

TEST(StatementCache, ASchemaChangedElsewhereIsPreparedAgain) {
  TempDir dir;
  auto connection = numbers(dir);
  {
    // The star is expanded into columns when the text is prepared, so this kept statement knows
    // one column. After the ALTER below, the same text has to deliver two.
    auto all = connection.cached("SELECT * FROM t");
    ASSERT_TRUE(all.step());
    EXPECT_EQ(all.column_count(), 1);
  }
  auto other = db::Connection::open(dir.file());
  other.exec("ALTER TABLE t ADD COLUMN y TEXT DEFAULT 'y'");
  {
    auto all = connection.cached("SELECT * FROM t");
    ASSERT_TRUE(all.step());
    EXPECT_EQ(all.column_count(), 2);
    EXPECT_EQ(all.column_text(1), "y");
  }
  other.exec("DROP TABLE t");
  // The kept text now names a table that is gone, which must end in an error. The lines after it
  // show that the failure does not spoil the text: with a new table t it works again.
  EXPECT_THROW(connection.cached("SELECT * FROM t").step(), db::Error);
  other.exec("CREATE TABLE t (z INTEGER); INSERT INTO t VALUES (7);");
  EXPECT_EQ(first_value(connection.cached("SELECT * FROM t")), 7);
}

TEST(StatementCache, AFailedStepLeavesTheStatementUsable) {
  TempDir dir;
  auto connection = numbers(dir);
  connection.exec("CREATE TABLE u (k INTEGER PRIMARY KEY)");
  constexpr const char* kInsert = "INSERT INTO u (k) VALUES (?1)";
  // The loan is a temporary and ends with this line, so each of the three inserts borrows the
  // statement afresh. The second repeats key 1 and fails; the third must find the statement reset,
  // with no trace of the error.
  connection.cached(kInsert).bind(1, 1).run();
  EXPECT_THROW(connection.cached(kInsert).bind(1, 1).run(), db::Error);
  connection.cached(kInsert).bind(1, 2).run();
  EXPECT_EQ(first_value(connection.cached("SELECT COUNT(*) FROM u")), 2);
}

TEST(StatementCache, TransactionsRunOnKeptStatements) {
  TempDir dir;
  auto connection = numbers(dir);
  for (int round = 0; round < 3; ++round) {
    db::Transaction tx(connection);
    connection.cached("INSERT INTO t VALUES (?1)").bind(1, 10 + round).run();
    // Round 1 is left without a commit and rolled back by the destructor, so of 10, 11 and 12 only
    // 10 and 12 remain. The next round has to be able to begin again on the same connection.
    if (round != 1) tx.commit();
  }
  EXPECT_FALSE(connection.in_transaction());
  auto rows = connection.cached("SELECT group_concat(x) FROM t WHERE x >= 10");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_text(0), "10,12");
}

// A loan that outlives its connection still ends cleanly: SQLite keeps the connection open until the
// last statement is gone.
TEST(StatementCache, ALoanMayEndAfterItsConnection) {
  TempDir dir;
  auto connection = std::make_unique<db::Connection>(numbers(dir));
  auto rows = connection->cached(kOrdered);
  ASSERT_TRUE(rows.step());
  connection.reset();
  EXPECT_EQ(rows.column_int64(0), 1);
}

TEST(StatementCache, TextsBeyondTheLimitStillRun) {
  TempDir dir;
  auto connection = numbers(dir);
  // Three times as many different texts as the cache keeps, so it has to make room on the way, and
  // each text must still give its own number.
  for (std::size_t i = 0; i < 3 * db::Connection::kCachedStatements; ++i) {
    EXPECT_EQ(first_value(connection.cached("SELECT " + std::to_string(i))), static_cast<std::int64_t>(i));
  }
  // One kept on loan through the clearing stays good.
  auto held = connection.cached(kOrdered);
  for (std::size_t i = 0; i < 2 * db::Connection::kCachedStatements; ++i)
    connection.cached("SELECT -" + std::to_string(i)).run();
  ASSERT_TRUE(held.step());
  EXPECT_EQ(held.column_int64(0), 1);
}

// Each pooled connection keeps its own statements, so the pool's threads never share one.
TEST(StatementCache, PooledConnectionsOnManyThreads) {
  TempDir dir;
  // The table is made through a connection that closes at the end of this line, before the pool
  // opens the file.
  numbers(dir).exec("CREATE TABLE w (thread INTEGER, n INTEGER)");
  auto pool = db::Pool::open(dir.file(), 4);
  constexpr int kThreads = 8, kRounds = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kRounds; ++n) {
        try {
          // The order of declaration matters: at the end of a round the transaction ends before
          // the lease, so the connection goes back to the pool with nothing open.
          auto lease = pool->acquire();
          db::Transaction tx(*lease);
          lease->cached("INSERT INTO w VALUES (?1, ?2)").bind(1, t).bind(2, n).run();
          auto mine = lease->cached("SELECT COUNT(*) FROM w WHERE thread = ?1");
          mine.bind(1, t);
          // The thread sees its n committed rows and the one just inserted: 1 in round 0, 100 in
          // round 99. Another count would mean a lost row or a binding from another thread.
          if (!mine.step() || mine.column_int64(0) != n + 1) ++failures;
          tx.commit();
        } catch (const db::Error&) {
          // Caught inside the thread, since an exception leaving a thread's function ends the
          // whole process.
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  auto lease = pool->acquire();
  EXPECT_EQ(first_value(lease->cached("SELECT COUNT(*) FROM w")), kThreads * kRounds);
}

}  // namespace
