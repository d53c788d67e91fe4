// A migrated shop database for the trade tests, with the two ways a test proves what an operation
// wrote: counts() per table, and snapshot(), every row of every table the trade touches, so that a
// refusal can show that nothing at all changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/shop_db.h"
#include "trade/trade.h"

namespace trade_test {

using Row = std::vector<std::optional<std::string>>;

// A purchase the quick purchase dialog would send: a known brand by name, no IMEI, no seller.
trade::PurchaseArgs purchase();

// A full cash sale of `phone_id` at `price`.
trade::SaleArgs cash_sale(std::int64_t phone_id, std::int64_t price);

class TradeDb : public ::testing::Test {
 protected:
  test_support::ShopDb shop;

  db::PoolHandle pool() { return shop.pool(); }

  // Rows per table the trade writes.
  std::map<std::string, std::int64_t> counts();
  // Every row of those tables, in id order, as text.
  std::string snapshot();
  // Each column of the first row of `sql` as text (nullopt for NULL); an empty Row when none.
  Row row(std::string_view sql);
  // Every row of `sql`.
  std::vector<Row> rows(std::string_view sql);

  // A phone in stock with its purchase, bought at 1 000 000 kuruş.
  test_support::Purchase stocked_phone(test_support::PhoneRow phone = {});
};

// The tables an operation may write, for counts() and snapshot().
extern const std::vector<std::string> kTradeTables;

// The difference of two counts(): table -> change, only tables that changed.
std::map<std::string, std::int64_t> written(const std::map<std::string, std::int64_t>& before,
                                            const std::map<std::string, std::int64_t>& after);

}  // namespace trade_test
