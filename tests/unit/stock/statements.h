// The statements of the stock pages and the phone card, read from the files the interface imports and
// run as the page runs them: through the SQL bridge with numbered parameters.
#pragma once

#include <stdexcept>
#include <string>

#include "support/statement_files.h"

namespace stock_test {

// The text of ui/src/stock/sql/<name>.sql.
inline std::string stock_sql(const std::string& name) {
  return test_support::statement_file("ui/src/stock/sql/" + name + ".sql");
}

// The values the phones page binds for a tab and its two searches (given already trimmed).
inline shell::sql::Json phone_list_values(const std::string& tab, const std::string& search, const std::string& tag) {
  return shell::sql::Json::array({tab, search, "%" + search + "%", tag, "%" + tag + "%"});
}

inline shell::sql::OrderedJson run(test_support::ShopDb& shop, const std::string& sql,
                                   const shell::sql::Json& values = shell::sql::Json::array()) {
  return test_support::bridge_select(shop, sql, values);
}

inline void execute(test_support::ShopDb& shop, const std::string& sql, const shell::sql::Json& values) {
  auto done = shell::sql::execute(shop.registry(), test_support::kShopUrl, sql, values);
  if (!done) throw std::runtime_error(done.error() + "\n" + sql);
}

}  // namespace stock_test
