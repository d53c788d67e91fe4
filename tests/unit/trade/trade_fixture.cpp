/*
 * Builds valid default arguments for the trade tests and reads the shop's tables back as text. The
 * tests change a copy of those arguments, run an operation and compare what counts(), snapshot(),
 * row() or rows() return.
 */
#include "trade_fixture.h"

namespace trade_test {

// A table missing from this list is invisible to counts() and snapshot(), so a refusal could write
// to it unnoticed.
const std::vector<std::string> kTradeTables = {"brands",       "phones",         "contacts",     "acquisitions", "sales",
                                               "phone_checks", "ledger_entries", "till_entries", "expenses"};

trade::PurchaseArgs purchase() {
  trade::PurchaseArgs args;
  args.brand_name = "Apple";
  args.model = "iPhone 13";
  args.cosmetic_grade = "İyi";
  args.region = "domestic";
  args.price = 1500000;
  args.payment_method = "cash";
  args.payment_label = "Nakit";
  return args;
}

trade::SaleArgs cash_sale(std::int64_t phone_id, std::int64_t price) {
  trade::SaleArgs args;
  args.phone_id = phone_id;
  args.price = price;
  args.amount_paid = price;
  args.payment_method = "cash";
  args.payment_label = "Nakit";
  return args;
}

std::map<std::string, std::int64_t> TradeDb::counts() { return shop.counts(kTradeTables); }

std::vector<Row> TradeDb::rows(std::string_view sql) {
  // Declared before the statement so that it is destroyed after it; the statement runs on this
  // connection.
  auto lease = shop.connection();
  auto statement = lease->prepare(sql);
  std::vector<Row> out;
  while (statement.step()) {
    Row row;
    for (int i = 0; i < statement.column_count(); ++i) row.push_back(statement.column_optional_text(i));
    out.push_back(std::move(row));
  }
  return out;
}

Row TradeDb::row(std::string_view sql) {
  // Fetches the whole result and keeps the first row, so a query that can match several needs its
  // own ORDER BY or filter.
  auto all = rows(sql);
  return all.empty() ? Row{} : all.front();
}

std::string TradeDb::snapshot() { return shop.snapshot(kTradeTables); }

test_support::Purchase TradeDb::stocked_phone(test_support::PhoneRow phone) { return shop.buy(phone, 1000000); }

std::map<std::string, std::int64_t> written(const std::map<std::string, std::int64_t>& before,
                                            const std::map<std::string, std::int64_t>& after) {
  std::map<std::string, std::int64_t> out;
  // Walks the later map: a table new to it counts from 0, and removed rows give a negative change.
  for (const auto& [table, n] : after) {
    auto it = before.find(table);
    std::int64_t change = n - (it == before.end() ? 0 : it->second);
    if (change != 0) out[table] = change;
  }
  return out;
}

}  // namespace trade_test
