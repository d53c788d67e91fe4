// The page's SQL bridge: loading databases, binding values, reading columns, executing, closing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugins/sql/sql.h"
#include "shopdb/shopdb.h"
#include "support/shop_db.h"

namespace {

using shell::sql::Json;
using shell::sql::OrderedJson;
using test_support::kShopUrl;
using test_support::ShopDb;

class Bridge : public ::testing::Test {
 protected:
  ShopDb shop;

  OrderedJson select(const std::string& query, const Json& values = Json::array()) {
    auto rows = shell::sql::select(shop.registry(), kShopUrl, query, values);
    if (!rows) ADD_FAILURE() << rows.error();
    return rows ? *rows : OrderedJson();
  }
  std::string select_error(const std::string& query, const Json& values = Json::array()) {
    auto rows = shell::sql::select(shop.registry(), kShopUrl, query, values);
    return rows ? "no error" : rows.error();
  }
  OrderedJson execute(const std::string& query, const Json& values = Json::array()) {
    auto reply = shell::sql::execute(shop.registry(), kShopUrl, query, values);
    if (!reply) ADD_FAILURE() << reply.error();
    return reply ? *reply : OrderedJson();
  }
};

TEST_F(Bridge, NumberedParametersBindByNumberNotByAppearance) {
  const auto rows = select("SELECT $2 AS b, $1 AS a", Json::array({1, 2}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["b"], 2);
  EXPECT_EQ(rows[0]["a"], 1);
  // Keys come in column order.
  EXPECT_EQ(rows[0].dump(), R"({"b":2,"a":1})");
}

TEST_F(Bridge, PlaceholderForms) {
  struct Case {
    const char* query;
    Json values;
    const char* expected;  // the one row, as JSON text
  };
  const std::vector<Case> cases = {
      {"SELECT ? AS x, ? AS y", Json::array({"p", "q"}), R"({"x":"p","y":"q"})"},
      {"SELECT $1 AS a, $1 AS b, $2 AS c", Json::array({7, 8}), R"({"a":7,"b":7,"c":8})"},
      {"SELECT ?2 AS a, ?1 AS b", Json::array({1, 2}), R"({"a":2,"b":1})"},
      {"SELECT $3 AS c, $1 AS a", Json::array({1, 2, 3}), R"({"c":3,"a":1})"},
      {"SELECT $1 AS a, $2 AS missing", Json::array({1}), R"({"a":1,"missing":null})"},
      {"SELECT 5 AS five", Json::array({1, 2}), R"({"five":5})"},
      {"SELECT :name AS n", Json::array({"first"}), R"({"n":"first"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto rows = select(c.query, c.values);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dump(), c.expected);
  }
}

TEST_F(Bridge, ValuesKeepTheirStorageClass) {
  struct Case {
    Json value;
    const char* type;
    const char* back;  // the value read back, as JSON text
  };
  const std::vector<Case> cases = {
      {Json::parse("9007199254740993"), "integer", "9007199254740993"},
      {Json(std::numeric_limits<std::int64_t>::max()), "integer", "9223372036854775807"},
      {Json(std::numeric_limits<std::int64_t>::min()), "integer", "-9223372036854775808"},
      {Json::parse("-1"), "integer", "-1"},
      {Json::parse("1.5"), "real", "1.5"},
      {Json::parse("2.0"), "real", "2.0"},
      {Json::parse("18446744073709551615"), "real", "1.8446744073709552e+19"},
      {Json(true), "integer", "1"},
      {Json(false), "integer", "0"},
      {Json(nullptr), "null", "null"},
      {Json("İyi"), "text", "\"İyi\""},
      {Json::parse("[1,2]"), "text", "\"[1,2]\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const auto rows = select("SELECT typeof($1) AS t, $1 AS v", Json::array({c.value}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["t"], c.type);
    EXPECT_EQ(rows[0]["v"].dump(), c.back);
  }
}

TEST_F(Bridge, ColumnsAreReadByWhatTheyHold) {
  const auto rows = select(
      "SELECT 42 AS i, 2.5 AS r, 'metin' AS t, x'00ff' AS b, NULL AS n, CAST(x'ff41' AS TEXT) AS bad, "
      "CAST(x'c0af' AS TEXT) AS overlong, CAST(x'eda080' AS TEXT) AS surrogate");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].dump(),
            "{\"i\":42,\"r\":2.5,\"t\":\"metin\",\"b\":[0,255],\"n\":null,\"bad\":\"\xEF\xBF\xBD"
            "A\","
            "\"overlong\":\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"surrogate\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

// The page reads the rows as the text the statement wrote, so that text must say exactly what the
// JSON writer would have said of the same values, in ASCII.
TEST_F(Bridge, RowsAreWrittenAsTheJsonWriterWouldWriteThem) {
  struct Case {
    const char* query;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"SELECT 'a\"b\\c/d' AS q", R"([{"q":"a\"b\\c/d"}])"},
      {"SELECT char(1, 8, 9, 10, 12, 13, 31, 127) AS c", R"([{"c":"\u0001\b\t\n\f\r\u001f)"
                                                         "\x7f"
                                                         R"("}])"},
      {"SELECT 'Gül şİ' || char(8232) || '€😀' AS u", R"([{"u":"G\u00fcl \u015f\u0130\u2028\u20ac\ud83d\ude00"}])"},
      {"SELECT CAST(x'41ff42' AS TEXT) AS bad, CAST(x'eda080' AS TEXT) AS surrogate",
       R"([{"bad":"A\ufffdB","surrogate":"\ufffd\ufffd\ufffd"}])"},
      {"SELECT 2.0 AS a, 0.1 AS b, 1e300 AS c, -0.0 AS d, 9e999 AS inf, 1e-7 AS e, -2.5 AS f",
       R"([{"a":2.0,"b":0.1,"c":1e+300,"d":-0.0,"inf":null,"e":1e-07,"f":-2.5}])"},
      {"SELECT -9223372036854775808 AS low, 0 AS zero, x'' AS empty, x'000a' AS blob, NULL AS n",
       R"([{"low":-9223372036854775808,"zero":0,"empty":[],"blob":[0,10],"n":null}])"},
      {"SELECT 1 AS \"x\"\"y\", 2 AS \"\"", R"([{"x\"y":1,"":2}])"},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":1,"b":2,"a":3}])"},
      {"SELECT value AS n FROM json_each('[1,2,3]')", R"([{"n":1},{"n":2},{"n":3}])"},
      {"SELECT 1 AS n WHERE 0", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto text = shell::sql::select_text(shop.registry(), kShopUrl, c.query, Json::array());
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.text);
  }
  // A name given twice keeps its first place and its last value once read, as the page reads it.
  EXPECT_EQ(select("SELECT 1 AS a, 2 AS b, 3 AS a").dump(), R"([{"a":3,"b":2}])");
}

