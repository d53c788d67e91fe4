// The SQL plug-in: the page's SQL bridge (sql.h) as the shell's plug-in.
#pragma once

#include <memory>
#include <string>

#include "db/migrations.h"
#include "shell/shell.h"

namespace shell::sql {

// On initialize the plug-in registers a db::PoolRegistry as the app's managed state; it answers
// load/select/execute/close on the async runtime. `schema` applies to `url` only; every other URL
// loads as it is.
std::unique_ptr<shell::Plugin> make_plugin(std::string url, db::Schema schema);

}  // namespace shell::sql
