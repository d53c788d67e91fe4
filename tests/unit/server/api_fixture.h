// A migrated shop for the API's endpoint tests, with the few helpers they share: the answer as
// JSON or as its refusal, the audit rows written, and the device a write is made by.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

#include "server/api/endpoints.h"
#include "support/shop_db.h"

namespace server::api {
inline void PrintTo(const ApiError& error, std::ostream* out) { *out << error.status << " " << error.message; }
inline bool operator==(const ApiError& a, const ApiError& b) { return a.status == b.status && a.message == b.message; }
}  // namespace server::api

namespace api_test {

using server::api::Answer;
using server::api::ApiError;
using server::api::Json;
using server::api::Query;

// The reply body of a successful answer; fails the test on an error.
Json body_of(const Answer& answer);
// The refusal of a refused answer; fails the test on a reply.
ApiError error_of(const Answer& answer);

// Every table a write of the API may touch, the audit table included.
extern const std::vector<std::string> kApiWriteTables;

class ApiShop : public ::testing::Test {
 protected:
  test_support::ShopDb shop;
  server::api::Caller caller{7, "Telefonum", "192.168.1.20"};

  db::PoolHandle pool() { return shop.pool(); }
  // Every audit row as "action|entity_id|detail|device_id|ip", in id order.
  std::vector<std::string> audit_rows();
  // Row counts of every table a write may touch, the audit table included.
  std::map<std::string, std::int64_t> counts() { return shop.counts(kApiWriteTables); }
};

}  // namespace api_test