// Many values the row writer has its own routine for (reals of every size, every kind of
// character, integers at both ends), compared byte for byte with the JSON writer in ASCII, given
// the same columns read as values. (DEL, which the JSON writer escapes in ASCII, stays as it is:
// the case above pins it.)
TEST_F(Bridge, RowsOfAwkwardValuesAreTheJsonWritersText) {
  const std::vector<std::string> columns = {"i / 7.0",
                                            "-1.0 / i",
                                            "i * 1.1e-300",
                                            "i * i * i * 1e12 / 3.0",
                                            "4.9e-324 * i",
                                            "i * 1.7976931348623157e305",
                                            "CAST(i AS REAL)",
                                            "i * 9223372036854",
                                            "-9223372036854775807 + i",
                                            "9223372036854775807 - i",
                                            "char(1 + i % 126, 34, 92, 1 + i % 125)",
                                            "char(128 + i * 211 % 55168)",
                                            "char(57344 + i * 97 % 8192)",
                                            "char(65536 + i * 1049 % 1048576)",
                                            "'ab' || char(i % 32) || 'cd'",
                                            "NULL",
                                            "''"};
  std::string list;
  for (std::size_t k = 0; k < columns.size(); ++k) list += (k ? ", " : "") + columns[k] + " AS c" + std::to_string(k);
  const std::string query =
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000) SELECT " + list + " FROM k";

  OrderedJson expected = OrderedJson::array();
  {
    auto lease = shop.connection();
    auto statement = lease->prepare(query);
    sqlite3_stmt* row = statement.handle();
    while (statement.step()) {
      OrderedJson object = OrderedJson::object();
      for (int column = 0; column < statement.column_count(); ++column) {
        OrderedJson& value = object[statement.column_name(column)];
        switch (sqlite3_column_type(row, column)) {
          case SQLITE_INTEGER: value = static_cast<std::int64_t>(sqlite3_column_int64(row, column)); break;
          case SQLITE_FLOAT: value = sqlite3_column_double(row, column); break;
          case SQLITE_TEXT:
            value = std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                                static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
            break;
          default: break;
        }
      }
      expected.push_back(std::move(object));
    }
  }
  auto text = shell::sql::select_text(shop.registry(), kShopUrl, query, Json::array());
  ASSERT_TRUE(text) << text.error();
  const std::string reference = expected.dump(-1, ' ', true);
  for (std::size_t at = 0; at < std::max(text->size(), reference.size()); at += 4096) {
    ASSERT_EQ(text->substr(at, 4096), reference.substr(at, 4096)) << "from byte " << at;
  }
}

