// The statements of the sales pages, read from the files the interface imports, and run the way the
// page runs them: through the SQL bridge's select with its numbered parameters.
#pragma once

#include <stdexcept>
#include <string>

#include "support/statement_files.h"

namespace sales_test {

using test_support::bridge_select;

inline const std::string& sales_list_sql() {
  static const std::string text = test_support::statement_file("ui/src/sales/sql/sales.sql");
  return text;
}
inline const std::string& sale_stock_sql() {
  static const std::string text = test_support::statement_file("ui/src/sales/sql/sale-stock.sql");
  return text;
}
inline const std::string& sale_phone_sql() {
  static const std::string text = test_support::statement_file("ui/src/sales/sql/sale-phone.sql");
  return text;
}
inline const std::string& warranty_sql() {
  static const std::string text = test_support::statement_file("queries/warranty.sql");
  return text;
}
// The shared text, smallest remaining first, or the page's own order with the largest first: the
// page derives it by this one replacement.
inline std::string pending_payments_sql(bool ascending) {
  std::string text = test_support::statement_file("queries/pending-payments.sql");
  if (ascending) return text;
  const std::string from = "ORDER BY remaining ASC";
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("pending-payments.sql has no ascending order");
  return text.replace(at, from.size(), "ORDER BY remaining DESC");
}

// The values a list statement takes for a search text: $1 trimmed, $2 between "%" signs. The tests
// give texts without outer blanks.
inline shell::sql::Json search_values(const std::string& search) {
  return shell::sql::Json::array({search, "%" + search + "%"});
}

}  // namespace sales_test
