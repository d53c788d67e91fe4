// The shared statements as the build embeds them: the same bytes the interface imports, each one
// a statement our schema accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "server/api/statements.h"
#include "support/shop_db.h"

namespace {

std::map<std::string, std::string> files_of_the_folder() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(KIVO_QUERIES_DIR)) {
    if (entry.path().extension() != ".sql") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().stem().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST(SharedStatements, EveryFileIsEmbeddedByteForByte) {
  const auto files = files_of_the_folder();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(server::api::detail::kStatementCount, files.size());
  for (const auto& [name, bytes] : files) EXPECT_EQ(server::api::statement(name), bytes) << name;
}

TEST(SharedStatements, AnUnknownNameIsAFaultOfTheProgram) {
  for (const char* name : {"", "dashboard", "dashboard-kpis.sql", "DASHBOARD-KPIS", "zzz"}) {
    EXPECT_THROW(server::api::statement(name), std::out_of_range) << name;
  }
}

TEST(SharedStatements, EachPreparesOnTheMigratedSchemaWithNumberedParameters) {
  test_support::ShopDb shop;
  auto connection = shop.connection();
  for (const auto& [name, bytes] : files_of_the_folder()) {
    SCOPED_TRACE(name);
    auto statement = connection->prepare(bytes);
    // The bridge binds by number: every parameter must be written $N so both sides bind alike.
    for (int i = 1; i <= statement.parameter_count(); ++i) {
      const char* parameter = sqlite3_bind_parameter_name(statement.handle(), i);
      ASSERT_NE(parameter, nullptr);
      EXPECT_EQ(parameter[0], '$');
    }
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
  }
}

}  // namespace
