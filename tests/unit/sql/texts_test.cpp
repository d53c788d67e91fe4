// The migration texts as kept in the repository and as embedded in the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "shopdb/shopdb.h"
#include "sql/sql_text.h"

namespace {

// Holds the migration texts to a hand-written table of versions and descriptions, in two forms:
// the .sql files in the source tree and the list returned by shopdb::migrations(). Files, table
// and list are matched by position, so the sorted order of files() has to be version order. The
// first tests check file names and raw bytes, a later one compares the embedded texts with those
// files, and the others read the embedded texts alone, splitting them with sql_text::statements
// where single statements matter.
struct Shipped {
  std::int64_t version;
  std::string description;
};

// Version and description of every migration, in order.
const std::vector<Shipped> kShipped = {
    {1, "initial_schema"},
    {2, "seed_catalog"},
    {3, "device_profile"},
    {4, "manufacturer_warranty"},
    {5, "performance_indexes"},
    {6, "remove_stock_aging"},
    {7, "remove_ram"},
    {8, "add_model_text"},
    {9, "expense_freeform_category"},
    {10, "cosmetic_grade_relabel"},
    {11, "contact_phone"},
    {12, "hotfix"},
    {13, "pos_commission"},
    {14, "etiket_numarasi"},
    {15, "partial_payment"},
    {16, "imei_optional"},
    {17, "etiket_exact_match"},
    {18, "report_archive"},
};

std::vector<std::filesystem::path> files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(KIVO_SOURCE_DIR "/migrations")) {
    if (entry.path().extension() == ".sql") out.push_back(entry.path());
  }
  // A directory is iterated in no specified order. Sorting the paths gives version order because
  // the number is zero-padded: 0009_ sorts before 0010_, where 9_ would sort after 10_.
  std::sort(out.begin(), out.end());
  return out;
}

// Binary mode keeps carriage returns on platforms whose text mode would drop them, which the
// line-ending and byte-for-byte tests depend on. A file that cannot be opened reads as an empty
// string.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte in lead position, such as 0x80, matches no pattern and gets 0.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += length;
  }
  return true;
}

TEST(MigrationTexts, FilesAreNamedByVersionAndDescription) {
  const auto paths = files();
  ASSERT_EQ(paths.size(), kShipped.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    char expected[128];
    // Version 5 gives 0005_performance_indexes.sql.
    std::snprintf(expected, sizeof expected, "%04lld_%s.sql", static_cast<long long>(kShipped[i].version),
                  kShipped[i].description.c_str());
    EXPECT_EQ(paths[i].filename().string(), expected);
  }
}

TEST(MigrationTexts, UseLineFeedsOnlyAndEndWithExactlyOne) {
  for (const auto& path : files()) {
    SCOPED_TRACE(path.filename().string());
    const auto text = read(path);
    // Stops here on an empty or one-byte file, since back() needs a character and size() - 2 would
    // wrap around.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text[text.size() - 2], '\n');
    EXPECT_TRUE(valid_utf8(text));
    EXPECT_EQ(text.rfind("-- ", 0), 0u) << "begins with its comment header";
  }
}

TEST(MigrationTexts, HeadersOfLaterMigrationsNameTheirRelease) {
  const std::regex release("^-- Sürüm [0-9]+\\.[0-9]+\\.[0-9]+ ile geldi\\.\n");
  for (const auto& migration : shopdb::migrations()) {
    if (migration.version < 11) continue;
    EXPECT_TRUE(std::regex_search(migration.sql, release)) << migration.version;
  }
}

TEST(MigrationTexts, TheProgramCarriesTheFilesByteForByte) {
  const auto paths = files();
  const auto& list = shopdb::migrations();
  ASSERT_EQ(list.size(), paths.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(paths[i].filename().string());
    EXPECT_EQ(list[i].version, kShipped[i].version);
    EXPECT_EQ(list[i].description, kShipped[i].description);
    EXPECT_EQ(list[i].sql, read(paths[i]));
  }
}

TEST(MigrationTexts, OnlyThePhoneRebuildsLeaveTheMigratorsTransaction) {
  for (const auto& migration : shopdb::migrations()) {
    SCOPED_TRACE(migration.version);
    const auto statements = sql_text::statements(migration.sql);
    const bool rebuild = migration.version == 10 || migration.version == 16;
    EXPECT_EQ(migration.rebuilt_table, rebuild ? "phones" : "");
    if (rebuild) {
      // The four framing statements must be distinct, and size() - 2 must stay in range.
      ASSERT_GE(statements.size(), 4u);
      EXPECT_EQ(statements.front(), "COMMIT");
      EXPECT_EQ(statements[1], "PRAGMA foreign_keys = OFF");
      EXPECT_EQ(statements[statements.size() - 2], "PRAGMA foreign_keys = ON");
      EXPECT_EQ(statements.back(), "BEGIN");
    } else {
      for (const auto& statement : statements) {
        EXPECT_NE(statement, "COMMIT");
        EXPECT_NE(statement, "BEGIN");
        EXPECT_EQ(statement.rfind("PRAGMA", 0), std::string::npos);
      }
    }
  }
}

}  // namespace
