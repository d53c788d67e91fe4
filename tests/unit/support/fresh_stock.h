// Phones put in stock for benchmarks that sell one fresh phone per request.
#pragma once

#include <string>
#include <vector>

#include "support/shop_db.h"

namespace test_support {

// `count` phones in stock, each with its purchase as the current one, in one transaction; their ids
// in order. Their IMEIs ("99" and the phone's id) never meet those of a generated history ("35…").
inline std::vector<std::int64_t> stock_fresh_phones(ShopDb& shop, int count) {
  const std::int64_t before = shop.scalar("SELECT COALESCE(MAX(id), 0) FROM phones");
  const std::string after = std::to_string(before);
  shop.exec(
      "BEGIN;"
      "WITH RECURSIVE k(i) AS (SELECT " +
      std::to_string(before + 1) + " UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(before + count) +
      ") "
      "INSERT INTO phones (id, imei1, brand_id, model, cosmetic_grade, region, status, ownership) "
      "SELECT i, printf('99%013d', i), 1, 'Bench', 'İyi', 'domestic', 'in_stock', 'stock' FROM k;"
      "INSERT INTO acquisitions (phone_id, price, payment_method, source) "
      "SELECT id, 1000000, 'cash', 'walk_in' FROM phones WHERE id > " +
      after +
      ";"
      "UPDATE phones SET current_acquisition_id = (SELECT a.id FROM acquisitions a WHERE a.phone_id = phones.id) "
      "WHERE id > " +
      after +
      ";"
      "COMMIT;");
  std::vector<std::int64_t> ids;
  for (std::int64_t id = before + 1; id <= before + count; ++id) ids.push_back(id);
  return ids;
}

}  // namespace test_support
