// The statement texts as the interface imports them, read from the source tree.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include "shell/plugins/sql/sql.h"
#include "support/shop_db.h"

namespace money_test {

using shell::sql::Json;
using shell::sql::OrderedJson;

// `relative` below the repository root, e.g. "queries/dashboard-kpis.sql".
inline std::string statement(const std::string& relative) {
  std::ifstream in(std::string(KIVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  if (!in) throw std::runtime_error("no statement at " + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The statement with its clock stopped at `moment` (a local-time text): every "'now','localtime'"
// becomes that text, so SQLite computes the same modifiers from a fixed date.
inline std::string at_clock(const std::string& sql, const std::string& moment) {
  static const std::regex now(R"('now'\s*,\s*'localtime')");
  return std::regex_replace(sql, now, "'" + moment + "'");
}

// The dashboard's twelve figures written the plain way, each by its own definition: one scalar
// subquery per figure, in the reply's order, the dates compared as dates. The shared statement
// computes the same figures in fewer passes; the tests and the benchmark hold it against this.
inline const std::string& kpis_one_subquery_each() {
  static const std::string text = R"(SELECT
  (SELECT COUNT(*) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS today_sales_count,
  (SELECT SUM(price) FROM sales WHERE date(date) = date('now','localtime') AND deleted_at IS NULL) AS today_sales_total,
  (SELECT phone_count FROM v_stock_value) AS stock_count,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE strftime('%Y-%m', sale_date) = strftime('%Y-%m', 'now', 'localtime')) AS month_profit,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE date(sale_date) >= date('now','localtime','weekday 0','-6 days')) AS week_profit,
  (SELECT SUM(CASE WHEN direction = 'in' THEN amount ELSE -amount END) FROM till_entries WHERE method = 'cash') AS cash_balance,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL) AS total_phones,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime')) AS pending_warranty,
  (SELECT SUM(net_profit) FROM v_phone_profit WHERE date(sale_date) = date('now','localtime')) AS today_profit,
  (SELECT total_value FROM v_stock_value) AS stock_value,
  (SELECT COUNT(*) FROM phones WHERE deleted_at IS NULL AND status != 'sold' AND warranty_until IS NOT NULL AND date(warranty_until) >= date('now','localtime') AND date(warranty_until) <= date('now','localtime','+30 days')) AS warranty_soon,
  (SELECT SUM(price - amount_paid) FROM sales WHERE deleted_at IS NULL AND amount_paid < price) AS pending_collection)";
  return text;
}

}  // namespace money_test
