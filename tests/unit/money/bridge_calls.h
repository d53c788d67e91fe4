// The SQL bridge's select and execute over the fixture's pool, failing the test on an error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "money/statements.h"

namespace money_test {

inline OrderedJson select(test_support::ShopDb& shop, const std::string& sql, const Json& values = Json::array()) {
  auto rows = shell::sql::select(shop.registry(), test_support::kShopUrl, sql, values);
  if (!rows) ADD_FAILURE() << rows.error();
  return rows ? *rows : OrderedJson::array();
}

inline OrderedJson execute(test_support::ShopDb& shop, const std::string& sql, const Json& values = Json::array()) {
  auto reply = shell::sql::execute(shop.registry(), test_support::kShopUrl, sql, values);
  if (!reply) ADD_FAILURE() << reply.error();
  return reply ? *reply : OrderedJson();
}

}  // namespace money_test
