// The interface's statement files in tests: read as the page imports them, and run as the page runs
// them, through the SQL bridge's select with its numbered parameters.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace test_support {

// The text of a statement file, `path` relative to the repository root; the test target defines
// KIVO_SOURCE_DIR.
inline std::string statement_file(const std::string& path) {
  const std::string full = std::string(KIVO_SOURCE_DIR) + "/" + path;
  std::ifstream in(full, std::ios::binary);
  if (!in) throw std::runtime_error("no statement file " + full);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The rows of `sql` through the bridge; a refusal throws with the statement beside its message.
inline shell::sql::OrderedJson bridge_select(ShopDb& shop, const std::string& sql,
                                             const shell::sql::Json& values = shell::sql::Json::array()) {
  auto rows = shell::sql::select(shop.registry(), kShopUrl, sql, values);
  if (!rows) throw std::runtime_error(rows.error() + "\n" + sql);
  return *rows;
}

}  // namespace test_support
