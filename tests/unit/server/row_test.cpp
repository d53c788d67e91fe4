// Database rows as JSON objects: by storage class, sorted keys, duplicate names, odd values.
#include <gtest/gtest.h>

#include "db/db.h"
#include "server/json/row.h"

namespace {

struct Row {
  db::Connection connection = db::Connection::open(":memory:");
  nlohmann::json first(std::string_view sql) {
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.step());
    return server::json::row_to_json(statement);
  }
};

TEST(RowToJson, ValuesByStorageClassKeysSorted) {
  Row row;
  const auto object = row.first("SELECT NULL AS e, 2 AS d, 2.5 AS c, 'metin' AS b, x'00ff10' AS a");
  EXPECT_EQ(object.dump(), R"({"a":"AP8Q","b":"metin","c":2.5,"d":2,"e":null})");
}

TEST(RowToJson, StoredClassNotDeclaredType) {
  Row row;
  row.connection.exec(
      "CREATE TABLE t (n INTEGER, r REAL, s TEXT, anything);"
      "INSERT INTO t VALUES ('yazi', 5, 7.5, 9223372036854775807);");
  // A TEXT stored in an INTEGER column stays text; REAL affinity turns 5 into 5.0, which stays 5.0.
  EXPECT_EQ(row.first("SELECT * FROM t").dump(), R"({"anything":9223372036854775807,"n":"yazi","r":5.0,"s":"7.5"})");
}

TEST(RowToJson, EdgeValues) {
  struct Case {
    const char* sql;
    const char* json;
  };
  const Case cases[] = {
      {"SELECT 5.0 AS v", R"({"v":5.0})"},
      {"SELECT -0.5 AS v", R"({"v":-0.5})"},
      {"SELECT 9e999 AS v", R"({"v":null})"},   // infinite
      {"SELECT -9e999 AS v", R"({"v":null})"},
      {"SELECT -9223372036854775808 AS v", R"({"v":-9223372036854775808})"},
      {"SELECT x'' AS v", R"({"v":""})"},
      {"SELECT x'fb' AS v", R"({"v":"+w=="})"},
      {"SELECT x'ffff' AS v", R"({"v":"//8="})"},
      {"SELECT '' AS v", R"({"v":""})"},
      {"SELECT 1 AS id, 2 AS id", R"({"id":2})"},  // the later column wins
      {"SELECT 1 AS b, 2 AS B, 3 AS a_", R"({"B":2,"a_":3,"b":1})"},  // byte order
  };
  Row row;
  for (const auto& c : cases) EXPECT_EQ(row.first(c.sql).dump(), c.json) << c.sql;
}

TEST(RowToJson, InvalidUtf8NeverThrows) {
  Row row;
  nlohmann::json object;
  ASSERT_NO_THROW(object = row.first("SELECT CAST(x'41ff42' AS TEXT) AS v"));
  EXPECT_EQ(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "{\"v\":\"A\xEF\xBF\xBD" "B\"}");
}

TEST(RowToJson, AllRows) {
  Row row;
  auto statement = row.connection.prepare("SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3");
  EXPECT_EQ(server::json::rows_to_json(statement).dump(), R"([{"n":1},{"n":2},{"n":3}])");
  auto none = row.connection.prepare("SELECT 1 AS n WHERE 0");
  EXPECT_EQ(server::json::rows_to_json(none).dump(), "[]");
}

}  // namespace
