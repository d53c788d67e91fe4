// The statements of the sales pages, read from the files the interface imports, and run the way the
// page runs them: through the SQL bridge's select with its numbered parameters.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace sales_test {

// The text of a statement file, `path` relative to the repository root.
inline std::string statement_text(const std::string& path) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/" + path, std::ios::binary);
  if (!in) throw std::runtime_error("no statement file " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline const std::string& sales_list_sql() {
  static const std::string text = statement_text("ui/src/sales/sql/sales.sql");
  return text;
}
inline const std::string& sale_stock_sql() {
  static const std::string text = statement_text("ui/src/sales/sql/sale-stock.sql");
  return text;
}
inline const std::string& sale_phone_sql() {
  static const std::string text = statement_text("ui/src/sales/sql/sale-phone.sql");
  return text;
}
inline const std::string& warranty_sql() {
  static const std::string text = statement_text("queries/warranty.sql");
  return text;
}
// The shared text, smallest remaining first, or the page's own order with the largest first: the
// page derives it by this one replacement.
inline std::string pending_payments_sql(bool ascending) {
  std::string text = statement_text("queries/pending-payments.sql");
  if (ascending) return text;
  const std::string from = "ORDER BY remaining ASC";
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("pending-payments.sql has no ascending order");
  return text.replace(at, from.size(), "ORDER BY remaining DESC");
}

// The values a list statement takes for a search text: $1 trimmed, $2 between "%" signs. The tests
// give texts without outer blanks.
inline shell::Json search_values(const std::string& search) {
  return shell::Json::array({search, "%" + search + "%"});
}

// The rows of `sql` through the bridge, or a failure of the test.
inline shell::sql::OrderedJson run(test_support::ShopDb& shop, const std::string& sql, const shell::Json& values) {
  auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, sql, values);
  if (!rows) throw std::runtime_error(rows.error());
  return *rows;
}

}  // namespace sales_test
