#include <mutex>
#include <utility>

#include "db/db.h"
#include "db/error.h"

namespace db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// SQLite counts every allocation under one process-wide mutex unless told not to, and the
// server's workers, reading at once on their own connections, then queue on that mutex for each
// row they build. Nothing of ours reads SQLite's memory figures or sets a heap limit. The switch
// only takes before SQLite initialises; where something else initialised it first it keeps counting.
void stop_memory_counting() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadWriteCreate: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case OpenMode::ReadWrite: return SQLITE_OPEN_READWRITE;
    case OpenMode::ReadOnly: return SQLITE_OPEN_READONLY;
  }
  return SQLITE_OPEN_READWRITE;
}

}  // namespace

Connection Connection::open(const std::filesystem::path& path, OpenMode mode) {
  return open(path, mode, Journal::Wal);
}

Connection Connection::open(const std::filesystem::path& path, OpenMode mode, Journal journal) {
  stop_memory_counting();
  sqlite3* raw = nullptr;
  // Each connection is used by one thread at a time (the pool hands it out exclusively), so the
  // connection's own mutex is not needed.
  const int flags = open_flags(mode) | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection(raw);
  if (code != SQLITE_OK) detail::fail(raw, code);
  sqlite3_extended_result_codes(raw, 1);
  detail::check(raw, sqlite3_busy_timeout(raw, kBusyTimeoutMs));
  connection.exec("PRAGMA foreign_keys = ON");
  if (journal == Journal::Wal && mode != OpenMode::ReadOnly) {
    // journal_mode answers with a row; a file that cannot switch (read-only media) keeps its mode.
    Statement wal(raw, "PRAGMA journal_mode = WAL");
    wal.run();
  }
  return connection;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string; the copy also lets callers pass any view.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw Error(code, reason);
  }
}

Statement Connection::prepare(std::string_view sql) { return Statement(db_, sql); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::has_table(std::string_view name) {
  Statement probe(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  probe.bind(1, name);
  return probe.step();
}

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (done_) return;
  // A failed statement may already have ended the transaction; only roll back one that is open.
  if (connection_.in_transaction()) {
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  connection_.exec("COMMIT");
  done_ = true;
}

}  // namespace db