TEST_F(Bridge, SelectReturnsEveryRowAndAnEmptyListForNone) {
  EXPECT_EQ(select("SELECT name FROM brands WHERE id > $1 ORDER BY id", Json::array({7})).dump(),
            R"([{"name":"General Vuredo"},{"name":"Tecno"}])");
  EXPECT_EQ(select("SELECT name FROM brands WHERE id > 100").dump(), "[]");
  // One placeholder used twice, as the command palette searches.
  EXPECT_EQ(select("SELECT id FROM brands WHERE name LIKE $1 OR name = $1", Json::array({"Honor"})).dump(),
            R"([{"id":7}])");
}

TEST_F(Bridge, ExecuteAnswersRowsAffectedAndLastInsertId) {
  EXPECT_EQ(execute("INSERT INTO brands (name, sort_order) VALUES ($1, $2)", Json::array({"Nokia", 10})).dump(), "[1,10]");
  EXPECT_EQ(execute("UPDATE brands SET sort_order = sort_order + 1 WHERE id > $1", Json::array({7})).dump(), "[3,10]");
  EXPECT_EQ(execute("DELETE FROM brands WHERE id = 999").dump(), "[0,10]");
  EXPECT_EQ(shop.scalar("SELECT sort_order FROM brands WHERE name = 'Nokia'"), 11);
}

TEST_F(Bridge, FailuresAreTheDatabasesOwnText) {
  EXPECT_EQ(select_error("SELECT * FROM nope"), "no such table: nope");
  auto duplicate =
      shell::sql::execute(shop.registry(), kShopUrl, "INSERT INTO brands (name) VALUES ($1)", Json::array({"Apple"}));
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error(), "UNIQUE constraint failed: brands.name");
  auto grade =
      shell::sql::execute(shop.registry(), kShopUrl, "INSERT INTO phones (cosmetic_grade) VALUES ('A')", Json::array());
  ASSERT_FALSE(grade.ok());
  EXPECT_EQ(grade.error().rfind("CHECK constraint failed", 0), 0u);
  auto orphan = shell::sql::execute(shop.registry(), kShopUrl, "INSERT INTO acquisitions (phone_id, price) VALUES (99, 1)",
                                    Json::array());
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  auto elsewhere = shell::sql::select(shop.registry(), "sqlite:other.db", "SELECT 1", Json::array());
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), "database sqlite:other.db not loaded");
}

