#include <mutex>
#include <string>
#include <utility>

#include "db/cached.h"
#include "db/commit_guard.h"
#include "db/db.h"
#include "db/error.h"

namespace db {

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Pages each connection keeps between its statements, in KiB (SQLite's default is 2 MiB). The
// dashboard reads every page of its indexes on each evaluation; at a shop of a hundred thousand
// phones they are about 8 MiB, and a cache smaller than that reads them all from the file again
// every time. The cache grows only as pages are read, so a small shop's connections stay small.
// A write by another connection empties it, as it always does.
constexpr int kCacheKiB = 16 * 1024;

// SQLite counts every allocation under one process-wide mutex unless told not to, and the
// server's workers, reading at once on their own connections, then queue on that mutex for each
// row they build. Nothing of ours reads SQLite's memory figures or sets a heap limit. The switch
// only takes before SQLite initialises; where something else initialised it first it keeps counting.
void stop_memory_counting() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// The guard of the work running on this thread, if any (see CommitGuard).
thread_local const std::atomic<bool>* commit_guard = nullptr;

// SQLite turns the commit into a rollback when this answers non-zero.
int refuse_abandoned_commit(void*) { return commit_guard != nullptr && commit_guard->load() ? 1 : 0; }

int open_flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::ReadWriteCreate: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case OpenMode::ReadWrite: return SQLITE_OPEN_READWRITE;
    case OpenMode::ReadOnly: return SQLITE_OPEN_READONLY;
  }
  return SQLITE_OPEN_READWRITE;
}

}  // namespace

Connection Connection::open(const std::filesystem::path& path, OpenMode mode) { return open(path, mode, Journal::Wal); }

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
  sqlite3_commit_hook(raw, refuse_abandoned_commit, nullptr);
  connection.exec("PRAGMA foreign_keys = ON");
  // The pragma reads the schema; on a file that is not a sound database it fails, and the open
  // must not: what such a file is gets reported by whoever looks into it next (a restore's check).
  const std::string cache = "PRAGMA cache_size = -" + std::to_string(kCacheKiB);
  sqlite3_exec(raw, cache.c_str(), nullptr, nullptr, nullptr);
  if (journal == Journal::Wal && mode != OpenMode::ReadOnly) {
    // journal_mode answers with a row; a file that cannot switch (read-only media) keeps its mode.
    Statement wal(raw, "PRAGMA journal_mode = WAL");
    wal.run();
  }
  return connection;
}

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

void Connection::close() {
  // Kept statements are finalized first; one still on loan is finalized when its loan ends, and
  // until then SQLite keeps the connection open for it.
  cache_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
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

Statement Connection::cached(std::string_view sql) {
  if (const auto found = cache_.find(sql); found != cache_.end()) {
    if (found->second->on_loan) return prepare(sql);
    found->second->on_loan = true;
    return Statement(found->second);
  }
  if (cache_.size() >= kCachedStatements) {
    std::erase_if(cache_, [](const auto& entry) { return !entry.second->on_loan; });
  }
  auto entry = std::make_shared<detail::CachedStatement>();
  const int code =
      sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &entry->stmt, nullptr);
  if (code != SQLITE_OK) detail::fail(db_, code);
  if (entry->stmt == nullptr) throw Error(SQLITE_MISUSE, "statement is empty");
  entry->on_loan = true;
  cache_.emplace(std::string(sql), entry);
  return Statement(std::move(entry));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::has_table(std::string_view name) {
  Statement probe(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  probe.bind(1, name);
  return probe.step();
}

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.cached("BEGIN IMMEDIATE").run(); }

Transaction::~Transaction() {
  if (done_) return;
  // A failed statement may already have ended the transaction; only roll back one that is open.
  if (connection_.in_transaction()) {
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

NoWait::NoWait(Connection& connection) : connection_(connection) { sqlite3_busy_timeout(connection_.handle(), 0); }

NoWait::~NoWait() { sqlite3_busy_timeout(connection_.handle(), kBusyTimeoutMs); }

CommitGuard::CommitGuard(const std::atomic<bool>& abandoned) { commit_guard = &abandoned; }

CommitGuard::~CommitGuard() { commit_guard = nullptr; }

void Transaction::commit() {
  connection_.cached("COMMIT").run();
  done_ = true;
}

}  // namespace db
