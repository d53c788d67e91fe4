// A statement a connection keeps prepared between uses (Connection::cached).
#pragma once

#include "db/db.h"

namespace db::detail {

struct CachedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool on_loan = false;

  CachedStatement() = default;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement() { sqlite3_finalize(stmt); }
};

}  // namespace db::detail
