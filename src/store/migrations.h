// The shop database's migration list.
#pragma once

#include <vector>

#include "shell/plugins/sql/sql.h"

namespace store {

// The 18 migrations of the shop database in version order, their texts embedded byte for byte
// from migrations/ at build time. Start-up hands the same list to the SQL plug-in and to the
// checksum repair.
const std::vector<shell::sql::Migration>& shop_migrations();

}  // namespace store