TEST_F(Bridge, EachExecuteCommitsByItself) {
  execute("INSERT INTO brands (name) VALUES ('Nokia')");
  // Visible at once on another connection of the pool and on a connection of its own.
  auto own = db::Connection::open(shop.db_file());
  auto seen = own.prepare("SELECT COUNT(*) FROM brands WHERE name = 'Nokia'");
  ASSERT_TRUE(seen.step());
  EXPECT_EQ(seen.column_int64(0), 1);
}

TEST(BridgeLoad, ASecondLoadAnswersWithTheSamePool) {
  ShopDb shop;
  const auto first = shop.registry().find(kShopUrl);
  ASSERT_NE(first, nullptr);
  auto again = shop.load();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, kShopUrl);
  EXPECT_EQ(shop.registry().find(kShopUrl), first);
}

TEST(BridgeLoad, CreatesTheFolderAndTheDeviceTables) {
  ShopDb shop(0);
  std::filesystem::remove_all(shop.data_dir());
  auto loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(std::filesystem::exists(shop.db_file()));
  auto lease = shop.connection();
  EXPECT_TRUE(lease->has_table("paired_devices"));
  EXPECT_TRUE(lease->has_table("vuredo_audit"));
}

TEST(BridgeLoad, ADatabaseRestoredWithoutDeviceTablesGetsThem) {
  ShopDb shop(18);  // migrated, as a backup made before the device tables existed
  {
    auto lease = shop.connection();
    ASSERT_FALSE(lease->has_table("paired_devices"));
  }
  ASSERT_TRUE(shop.load().ok());
  auto lease = shop.connection();
  EXPECT_TRUE(lease->has_table("paired_devices"));
  EXPECT_TRUE(lease->has_table("vuredo_audit"));
}

TEST(BridgeLoad, ExistingDeviceRowsSurviveALoad) {
  ShopDb shop;
  shop.exec("INSERT INTO paired_devices (name, token_hash) VALUES ('Telefon', 'ab')");
  shop.registry().clear();
  ASSERT_TRUE(shop.load().ok());
  EXPECT_EQ(shop.count("paired_devices"), 1);
}

// The indexes the dashboard reads are the application's, not the migrations': every load of the shop
// puts back one that is missing, records nothing in the migration bookkeeping and leaves every table
// as the migrations made it.
TEST(BridgeLoad, TheApplicationsOwnIndexesComeBackOnEveryLoad) {
  ShopDb shop;
  const auto tables =
      shop.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name)");
  const auto bookkeeping = shop.text("SELECT group_concat(version || description, ';') FROM kivo_migrations");
  const std::string own =
      "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name IN "
      "('idx_acquisitions_live_price', 'idx_phones_stock_acquisition', 'idx_phones_unsold_warranty', "
      "'idx_till_book_amounts', 'idx_till_cash_by_direction', 'idx_till_cash_amounts', 'idx_till_search') "
      "ORDER BY name)";
  const std::string all =
      "idx_acquisitions_live_price,idx_phones_stock_acquisition,idx_phones_unsold_warranty,"
      "idx_till_book_amounts,idx_till_cash_by_direction,idx_till_search";
  EXPECT_EQ(shop.text(own), all);
  // The till's earlier own index, left by an older build, goes on the next load: nothing reads it.
  shop.exec(
      "DROP INDEX idx_phones_stock_acquisition; DROP INDEX idx_till_cash_by_direction; DROP INDEX "
      "idx_acquisitions_live_price; DROP INDEX idx_till_book_amounts; DROP INDEX idx_till_search; "
      "CREATE INDEX idx_till_cash_amounts ON "
      "till_entries(direction, amount) WHERE method = 'cash';");
  shop.registry().clear();
  ASSERT_TRUE(shop.load().ok());
  EXPECT_EQ(shop.text(own), all);
  EXPECT_EQ(
      shop.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY name)"),
      tables);
  EXPECT_EQ(shop.text("SELECT group_concat(version || description, ';') FROM kivo_migrations"), bookkeeping);
  EXPECT_EQ(shop.scalar("SELECT COUNT(*) FROM kivo_migrations"), 18);
}

