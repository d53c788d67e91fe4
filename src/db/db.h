// The SQL access layer: a thin RAII layer over SQLite's C API.
// Every connection has foreign keys on, a 5 s busy timeout and WAL journaling. Failures throw
// db::Error carrying SQLite's own message text, which callers pass on as the database's words.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {

namespace detail {
// A statement kept prepared by its connection; on loan to at most one db::Statement at a time.
struct CachedStatement;
}  // namespace detail

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

using Blob = std::vector<std::uint8_t>;

// SQLite's storage classes, as a column value reports them.
enum class Kind {
  Integer = SQLITE_INTEGER,
  Real = SQLITE_FLOAT,
  Text = SQLITE_TEXT,
  Blob = SQLITE_BLOB,
  Null = SQLITE_NULL
};

class Statement {
 public:
  // A statement of its own, finalized when it ends.
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Positional binds are 1-based, as in SQLite.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }
  // The index of a named parameter such as "$2" or ":id", 0 when the statement has none by that name.
  int parameter_index(const char* name) const;
  int parameter_count() const;

  // Steps once: true while a row is available.
  bool step();
  // Steps to the end, for statements that return no rows.
  void run();
  void reset();

  int column_count() const;
  std::string column_name(int column) const;
  Kind column_kind(int column) const;
  bool is_null(int column) const;
  std::int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  Blob column_blob(int column) const;
  std::optional<std::int64_t> column_optional_int64(int column) const;
  std::optional<std::string> column_optional_text(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(std::shared_ptr<detail::CachedStatement> cached);
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  // Set while the statement is on loan from its connection's cache: ending it resets the statement
  // and clears its bindings instead of finalizing it.
  std::shared_ptr<detail::CachedStatement> cached_;
};

enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

// Whether opening a connection puts the file into WAL journaling. `Keep` leaves the file's journal
// mode as it is: the start-up checksum repair must not change a file it only inspects.
enum class Journal { Wal, Keep };

class Connection {
 public:
  // Opens the file and applies the connection settings (foreign keys, busy timeout, WAL unless read-only).
  static Connection open(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadWriteCreate);
  // As above, with the journal choice made by the caller (read-only connections never switch).
  static Connection open(const std::filesystem::path& path, OpenMode mode, Journal journal);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements that return no rows.
  void exec(std::string_view sql);
  // A statement of its own, prepared now.
  Statement prepare(std::string_view sql);
  // The statement for `sql` prepared once on this connection and lent out again on every later call
  // with the same text; it comes back reset, with its bindings cleared, when the returned Statement
  // ends, so it must end before the connection does (as within one lease). A text already on loan
  // (the same statement read inside its own loop) gets a statement of its own. SQLite prepares a
  // kept statement again by itself when the schema has changed since. For the fixed texts of the
  // program, not for text that arrives from outside: the cache keeps at most kCachedStatements.
  Statement cached(std::string_view sql);
  static constexpr std::size_t kCachedStatements = 64;
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  // True while a transaction is open on this connection (SQLite is not in autocommit mode).
  bool in_transaction() const;
  // True when the schema holds a table of that name.
  bool has_table(std::string_view name);
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Cache = std::unordered_map<std::string, std::shared_ptr<detail::CachedStatement>, TextHash, std::equal_to<>>;

  sqlite3* db_ = nullptr;
  // Used only by the thread that holds the connection, like the connection itself.
  Cache cache_;
};

// While one lives, its connection does not wait for a lock another connection holds: a statement
// that needs it fails at once (SQLITE_BUSY) instead of after the busy timeout. For work that may
// as well be skipped while someone else writes.
class NoWait {
 public:
  explicit NoWait(Connection& connection);
  ~NoWait();
  NoWait(const NoWait&) = delete;
  NoWait& operator=(const NoWait&) = delete;

 private:
  Connection& connection_;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless committed. Taking the write lock
// up front means two racing writers end with one success and one clean refusal of our own checks,
// not a lock error midway.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();
  Connection& connection() { return connection_; }

 private:
  Connection& connection_;
  bool done_ = false;
};

// A pool of connections to one database file. Handles are shared: copying the shared_ptr shares the
// pool. A lease returns its connection to the pool when it ends.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  class Lease {
   public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection);
    ~Lease();
    Lease(Lease&&) noexcept = default;
    // Gives the connection it held back to its pool before taking the other's.
    Lease& operator=(Lease&& other) noexcept;
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

   private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> connection_;
  };

  static std::shared_ptr<Pool> open(const std::filesystem::path& path, std::size_t max_connections = 8);
  ~Pool();

  // Waits for a free connection, opening a new one while fewer than the maximum exist.
  Lease acquire();
  const std::filesystem::path& path() const;

  // A mark of the file's committed contents: two equal marks from this pool mean that no commit
  // to the file completed between the two calls, by any connection of any process. Marks of two
  // pools never compare equal. Read on a connection of its own, which nothing else uses and which
  // closes with the pool. Throws db::Error when the file cannot be read.
  std::string contents_mark();

  struct Impl;

 private:
  explicit Pool(std::unique_ptr<Impl> impl);
  void give_back(std::unique_ptr<Connection> connection);
  std::unique_ptr<Impl> impl_;
};

using PoolHandle = std::shared_ptr<Pool>;

}  // namespace db
