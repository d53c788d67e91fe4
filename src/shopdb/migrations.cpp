#include "shopdb/migration_texts.h"
#include "shopdb/shopdb.h"

namespace shopdb {

namespace {

// Migrations 10 and 16 rebuild `phones` outside the migrator's transaction; naming the table lets the
// migrator restore it if an earlier attempt was interrupted between its drop and its rename.
std::string rebuilt_table(std::int64_t version) { return version == 10 || version == 16 ? "phones" : ""; }

std::vector<db::Migration> build() {
  std::vector<db::Migration> list;
  for (std::size_t i = 0; i < detail::kEmbeddedMigrationCount; ++i) {
    const auto& text = detail::kEmbeddedMigrations[i];
    list.push_back({text.version, text.description, std::string(reinterpret_cast<const char*>(text.bytes), text.size),
                    rebuilt_table(text.version)});
  }
  return list;
}

}  // namespace

const std::vector<db::Migration>& migrations() {
  static const std::vector<db::Migration> list = build();
  return list;
}

}  // namespace shopdb
