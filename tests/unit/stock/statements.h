// The statements of the stock pages and the phone card, read from the files the interface imports and
// run as the page runs them: through the SQL bridge with numbered parameters.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace stock_test {

// The text of ui/src/stock/sql/<name>.sql.
inline std::string stock_sql(const std::string& name) {
  const std::string path = std::string(KIVO_SOURCE_DIR) + "/ui/src/stock/sql/" + name + ".sql";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no statement file " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The values the phones page binds for a tab and its two searches (given already trimmed).
inline shell::Json phone_list_values(const std::string& tab, const std::string& search, const std::string& tag) {
  return shell::Json::array({tab, search, "%" + search + "%", tag, "%" + tag + "%"});
}

inline shell::sql::OrderedJson run(test_support::ShopDb& shop, const std::string& sql, const shell::Json& values = shell::Json::array()) {
  auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, sql, values);
  if (!rows) throw std::runtime_error(rows.error() + "\n" + sql);
  return *rows;
}

inline void execute(test_support::ShopDb& shop, const std::string& sql, const shell::Json& values) {
  auto done = shell::sql::execute(shop.registry(), test_support::kShopUrl, sql, values);
  if (!done) throw std::runtime_error(done.error() + "\n" + sql);
}

}  // namespace stock_test
