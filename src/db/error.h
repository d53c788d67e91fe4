// Turns SQLite's result codes into db::Error with the database's own message.
#pragma once

#include "db/db.h"

namespace db::detail {

// Throws db::Error(code, sqlite3_errmsg(db)) unless `code` is one of the success codes.
void check(sqlite3* db, int code);

// Throws db::Error for `code` with SQLite's message for the connection.
[[noreturn]] void fail(sqlite3* db, int code);

}  // namespace db::detail
