#include "shell/plugins/sql/sql.h"

namespace shell::sql {

void ensure_device_tables(db::Connection& connection) {
  // The mobile access server's tables. Their columns are what its statements need; the server
  // checks its own inputs, so the schema adds no constraints beyond the defaults it relies on.
  connection.exec(
      "CREATE TABLE IF NOT EXISTS paired_devices (\n"
      "    id INTEGER PRIMARY KEY,\n"
      "    name TEXT,\n"
      "    token_hash TEXT,\n"
      "    platform TEXT,\n"
      "    created_at TEXT DEFAULT (datetime('now','localtime')),\n"
      "    last_seen_at TEXT,\n"
      "    last_ip TEXT,\n"
      "    revoked INTEGER DEFAULT 0\n"
      ");\n"
      "CREATE TABLE IF NOT EXISTS vuredo_audit (\n"
      "    id INTEGER PRIMARY KEY,\n"
      "    device_id INTEGER,\n"
      "    action TEXT,\n"
      "    entity_id INTEGER,\n"
      "    detail TEXT,\n"
      "    ip TEXT,\n"
      "    created_at TEXT DEFAULT (datetime('now','localtime'))\n"
      ");\n");
}

}  // namespace shell::sql