// While the shop stays loaded, another program drops the indexes; the page's next load of the same
// database (after a reload of the page) puts each back as it was, on the same pool.
TEST(BridgeLoad, ALoadOfTheLoadedShopPutsBackTheIndexesAnotherProgramDropped) {
  ShopDb shop;
  const auto pool = shop.registry().find(kShopUrl);
  const std::string own =
      "SELECT group_concat(name || ': ' || sql, ';') FROM (SELECT name, sql FROM sqlite_master "
      "WHERE type = 'index' AND name IN ('idx_acquisitions_live_price', 'idx_phones_stock_acquisition', "
      "'idx_phones_unsold_warranty', 'idx_till_book_amounts', 'idx_till_cash_by_direction', 'idx_till_search') ORDER BY name)";
  const auto made = shop.text(own);
  ASSERT_TRUE(made.has_value());
  {
    auto other = db::Connection::open(shop.db_file());
    other.exec(
        "DROP INDEX idx_phones_stock_acquisition; DROP INDEX idx_acquisitions_live_price; DROP INDEX "
        "idx_phones_unsold_warranty; DROP INDEX idx_till_cash_by_direction; DROP INDEX idx_till_book_amounts; DROP INDEX idx_till_search;");
  }
  ASSERT_EQ(shop.text(own), std::nullopt);
  const auto loaded = shop.load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, kShopUrl);
  EXPECT_EQ(shop.text(own), made);
  EXPECT_EQ(shop.registry().find(kShopUrl), pool);
}

TEST(BridgeLoad, AnotherUrlIsOpenedWithoutTheShopMigrations) {
  ShopDb shop;
  shell::sql::LoadPlan plan{shop.data_dir(), nullptr};
  auto loaded = shell::sql::load(shop.registry(), "sqlite:other.db", plan);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  auto tables = shell::sql::select(shop.registry(), "sqlite:other.db", "SELECT name FROM sqlite_master", Json::array());
  ASSERT_TRUE(tables.ok());
  EXPECT_EQ(tables->dump(), "[]");
  EXPECT_TRUE(std::filesystem::exists(shop.data_dir() / "other.db"));
}

TEST(BridgeLoad, OnlyAPlainFileNameInsideTheFolderIsAccepted) {
  ShopDb shop(0);
  for (const char* url : {"sqlite:../kivo.db", "sqlite:/tmp/kivo.db", "sqlite:", "sqlite:..", "sqlite:a/b.db",
                          "postgres:kivo.db", "kivo.db"}) {
    SCOPED_TRACE(url);
    shell::sql::LoadPlan plan{shop.data_dir(), &shopdb::schema()};
    auto loaded = shell::sql::load(shop.registry(), url, plan);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), std::string("unsupported database url ") + url);
    EXPECT_EQ(shop.registry().find(url), nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(shop.home() / "Library" / "Application Support" / "kivo.db"));
}

TEST(BridgeLoad, ClosingRemovesThePool) {
  ShopDb shop;
  shell::sql::LoadPlan plan{shop.data_dir(), nullptr};
  ASSERT_TRUE(shell::sql::load(shop.registry(), "sqlite:other.db", plan).ok());
  EXPECT_TRUE(shell::sql::close(shop.registry(), std::string(kShopUrl)));
  EXPECT_EQ(shop.registry().find(kShopUrl), nullptr);
  EXPECT_FALSE(shell::sql::close(shop.registry(), std::string(kShopUrl)));
  EXPECT_NE(shop.registry().find("sqlite:other.db"), nullptr);
  EXPECT_TRUE(shell::sql::close(shop.registry(), std::nullopt));
  EXPECT_EQ(shop.registry().find("sqlite:other.db"), nullptr);
  auto after = shell::sql::select(shop.registry(), kShopUrl, "SELECT 1", Json::array());
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "database sqlite:kivo.db not loaded");
  // A load after a close opens the file again.
  ASSERT_TRUE(shop.load().ok());
  EXPECT_EQ(shop.count("brands"), 9);
}

