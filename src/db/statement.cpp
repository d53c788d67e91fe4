/*
 * Wraps one prepared SQLite statement: it is compiled or borrowed, bound, stepped, read and
 * finally released. A statement either owns its handle and finalizes it, or borrows a cached one
 * and hands it back ready for the next user. Failing binds and steps go through detail::fail,
 * which throws with the connection's message. Parameters count from 1 and columns from 0, and
 * column values are read while step() has just returned true.
 */
#include <utility>

#include "db/cached.h"
#include "db/db.h"
#include "db/error.h"

namespace db {

namespace detail {

void fail(sqlite3* db, int code) {
  // Without a connection there is no specific message, so the generic text for the code is used.
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw Error(code, message != nullptr ? message : sqlite3_errstr(code));
}

void check(sqlite3* db, int code) {
  if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) fail(db, code);
}

}  // namespace detail

Statement::Statement(sqlite3* db, std::string_view sql) {
  // The length is passed along, so the view needs no terminating zero. Only the first statement in
  // the text is compiled.
  const int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (code != SQLITE_OK) {
    // A constructor that throws gets no destructor call, so the handle is dealt with here.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    detail::fail(db, code);
  }
  // Text holding only blanks or comments compiles without an error but yields no statement.
  if (stmt_ == nullptr) throw Error(SQLITE_MISUSE, "statement is empty");
}

// Relies on stmt_ being initialized before cached_, since the pointer is read from the argument
// that is then moved away.
Statement::Statement(std::shared_ptr<detail::CachedStatement> cached) : stmt_(cached->stmt), cached_(std::move(cached)) {}

Statement::~Statement() { release(); }

// The source is left with neither handle nor loan, so its release() comes down to finalizing null,
// which SQLite ignores.
Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cached_(std::move(other.cached_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = std::move(other.cached_);
  }
  return *this;
}

void Statement::release() {
  if (!cached_) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return;
  }
  // A kept statement left mid-way would hold its read snapshot (and a writer's lock) for whoever
  // borrows it next; reset ends both, whatever the last step answered.
  sqlite3_reset(stmt_);
  // A reset keeps the bound values, so they are cleared separately; otherwise the next borrower
  // would inherit them.
  sqlite3_clear_bindings(stmt_);
  // Must precede the reset below, which may destroy the cached entry.
  cached_->on_loan = false;
  cached_.reset();  // finalizes it when its connection has ended meanwhile
  stmt_ = nullptr;
}

namespace {
sqlite3* owner(sqlite3_stmt* stmt) { return sqlite3_db_handle(stmt); }
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  detail::check(owner(stmt_), sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  detail::check(owner(stmt_), sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before the
  // statement runs.
  detail::check(owner(stmt_), sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A zero-length blob must still bind as a blob, not as NULL, so never hand SQLite a null pointer.
  static const std::uint8_t empty = 0;
  detail::check(owner(stmt_), sqlite3_bind_blob64(stmt_, index, size == 0 ? &empty : data, size, SQLITE_TRANSIENT));
  return *this;
}

Statement& Statement::bind_null(int index) {
  detail::check(owner(stmt_), sqlite3_bind_null(stmt_, index));
  return *this;
}

int Statement::parameter_index(const char* name) const { return sqlite3_bind_parameter_index(stmt_, name); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

bool Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // No return follows because fail() does not come back.
  detail::fail(owner(stmt_), code);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? name : "";
}

// The cast needs Kind's values to equal SQLite's type codes.
Kind Statement::column_kind(int column) const { return static_cast<Kind>(sqlite3_column_type(stmt_, column)); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_, column);
  // Asked after the text, since fetching the text may convert the value and change its byte count.
  const int size = sqlite3_column_bytes(stmt_, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) : std::string();
}

Blob Statement::column_blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  // SQLite gives a null pointer for a zero-length blob too, so NULL and an empty blob both read as
  // an empty Blob; is_null() tells them apart.
  return data != nullptr ? Blob(data, data + size) : Blob();
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  // SQLite reads NULL as 0, so the test comes first to keep a stored 0 distinct from no value.
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

}  // namespace db
