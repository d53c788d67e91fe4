// Database rows as JSON objects: by storage class, sorted keys, duplicate names, odd values; and the
// same rows written straight as text, byte for byte what writing the objects gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "db/db.h"
#include "server/json/row.h"

namespace {

// Runs SQL on an in-memory SQLite database and compares the JSON made from its rows with exact
// text. The RowToJson tests compare against literals, while the RowsText tests take the dumped
// objects as the reference for the text written straight from the columns. row_to_json converts
// the row a statement already stands on, so step comes first; rows_to_json, rows_text and
// first_row_text receive an unstepped statement. Each test builds its own Row, so no table carries
// over.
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
  // The columns are selected in reverse order, so sorted keys cannot come from the query. The blob
  // 00 ff 10 splits into the 6-bit values 0, 15, 60 and 16, which base64 writes as AP8Q.
  const auto object = row.first("SELECT NULL AS e, 2 AS d, 2.5 AS c, 'metin' AS b, x'00ff10' AS a");
  EXPECT_EQ(object.dump(), R"({"a":"AP8Q","b":"metin","c":2.5,"d":2,"e":null})");
}

TEST(RowToJson, StoredClassNotDeclaredType) {
  Row row;
  // TEXT affinity stores 7.5 as the text "7.5". The column without a type keeps the largest 64-bit
  // integer as it is; passing it through a double would lose its last digits.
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
  // 9e999 overflows a double to infinity, for which JSON has no number. The blobs fb and ffff give
  // the 6-bit values 62 and 63, so they pin the standard base64 alphabet with + and /, and its
  // padding.
  const Case cases[] = {
      {"SELECT 5.0 AS v", R"({"v":5.0})"},
      {"SELECT -0.5 AS v", R"({"v":-0.5})"},
      {"SELECT 9e999 AS v", R"({"v":null})"},  // infinite
      {"SELECT -9e999 AS v", R"({"v":null})"},
      {"SELECT -9223372036854775808 AS v", R"({"v":-9223372036854775808})"},
      {"SELECT x'' AS v", R"({"v":""})"},
      {"SELECT x'fb' AS v", R"({"v":"+w=="})"},
      {"SELECT x'ffff' AS v", R"({"v":"//8="})"},
      {"SELECT '' AS v", R"({"v":""})"},
      {"SELECT 1 AS id, 2 AS id", R"({"id":2})"},                     // the later column wins
      {"SELECT 1 AS b, 2 AS B, 3 AS a_", R"({"B":2,"a_":3,"b":1})"},  // byte order
  };
  Row row;
  for (const auto& c : cases) EXPECT_EQ(row.first(c.sql).dump(), c.json) << c.sql;
}

TEST(RowToJson, InvalidUtf8NeverThrows) {
  Row row;
  nlohmann::json object;
  ASSERT_NO_THROW(object = row.first("SELECT CAST(x'41ff42' AS TEXT) AS v"));
  // A strict dump would throw on the byte ff, so the replace handler writes U+FFFD (EF BF BD)
  // instead. The literal is split before B because a hex escape would take that letter as another
  // digit.
  EXPECT_EQ(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
            "{\"v\":\"A\xEF\xBF\xBD"
            "B\"}");
}

TEST(RowToJson, AllRows) {
  Row row;
  auto statement = row.connection.prepare("SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3");
  EXPECT_EQ(server::json::rows_to_json(statement).dump(), R"([{"n":1},{"n":2},{"n":3}])");
  // A result without rows must be an empty array, not null.
  auto none = row.connection.prepare("SELECT 1 AS n WHERE 0");
  EXPECT_EQ(server::json::rows_to_json(none).dump(), "[]");
}

// What a reply of these rows was before the text was written straight from the columns.
std::string tree_text(db::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  return server::json::rows_to_json(statement).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string direct_text(db::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  return server::json::rows_text(statement);
}

TEST(RowsText, TheSameBytesAsTheTreeForAwkwardValues) {
  Row row;
  // The malformed texts each break UTF-8 differently: c080 is an overlong NUL, eda080 a surrogate,
  // f4908080 lies just past U+10FFFF, and e282 lacks its third byte. 9007199254740993.0 has no
  // exact double and becomes 9007199254740992.
  row.connection.exec(
      "CREATE TABLE odd (id INTEGER PRIMARY KEY, v, note TEXT);"
      "INSERT INTO odd (v, note) VALUES "
      "('İstanbul Şişli Ğ ü ö ç ı', 'Türkçe'),"
      "('tırnak \" ve ters \\ bölü / eğik', NULL),"
      "(char(1) || char(9) || char(10) || char(13) || char(8) || char(12) || char(31) || char(127), 'denetim'),"
      "(CAST(x'410042' AS TEXT), 'NUL'),"
      "(CAST(x'41ff42' AS TEXT), 'bozuk'),"
      "(CAST(x'c080' AS TEXT), 'uzun biçim'),"
      "(CAST(x'eda080' AS TEXT), 'vekil'),"
      "(CAST(x'f4908080' AS TEXT), 'sınır ötesi'),"
      "(CAST(x'e282' AS TEXT), 'yarım'),"
      "(CAST(x'f09f9880efbfbfe282ac' AS TEXT), 'dört bayt'),"
      "(9223372036854775807, 'en büyük'),"
      "(-9223372036854775808, 'en küçük'),"
      "(0.1, 'ondalık'), (5.0, 'tam'), (-0.0, 'eksi sıfır'), (1e300, 'büyük'), (1e-300, 'küçük'),"
      "(123456789012345678.0, 'uzun'), (9007199254740993.0, 'iki üssü'), (1e16, 'on altı'), (9e999, 'sonsuz'),"
      "(NULL, NULL), (x'00ff10', 'ikili'), (x'', 'boş ikili'), ('', 'boş');");
  // Where two columns are named a, the text may hold only the later one, v, as the object does.
  for (const char* sql : {
           "SELECT * FROM odd ORDER BY id",
           "SELECT v, note, id FROM odd ORDER BY id DESC",
           "SELECT id, v AS \"tırnak\"\"li\", note AS ş, note AS a, v AS a FROM odd",  // escaped and repeated keys
           "SELECT v AS B, id AS b, note AS Ğ FROM odd",
           "SELECT * FROM odd WHERE 0",
       }) {
    EXPECT_EQ(direct_text(row.connection, sql), tree_text(row.connection, sql)) << sql;
  }
  auto one = row.connection.prepare("SELECT * FROM odd WHERE id = 2");
  auto tree = row.connection.prepare("SELECT * FROM odd WHERE id = 2");
  ASSERT_TRUE(tree.step());
  EXPECT_EQ(server::json::first_row_text(one),
            server::json::row_to_json(tree).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // No row gives nullopt, which a caller can tell apart from any row's text.
  auto none = row.connection.prepare("SELECT * FROM odd WHERE 0");
  EXPECT_EQ(server::json::first_row_text(none), std::nullopt);
}

// Texts of bytes drawn from the edges of UTF-8 (lead bytes, continuation bytes, the bytes the
// writer escapes): whatever the text, both forms write it the same.
TEST(RowsText, TheSameBytesForAnyText) {
  Row row;
  row.connection.exec("CREATE TABLE t (v TEXT)");
  // 8f/90 and 9f/a0 are included because the second byte's range changes there after f4, f0, ed
  // and e0.
  const unsigned char pool[] = {'a',  '"',  '\\', 0x00, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1,
                                0xc2, 0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf3, 0xf4, 0xf5, 0xff};
  // The fixed seed draws the same texts on every run, so a failing rowid can be reproduced.
  std::mt19937 random(20240716);
  auto insert = row.connection.prepare("INSERT INTO t VALUES (CAST(?1 AS TEXT))");
  for (int i = 0; i < 5000; ++i) {
    std::string bytes;
    const int length = static_cast<int>(random() % 9);
    for (int k = 0; k < length; ++k) bytes.push_back(static_cast<char>(pool[random() % sizeof pool]));
    insert.bind_blob(1, bytes.data(), bytes.size());
    insert.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
  }
  // Rowids in a fresh table count up from 1, so this range visits each inserted text once.
  for (int id = 1; id <= 5000; ++id) {
    const std::string sql = "SELECT v, v AS w FROM t WHERE rowid = " + std::to_string(id);
    ASSERT_EQ(direct_text(row.connection, sql), tree_text(row.connection, sql)) << sql;
  }
}

}  // namespace