// A select that only a stop can end; one that ends by itself after a while; one that would go on
// for many seconds; one that runs many more steps than a stop is looked at between, and still ends
// at once.
constexpr const char* kEndless =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) AS c FROM n";
constexpr const char* kLong =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) SELECT COUNT(*) AS c FROM n";
constexpr const char* kVeryLong =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000000) SELECT COUNT(*) AS c FROM n";
constexpr const char* kShort =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) SELECT COUNT(*) AS c FROM n";

TEST(BridgeLanes, ASelectBegunInALaneStopsTheOneStillRunningThereAndNoOther) {
  ShopDb shop;
  auto& registry = shop.registry();
  const auto in_lane = [&registry](const char* query, std::string lane) {
    return std::async(std::launch::async, [&registry, query, lane] {
      auto rows = shell::sql::select_text(registry, kShopUrl, query, Json::array(), lane);
      return rows ? *rows : "failed: " + rows.error();
    });
  };
  auto superseded = in_lane(kEndless, "till");
  auto other_lane = in_lane(kLong, "report");
  auto no_lane = in_lane(kLong, "");

  // The lane's next reads, one after the other, until one of them has stopped the endless read:
  // whichever of them came after it took the lane. None of them is stopped, since each has left the
  // lane before the next one takes it; each runs many more steps than the stop is looked at between.
  std::vector<std::string> newer;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (superseded.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the endless read was never stopped";
    newer.push_back(in_lane(kShort, "till").get());
  }
  EXPECT_EQ(superseded.get(), "failed: interrupted");
  ASSERT_FALSE(newer.empty());
  for (const auto& rows : newer) EXPECT_EQ(rows, R"([{"c":20000}])");
  EXPECT_EQ(other_lane.get(), R"([{"c":1000000}])");
  EXPECT_EQ(no_lane.get(), R"([{"c":1000000}])");

  // The connection the stopped read ran on goes back to the pool without its look at the stop:
  // with every connection of the pool held at once, that one among them, a statement of many steps
  // runs to its end on each.
  auto pool = registry.find(kShopUrl);
  ASSERT_NE(pool, nullptr);
  std::vector<db::Pool::Lease> every_connection;
  for (int k = 0; k < 8; ++k) every_connection.push_back(pool->acquire());
  for (auto& connection : every_connection) {
    try {
      auto statement = connection->prepare(kShort);
      ASSERT_TRUE(statement.step());
      EXPECT_EQ(statement.column_int64(0), 20000);
    } catch (const db::Error& failure) {
      ADD_FAILURE() << "a statement on a connection of the pool: " << failure.what();
    }
  }
}

// A lane's third read stops its second, which stopped its first: each read that is superseded gives
// the lane back without taking it from the newer one.
TEST(BridgeLanes, EachNewerSelectOfALaneStopsTheOneBeforeIt) {
  ShopDb shop;
  auto& registry = shop.registry();
  const auto in_lane = [&registry](const char* query) {
    return std::async(std::launch::async, [&registry, query] {
      auto rows = shell::sql::select_text(registry, kShopUrl, query, Json::array(), "till");
      return rows ? *rows : "failed: " + rows.error();
    });
  };
  // Two reads that would go on for many seconds: whichever took the lane second stops the other.
  // (Not endless, so that a read that is never stopped still ends the test, with its count.)
  std::future<std::string> reads[] = {in_lane(kVeryLong), in_lane(kVeryLong)};
  int stopped = -1;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stopped < 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the second read never stopped the first";
    for (int k = 0; k < 2 && stopped < 0; ++k) {
      if (reads[k].wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) stopped = k;
    }
  }
  EXPECT_EQ(reads[stopped].get(), "failed: interrupted");
  auto& second = reads[1 - stopped];
  auto third = in_lane(kShort);
  ASSERT_TRUE(second.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
      << "the third read never stopped the second";
  EXPECT_EQ(second.get(), "failed: interrupted");
  EXPECT_EQ(third.get(), R"([{"c":20000}])");
}

}  // namespace
